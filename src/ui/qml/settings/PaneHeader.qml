import QtQuick
import QtQuick.Layouts

// A pane's title and its header line.
ColumnLayout {
    property string title
    property string line
    Layout.fillWidth: true
    spacing: 4
    Text {
        objectName: "paneTitle"
        text: title
        Accessible.role: Accessible.Heading
        Accessible.name: text
        color: theme.colors.text
        font.pointSize: 18
        font.weight: Font.Bold
    }
    Text {
        text: line
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: theme.colors.secondary
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
    }
}
