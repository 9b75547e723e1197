import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

NelvoWindow {
    id: window
    title: "Nelvo"
    width: 780
    height: 560
    minimumWidth: 640
    minimumHeight: 480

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
                    Mark { markHeight: 22 }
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
                // The tray menu, on a desktop that shows no tray items.
                ColumnLayout {
                    objectName: "trayMenu"
                    readonly property var menu: settingsModel.trayMenu
                    visible: menu !== null && menu.shown
                    Layout.fillWidth: true
                    spacing: 2
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 6
                        implicitHeight: 1
                        color: colors.rule
                    }
                    Text {
                        objectName: "trayStatus"
                        Layout.fillWidth: true
                        text: parent.menu ? parent.menu.status : ""
                        color: colors.secondary
                        wrapMode: Text.Wrap
                        font.pointSize: 9
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Repeater {
                        model: parent.menu ? parent.menu.entries : []
                        Button {
                            objectName: "trayEntry"
                            Layout.fillWidth: true
                            flat: true
                            text: modelData.text
                            enabled: modelData.enabled
                            opacity: enabled ? 1 : 0.4
                            font.pointSize: 9
                            onClicked: settingsModel.trayMenu.trigger(index)
                            Accessible.onPressAction: if (enabled) clicked()
                            Accessible.description: modelData.detail
                        }
                    }
                    Text {
                        // Why greyed entries are greyed.
                        objectName: "trayDetail"
                        Layout.fillWidth: true
                        text: parent.menu ? parent.menu.entries.map(e => e.detail)
                                                  .filter(d => d.length > 0).join("\n") : ""
                        visible: text.length > 0
                        color: colors.secondary
                        wrapMode: Text.Wrap
                        font.pointSize: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "trayAdvice"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        text: parent.menu ? parent.menu.advice : ""
                        color: colors.secondary
                        wrapMode: Text.Wrap
                        font.pointSize: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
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
