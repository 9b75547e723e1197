import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    readonly property var general: settingsModel.general
    spacing: 10
    Component.onCompleted: general.shown()

    Card {
        PaneRow {
            title: "Hold to dictate"
            explanation: "Held down, never tapped. Nelvo never consumes the key, so shortcuts with it keep working."
            ComboBox {
                objectName: "triggerPicker"
                implicitWidth: 120
                model: general.triggers
                currentIndex: general.triggerIndex
                onActivated: (index) => general.chooseTrigger(index)
                Accessible.name: "Hold to dictate"
            }
        }
    }
    Card {
        PaneRow {
            title: "Microphone"
            explanation: general.microphoneExplanation
            ComboBox {
                objectName: "microphonePicker"
                implicitWidth: 240
                model: general.microphones
                textRole: "label"
                currentIndex: general.microphoneIndex
                onActivated: (index) => general.chooseMicrophone(index)
                Accessible.name: "Microphone"
            }
            AccentButton {
                objectName: "forgetMicrophone"
                visible: general.pinnedIsAway
                isPrimary: false
                text: "Forget it"
                onClicked: general.forgetMicrophone()
            }
        }
    }
    Card {
        PaneRow {
            title: "Sound"
            explanation: "One knock when Nelvo starts listening, two when it stops. The pill is at the edge of the screen; this is the confirmation that needs no glance."
            SettingSwitch {
                objectName: "soundSwitch"
                checked: general.sound
                onCheckedChanged: if (checked !== general.sound) {
                    general.setSound(checked)
                    checked = Qt.binding(() => general.sound)
                }
                Accessible.name: "Sound"
            }
        }
    }
    SubHeading { text: "Cleanup" }
    Card {
        PaneRow {
            title: "Tidy what I say"
            explanation: "Removes \u201Cum\u201D, resolves \u201Csorry, I mean\u201D, repairs punctuation."
            SettingSwitch {
                objectName: "cleanupSwitch"
                checked: general.cleanup
                onCheckedChanged: if (checked !== general.cleanup) {
                    general.setCleanup(checked)
                    checked = Qt.binding(() => general.cleanup)
                }
                Accessible.name: "Tidy what I say"
            }
        }
        Rule {}
        PaneRow {
            title: "Format lists"
            explanation: "Spoken enumeration becomes a numbered list."
            enabled: general.cleanup
            opacity: enabled ? 1 : 0.5
            SettingSwitch {
                objectName: "formattingSwitch"
                checked: general.formatting
                onCheckedChanged: if (checked !== general.formatting) {
                    general.setFormatting(checked)
                    checked = Qt.binding(() => general.formatting)
                }
                Accessible.name: "Format lists"
            }
        }
        Rule {}
        PaneRow {
            title: "Fast mode"
            explanation: "Skips the model when a quick check finds nothing to fix. On real speech it almost never fires, so it is off."
            enabled: general.cleanup
            opacity: enabled ? 1 : 0.5
            SettingSwitch {
                objectName: "fastModeSwitch"
                checked: general.fastMode
                onCheckedChanged: if (checked !== general.fastMode) {
                    general.setFastMode(checked)
                    checked = Qt.binding(() => general.fastMode)
                }
                Accessible.name: "Fast mode"
            }
        }
    }
    SubHeading { text: "Window" }
    Card {
        PaneRow {
            title: "Launch at login"
            explanation: general.launchExplanation
            SettingSwitch {
                objectName: "launchSwitch"
                checked: general.launchAtLogin
                onCheckedChanged: if (checked !== general.launchAtLogin) {
                    general.setLaunchAtLogin(checked)
                    checked = Qt.binding(() => general.launchAtLogin)
                }
                Accessible.name: "Launch at login"
            }
        }
        Rule {}
        PaneRow {
            title: "Appearance"
            explanation: "This window only. The pill floats over whatever is behind it, so it stays the same in both."
            RowLayout {
                objectName: "appearancePicker"
                spacing: 0
                implicitWidth: 200
                Repeater {
                    model: ["System", "Light", "Dark"]
                    Button {
                        text: modelData
                        checkable: true
                        checked: general.appearanceIndex === index
                        Layout.fillWidth: true
                        onClicked: general.chooseAppearance(index)
                        Accessible.onPressAction: general.chooseAppearance(index)
                        Accessible.name: modelData
                    }
                }
            }
        }
    }
    Card {
        PaneRow {
            title: "Version"
            explanation: "Nelvo never checks on its own. This asks the site whether a newer build exists, and sends nothing else."
            Readout { text: general.version }
            AccentButton {
                objectName: "checkForUpdates"
                isPrimary: false
                text: "Check for updates"
                enabled: general.canCheck
                onClicked: general.checkForUpdates()
                Accessible.description: general.checkUnavailable
            }
        }
        Text {
            objectName: "updatesUnavailable"
            Layout.fillWidth: true
            text: general.checkUnavailable
            visible: text.length > 0
            color: theme.colors.secondary
            font.pointSize: 9
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
