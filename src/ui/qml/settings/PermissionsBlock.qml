import QtQuick
import QtQuick.Layouts

// The two grants dictation needs, and the ways to fix a missing one.
Card {
    objectName: "permissionsBlock"
    Text {
        text: "Permissions"
        color: theme.colors.text
        font.weight: Font.DemiBold
    }
    Repeater {
        model: [
            { name: "Accessibility", granted: settingsModel.accessibility },
            { name: "Microphone", granted: settingsModel.microphone }
        ]
        RowLayout {
            spacing: 6
            Glyph {
                name: modelData.granted ? "check" : "xmark"
                color: modelData.granted ? theme.colors.text : theme.colors.fault
            }
            Text {
                text: modelData.name
                color: theme.colors.text
                Accessible.name: modelData.name + (modelData.granted ? ": granted" : ": not granted")
            }
        }
    }
    Readout {
        visible: text.length > 0
        text: settingsModel.permissionsReadOut
    }
    Text {
        visible: text.length > 0
        text: settingsModel.permissionsAdvice
        color: theme.colors.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        visible: settingsModel.permissionsButtons.length > 0
        Repeater {
            model: settingsModel.permissionsButtons
            AccentButton {
                text: modelData
                isPrimary: false
                font.pointSize: 9
                onClicked: settingsModel.permissionsButton(modelData)
            }
        }
    }
}
