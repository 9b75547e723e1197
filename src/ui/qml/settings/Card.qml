import QtQuick
import QtQuick.Layouts

// A rounded rectangle grouping rows.
Rectangle {
    default property alias content: column.data
    property alias spacing: column.spacing
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: theme.colors.card
    border.color: theme.colors.rule
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
    }
}
