import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    readonly property var languages: settingsModel.languages
    spacing: 10
    Card {
        Repeater {
            model: languages.languages
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Rule { visible: index > 0 }
                PaneRow {
                    title: modelData.name
                    explanation: modelData.note
                    Switch {
                        objectName: "language-" + modelData.code
                        checked: modelData.on
                        enabled: modelData.canSwitchOff || !modelData.on
                        onCheckedChanged: if (checked !== modelData.on) {
                            languages.set(modelData.code, checked)
                            checked = Qt.binding(() => modelData.on)
                        }
                        Accessible.name: modelData.name
                    }
                }
                // The speech model this language needs.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Readout {
                        objectName: "model-" + modelData.code
                        text: modelData.modelLine
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                    }
                    ProgressBar {
                        objectName: "progress-" + modelData.code
                        visible: modelData.model === "downloading"
                        value: modelData.progress
                        Layout.preferredWidth: 140
                    }
                    AccentButton {
                        objectName: "download-" + modelData.code
                        visible: modelData.model === "missing" || modelData.model === "damaged"
                        isPrimary: false
                        text: modelData.model === "damaged" ? "Download again" : "Download"
                        font.pointSize: 9
                        onClicked: languages.download(modelData.code)
                    }
                    AccentButton {
                        objectName: "cancel-" + modelData.code
                        visible: modelData.model === "downloading"
                        isPrimary: false
                        text: "Cancel"
                        font.pointSize: 9
                        onClicked: languages.cancelDownload()
                    }
                }
            }
        }
    }
    Text {
        visible: text.length > 0
        text: languages.downloadError
        color: theme.colors.fault
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Text {
        text: "both models analyze the same audio in one pass"
        color: theme.colors.secondary
        font.pointSize: 9
    }
}
