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
                    SettingSwitch {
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

    // One model row: its name and size, its note, and what can be done with it.
    component ModelLine: ColumnLayout {
        property var row
        property string prefix
        property bool removable: true
        signal download()
        signal remove()
        Layout.fillWidth: true
        spacing: 4
        PaneRow {
            title: row.title
            explanation: row.note
            Readout {
                objectName: prefix + "state-" + row.name
                visible: row.state === "inUse" || row.state === "installed" || row.state === "damaged"
                text: row.state === "inUse" ? "In use" : row.state === "damaged" ? "Damaged" : "Installed"
            }
            ProgressBar {
                objectName: prefix + "progress-" + row.name
                visible: row.state === "downloading"
                value: row.progress
                Layout.preferredWidth: 110
            }
            AccentButton {
                objectName: prefix + "download-" + row.name
                visible: row.state === "missing" || row.state === "damaged"
                isPrimary: false
                text: row.state === "damaged" ? "Download again" : "Download"
                font.pointSize: 9
                Accessible.name: text + " " + row.title
                onClicked: download()
            }
            AccentButton {
                objectName: prefix + "cancel-" + row.name
                visible: row.state === "downloading"
                isPrimary: false
                text: "Cancel"
                font.pointSize: 9
                onClicked: languages.cancelDownload()
            }
            AccentButton {
                objectName: prefix + "remove-" + row.name
                visible: removable && (row.state === "inUse" || row.state === "installed")
                isPrimary: false
                text: "Remove"
                font.pointSize: 9
                Accessible.name: text + " " + row.title
                onClicked: remove()
            }
        }
    }

    SubHeading { text: "Speech models" }
    Card {
        PaneRow {
            title: "Download the speech model automatically"
            explanation: "At start, Nelvo fetches the model your languages need, once. Turn this off on an offline or metered connection."
            SettingSwitch {
                objectName: "automatic-downloads"
                checked: languages.automatic
                onCheckedChanged: if (checked !== languages.automatic) {
                    languages.automatic = checked
                    checked = Qt.binding(() => languages.automatic)
                }
                Accessible.name: "Download the speech model automatically"
            }
        }
        Repeater {
            model: languages.models
            ColumnLayout {
                Layout.fillWidth: true
                Rule {}
                ModelLine {
                    row: modelData
                    prefix: "speech-"
                    onDownload: languages.downloadModel(modelData.name)
                    onRemove: languages.removeModel(modelData.name)
                }
            }
        }
    }

    SubHeading { text: "Clean-up model" }
    Card {
        ModelLine {
            row: languages.languageModel
            prefix: "cleanup-"
            removable: false
            onDownload: languages.downloadLanguageModel()
        }
    }
}
