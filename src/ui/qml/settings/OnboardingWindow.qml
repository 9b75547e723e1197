import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The first-run walk-through: what Nelvo is, the two permissions, and a first dictation.
NelvoWindow {
    id: window
    title: "Welcome to Nelvo"
    width: 520
    height: 460
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: 460
    maximumHeight: 460
    readonly property var flow: onboardingModel
    // Back from the desktop's settings: what was granted there shows at once.
    onActiveChanged: if (active) flow.recheck()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        RowLayout {
            spacing: 8
            Mark { markHeight: 22 }
            Text {
                text: "Nelvo"
                color: colors.text
                font.pointSize: 14
                font.weight: Font.Bold
            }
            Item { Layout.fillWidth: true }
            Readout {
                objectName: "counter"
                text: flow.counter
            }
        }

        StackLayout {
            objectName: "steps"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: flow.step

            // Welcome.
            ColumnLayout {
                spacing: 10
                Repeater {
                    model: flow.welcomeLines
                    Text {
                        text: modelData
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: index < 2 ? colors.text : colors.secondary
                        font.pointSize: index === 0 ? 15 : 10
                        font.weight: index === 0 ? Font.DemiBold : Font.Normal
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
                // The speech model coming, while it comes.
                Text {
                    objectName: "download-line"
                    visible: text.length > 0
                    text: flow.downloadLine
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: colors.secondary
                    font.pointSize: 10
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                ProgressBar {
                    objectName: "download-progress"
                    visible: flow.downloadProgress >= 0
                    value: Math.max(0, flow.downloadProgress)
                    Layout.fillWidth: true
                }
                Item { Layout.fillHeight: true }
            }

            // Permissions.
            ColumnLayout {
                spacing: 10
                Text {
                    text: flow.permissionsLead
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: colors.text
                    font.pointSize: 12
                }
                Repeater {
                    model: flow.permissionRows
                    Card {
                        PaneRow {
                            title: modelData.title
                            explanation: modelData.detail
                            Glyph {
                                visible: modelData.granted
                                name: "check"
                                color: colors.text
                            }
                            AccentButton {
                                objectName: "permission-" + index
                                visible: !modelData.granted
                                isPrimary: false
                                text: modelData.button
                                onClicked: flow.permissionAction(index)
                            }
                        }
                    }
                }
                Text {
                    visible: text.length > 0
                    text: flow.accessibilityNote
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: colors.secondary
                    font.pointSize: 9
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Item { Layout.fillHeight: true }
            }

            // Try it.
            ColumnLayout {
                spacing: 8
                Repeater {
                    model: flow.tryItLines
                    Text {
                        text: modelData
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: index === 0 ? colors.text : colors.secondary
                        font.pointSize: index === 0 ? 12 : 10
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
                // The key can be changed right where it is tried.
                ComboBox {
                    objectName: "triggerPicker"
                    implicitWidth: 140
                    model: flow.triggers
                    currentIndex: flow.triggerIndex
                    onActivated: (index) => flow.chooseTrigger(index)
                    Accessible.name: "Hold to dictate"
                }
                TextArea {
                    objectName: "tryIt"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    wrapMode: TextEdit.Wrap
                    onTextChanged: flow.typed(text)
                    color: colors.text
                    background: Rectangle {
                        radius: 8
                        color: colors.field
                        border.color: colors.rule
                    }
                    Accessible.name: "Try it"
                }
                ColumnLayout {
                    visible: flow.fnNotice.length > 0
                    spacing: 4
                    Repeater {
                        model: flow.fnNotice
                        Text {
                            text: modelData
                            color: colors.secondary
                            font.pointSize: 9
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                    }
                    AccentButton {
                        text: "Open Keyboard settings"
                        isPrimary: false
                        onClicked: flow.openKeyboardSettings()
                    }
                }
                Text {
                    objectName: "doneLine"
                    visible: flow.heardSomething
                    text: flow.doneLine
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: colors.text
                    font.weight: Font.DemiBold
                }
            }
        }

        // The footer's buttons.
        RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            Repeater {
                model: flow.buttons
                AccentButton {
                    objectName: "footer-" + modelData.label
                    text: modelData.label
                    isPrimary: modelData.primary
                    onClicked: flow.press(index)
                }
            }
        }
    }

    // Return presses the footer's button that takes it.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: {
            for (let i = 0; i < flow.buttons.length; ++i) if (flow.buttons[i].returnKey) return true
            return false
        }
        onActivated: {
            for (let i = 0; i < flow.buttons.length; ++i) {
                if (flow.buttons[i].returnKey) {
                    flow.press(i)
                    return
                }
            }
        }
    }
}
