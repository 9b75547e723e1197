import QtQuick
import QtQuick.Layouts

// A selectable card with a selection mark.
Rectangle {
    id: card
    property bool selected: false
    default property alias content: body.data
    signal clicked()
    Layout.fillWidth: true
    implicitHeight: body.implicitHeight + 24
    radius: 10
    color: theme.colors.card
    border.width: selected ? 2 : 1
    border.color: selected ? theme.colors.accent : theme.colors.rule
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: card.clicked()
    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        RowLayout {
            id: body
            Layout.fillWidth: true
            spacing: 14
        }
        Rectangle {
            implicitWidth: 18
            implicitHeight: 18
            radius: 9
            border.width: 2
            border.color: card.selected ? theme.colors.accent : theme.colors.rule
            color: "transparent"
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                visible: card.selected
                color: theme.colors.accent
            }
        }
    }
    TapHandler { onTapped: card.clicked() }
}
