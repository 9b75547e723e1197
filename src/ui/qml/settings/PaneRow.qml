import QtQuick
import QtQuick.Layouts

// A title and an explanation on the left, a control on the right.
RowLayout {
    property string title
    property string explanation
    default property alias control: slot.data
    Layout.fillWidth: true
    spacing: 12
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            text: title
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: theme.colors.text
            font.weight: Font.DemiBold
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
        }
        Text {
            text: explanation
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: text.length > 0
            color: theme.colors.secondary
            font.pointSize: 9
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
        }
    }
    RowLayout {
        id: slot
        spacing: 8
        Layout.alignment: Qt.AlignVCenter
    }
}
