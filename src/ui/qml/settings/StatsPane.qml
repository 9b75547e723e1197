import QtQuick
import QtQuick.Layouts

ColumnLayout {
    readonly property var stats: settingsModel.stats
    spacing: 10
    Component.onCompleted: stats.shown()

    Card {
        spacing: 8
        Text {
            objectName: "saved"
            text: stats.saved
            Accessible.role: Accessible.StaticText
            Accessible.name: text + " saved against typing it yourself"
            color: theme.colors.text
            font.family: "monospace"
            font.pointSize: 28
        }
        Text { text: "saved against typing it yourself"; color: theme.colors.secondary }
        Text {
            objectName: "statsExplanation"
            text: stats.explanation
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: theme.colors.secondary
            font.pointSize: 9
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
    Repeater {
        model: [
            { heading: "Altogether", rows: stats.altogether },
            { heading: "Lately", rows: stats.lately }
        ]
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            SubHeading { text: modelData.heading }
            Card {
                Repeater {
                    model: modelData.rows
                    ColumnLayout {
                        Layout.fillWidth: true
                        Rule { visible: index > 0 }
                        PaneRow {
                            title: modelData.title
                            explanation: modelData.line
                            Text {
                                text: modelData.value
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                color: theme.colors.text
                                font.family: "monospace"
                            }
                        }
                    }
                }
            }
        }
    }
}
