import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: pane
    readonly property var history: settingsModel.history
    spacing: 10
    Component.onCompleted: history.shown()

    // Search.
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 34
        radius: 8
        color: theme.colors.field
        border.color: theme.colors.rule
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 6
            spacing: 6
            Glyph { name: "search" }
            TextField {
                id: search
                objectName: "search"
                placeholderText: "Search"
                Layout.fillWidth: true
                background: null
                text: history.query
                onTextEdited: history.setQuery(text)
                Accessible.name: "Search"
            }
            IconButton {
                objectName: "clearSearch"
                visible: history.query.length > 0
                glyph: "xmark"
                help: "Clear"
                onClicked: history.setQuery("")
            }
        }
    }

    Text {
        objectName: "emptyLine"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: history.rows.length === 0
        text: history.emptyLine
        color: theme.colors.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    Repeater {
        objectName: "rows"
        model: history.rows
        ColumnLayout {
            objectName: "row-" + modelData.id
            Layout.fillWidth: true
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    TextEdit {
                        text: modelData.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        readOnly: true
                        selectByMouse: true
                        wrapMode: Text.WordWrap
                        color: theme.colors.text
                        selectionColor: theme.colors.accent
                        Layout.fillWidth: true
                    }
                    Text {
                        visible: modelData.note.length > 0
                        text: "\u21B3 " + modelData.note
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.note
                        color: theme.colors.secondary
                        font.pointSize: 9
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    Readout { text: modelData.subtitle }
                }
                RowLayout {
                    spacing: 4
                    Layout.alignment: Qt.AlignTop
                    IconButton {
                        objectName: "copy"
                        visible: !modelData.copied
                        glyph: "copy"
                        help: "Copy"
                        onClicked: history.copy(modelData.id)
                    }
                    Text {
                        objectName: "copied"
                        visible: modelData.copied
                        text: "Copied"
                        color: theme.colors.accent
                        font.pointSize: 9
                    }
                    IconButton {
                        objectName: "fix"
                        glyph: "pencil"
                        help: "Fix a word and teach Nelvo how it sounds"
                        onClicked: history.fix(modelData.id)
                    }
                    IconButton {
                        objectName: "delete"
                        glyph: "bin"
                        help: "Delete"
                        onClicked: history.remove(modelData.id)
                    }
                }
            }
            Rule {}
        }
    }

    RowLayout {
        visible: history.rows.length > 0
        Layout.fillWidth: true
        Text {
            objectName: "footerCount"
            text: history.footer
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: theme.colors.secondary
            Layout.fillWidth: true
        }
        AccentButton {
            objectName: "clearHistory"
            text: "Clear history"
            isPrimary: false
            destructive: true
            onClicked: history.askToClear()
        }
    }

    // The delete-all confirmation.
    Dialog {
        id: confirm
        objectName: "confirmClear"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        visible: history.confirmingClear
        title: "Delete every dictation?"
        closePolicy: Popup.CloseOnEscape
        onRejected: history.keep()
        contentItem: Text {
            text: "This cannot be undone. Vocabulary and corrections are kept."
            color: theme.colors.text
            wrapMode: Text.WordWrap
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            AccentButton {
                objectName: "keepThem"
                text: "Keep them"
                isPrimary: false
                onClicked: history.keep()
            }
            AccentButton {
                objectName: "deleteAll"
                text: history.clearButton
                destructive: true
                Layout.rightMargin: 12
                Layout.bottomMargin: 12
                onClicked: history.confirmClear()
            }
        }
    }

    // The fix sheet.
    Popup {
        id: sheet
        objectName: "fixSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 480
        padding: 24
        modal: true
        visible: history.editing
        closePolicy: Popup.CloseOnEscape
        onClosed: if (history.editing) history.done()
        background: Rectangle {
            radius: 12
            color: theme.colors.card
            border.color: theme.colors.rule
        }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                text: "Fix this dictation"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: theme.colors.text
                font.pointSize: 14
                font.weight: Font.Bold
            }
            Text {
                text: "Correct any misheard word. Nelvo remembers how it sounded and fixes it next time."
                color: theme.colors.secondary
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            TextArea {
                objectName: "fixText"
                Layout.fillWidth: true
                Layout.minimumHeight: 120
                wrapMode: TextEdit.Wrap
                text: history.editedText
                onTextChanged: history.setEditedText(text)
                color: theme.colors.text
                background: Rectangle {
                    radius: 8
                    color: theme.colors.field
                    border.color: theme.colors.rule
                }
                Accessible.name: "Fix this dictation"
            }
            Repeater {
                model: history.lessonLines
                Text {
                    objectName: "lesson"
                    text: modelData
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: index === 0 ? theme.colors.secondary : theme.colors.text
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                AccentButton {
                    text: "Cancel"
                    isPrimary: false
                    onClicked: history.done()
                }
                AccentButton {
                    objectName: "learn"
                    text: history.learnButton
                    enabled: history.canLearn
                    onClicked: history.learn()
                }
            }
        }
        Shortcut {
            // Return breaks a line in the editor; with the focus elsewhere in the sheet it learns.
            sequences: ["Return", "Enter", "Ctrl+Return", "Ctrl+Enter"]
            enabled: sheet.visible && history.canLearn
            onActivated: history.learn()
        }
    }
}
