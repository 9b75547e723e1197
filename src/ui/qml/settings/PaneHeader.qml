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
        color: settingsModel.colors.text
        font.pointSize: 18
        font.weight: Font.Bold
    }
    Text {
        text: line
        color: settingsModel.colors.secondary
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
    }
}
