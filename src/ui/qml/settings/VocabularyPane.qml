import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: pane
    readonly property var vocabulary: settingsModel.vocabulary
    spacing: 10
    Component.onCompleted: vocabulary.reload()

    // 1. Terms.
    SubHeading { text: "Words Nelvo should expect" }
    Text {
        text: "these bias recognition before a mistake happens"
        color: theme.colors.secondary
        font.pointSize: 9
    }
    Card {
        Text {
            visible: vocabulary.terms.length === 0
            text: "Nothing yet."
            color: theme.colors.secondary
        }
        Item {
            id: chips
            objectName: "chips"
            Layout.fillWidth: true
            readonly property var flow: {
                vocabulary.terms.length  // laid out again when the terms change
                const sizes = []
                for (let i = 0; i < chipRepeater.count; ++i) {
                    const chip = chipRepeater.itemAt(i)
                    sizes.push(chip ? Qt.size(chip.implicitWidth, chip.implicitHeight) : Qt.size(0, 0))
                }
                return settingsModel.flow(sizes, width, 6)
            }
            implicitHeight: flow.height
            visible: vocabulary.terms.length > 0
            Repeater {
                id: chipRepeater
                model: vocabulary.terms
                Rectangle {
                    objectName: "chip-" + modelData
                    x: chips.flow.positions[index] ? chips.flow.positions[index].x : 0
                    y: chips.flow.positions[index] ? chips.flow.positions[index].y : 0
                    implicitWidth: chipRow.implicitWidth + 16
                    implicitHeight: 26
                    width: implicitWidth
                    height: implicitHeight
                    radius: 13
                    color: theme.colors.selection
                    RowLayout {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 2
                        Text { text: modelData; color: theme.colors.text }
                        IconButton {
                            glyph: "xmark"
                            help: "Remove " + modelData
                            implicitWidth: 18
                            implicitHeight: 18
                            onClicked: vocabulary.removeTerm(modelData)
                        }
                    }
                }
            }
        }
        TextField {
            objectName: "newTerm"
            placeholderText: "Add a word or name"
            Layout.fillWidth: true
            onAccepted: {
                vocabulary.addTerm(text)
                text = ""
            }
        }
    }

    // 2. Corrections.
    SubHeading { text: "Corrections" }
    Text {
        text: "whole words only \u2014 \u201Ctail scale\u201D is caught, \u201Cretail scales\u201D is not"
        color: theme.colors.secondary
        font.pointSize: 9
    }
    Card {
        Text {
            visible: vocabulary.corrections.length === 0
            text: "Nothing yet. The pencil in History adds these for you."
            color: theme.colors.secondary
        }
        Repeater {
            model: vocabulary.corrections
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.heard + " \u2192 " + modelData.correct
                    Text { text: modelData.heard; color: theme.colors.text }
                    Glyph { name: "arrow" }
                    Text { text: modelData.correct; color: theme.colors.text; Layout.fillWidth: true }
                    AccentButton {
                        text: "Remove"
                        isPrimary: false
                        font.pointSize: 9
                        topPadding: 4
                        bottomPadding: 4
                        onClicked: vocabulary.removeCorrection(modelData.heard)
                    }
                }
                Readout {
                    visible: modelData.scope.length > 0
                    text: modelData.scope
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
        Rule {}
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: heard
                objectName: "newHeard"
                placeholderText: "Heard as"
                Layout.fillWidth: true
            }
            Glyph { name: "arrow" }
            TextField {
                id: correct
                objectName: "newCorrect"
                placeholderText: "Should be"
                Layout.fillWidth: true
            }
            AccentButton {
                objectName: "addCorrection"
                text: "Add"
                enabled: vocabulary.canAdd(heard.text, correct.text)
                onClicked: {
                    vocabulary.addCorrection(heard.text, correct.text)
                    heard.text = ""
                    correct.text = ""
                }
            }
        }
    }

    // 3. Learning from edits.
    Card {
        PaneRow {
            title: "Learn from my edits"
            explanation: "After Nelvo pastes, a word you retype in that field becomes a correction. Nelvo shows it when it happens, with Undo."
            SettingSwitch {
                objectName: "learnSwitch"
                checked: vocabulary.learnFromEdits
                onCheckedChanged: if (checked !== vocabulary.learnFromEdits) {
                    vocabulary.setLearnFromEdits(checked)
                    checked = Qt.binding(() => vocabulary.learnFromEdits)
                }
                Accessible.name: "Learn from my edits"
            }
        }
    }

    // 4. Dictionary import.
    SubHeading { text: "Bring your Wispr Flow dictionary" }
    Card {
        Text {
            text: "Nelvo can read the dictionary you built in Wispr Flow. Only the dictionary \u2014 never your dictation history."
            color: theme.colors.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 8
            visible: !vocabulary.hasPreview
            AccentButton {
                objectName: "lookForIt"
                text: "Look for it"
                isPrimary: false
                onClicked: vocabulary.lookForDictionary()
            }
            AccentButton {
                objectName: "pickDictionary"
                text: "Choose a file\u2026"
                isPrimary: false
                onClicked: vocabulary.pickDictionary()
            }
        }
        Text {
            objectName: "importMessage"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: text.length > 0 && !vocabulary.hasPreview
            text: vocabulary.importMessage
            color: theme.colors.text
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Repeater {
            model: vocabulary.previewLines
            Text {
                text: modelData
                color: index % 2 === 1 ? theme.colors.text : theme.colors.secondary
                font.weight: index === 0 ? Font.DemiBold : Font.Normal
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
        RowLayout {
            spacing: 8
            visible: vocabulary.hasPreview
            AccentButton {
                objectName: "importPreview"
                text: "Import"
                onClicked: vocabulary.importPreview()
            }
            AccentButton {
                text: "Cancel"
                isPrimary: false
                onClicked: vocabulary.cancelPreview()
            }
        }
    }
}
