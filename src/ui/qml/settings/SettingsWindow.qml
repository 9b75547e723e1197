import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: window
    title: "Nelvo"
    width: 780
    height: 560
    minimumWidth: 640
    minimumHeight: 480
    readonly property var colors: settingsModel.colors
    color: colors.window
    palette.window: colors.window
    palette.windowText: colors.text
    palette.base: colors.field
    palette.alternateBase: colors.card
    palette.text: colors.text
    palette.button: colors.card
    palette.buttonText: colors.text
    palette.highlight: colors.accent
    palette.highlightedText: colors.accentText
    palette.placeholderText: colors.secondary
    palette.mid: colors.rule
    palette.light: colors.card
    palette.dark: colors.rule
    palette.toolTipBase: colors.card
    palette.toolTipText: colors.text

    onVisibleChanged: if (visible) settingsModel.windowShown()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The sidebar.
        Rectangle {
            Layout.preferredWidth: 170
            Layout.fillHeight: true
            color: colors.sidebar
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4
                RowLayout {
                    spacing: 8
                    Layout.bottomMargin: 12
                    Layout.topMargin: 4
                    // The mark: two eyes at rest.
                    Item {
                        readonly property var mark: settingsModel.mark
                        implicitWidth: mark.frameWidth + 4
                        implicitHeight: 22
                        Repeater {
                            model: [-1, 1]
                            Rectangle {
                                readonly property var mark: settingsModel.mark
                                width: mark.eyeWidth
                                height: mark.eyeHeight
                                radius: mark.radius
                                x: parent.width / 2 + mark.offset + mark.gap * modelData / 2 - width / 2
                                y: (parent.height - height) / 2
                                color: colors.text
                            }
                        }
                    }
                    Text {
                        text: "Nelvo"
                        color: colors.text
                        font.pointSize: 14
                        font.weight: Font.Bold
                    }
                }
                Repeater {
                    model: settingsModel.panes
                    SidebarRow {
                        objectName: "sidebar-" + modelData.raw
                        title: modelData.title
                        selected: settingsModel.pane === modelData.raw
                        onClicked: settingsModel.select(modelData.raw)
                    }
                }
                Item { Layout.fillHeight: true }
                Readout {
                    objectName: "buildVersion"
                    text: settingsModel.version
                }
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: colors.rule
        }

        // The detail: header, the pane, and the footer.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            ScrollView {
                id: scroller
                objectName: "detail"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: scroller.availableWidth - 48
                    x: 24
                    spacing: 14
                    Item { implicitHeight: 10 }
                    PaneHeader {
                        title: settingsModel.title
                        line: settingsModel.headerLine
                    }
                    PermissionsBlock {
                        visible: settingsModel.pane === "general"
                    }
                    Loader {
                        id: paneLoader
                        objectName: "pane"
                        Layout.fillWidth: true
                        source: "qrc:/nelvo/ui/settings/" + {
                            "general": "GeneralPane.qml", "placement": "PlacementPane.qml",
                            "languages": "LanguagesPane.qml", "vocabulary": "VocabularyPane.qml",
                            "stats": "StatsPane.qml", "history": "HistoryPane.qml"
                        }[settingsModel.pane]
                    }
                    Item { implicitHeight: 14 }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: colors.rule
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 10
                Layout.leftMargin: 24
                spacing: 8
                Glyph { name: "lock" }
                Text {
                    objectName: "footer"
                    text: settingsModel.footer
                    color: colors.secondary
                    font.pointSize: 9
                }
            }
        }
    }
}
