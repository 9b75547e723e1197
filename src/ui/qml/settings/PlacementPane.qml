import QtQuick
import QtQuick.Layouts

ColumnLayout {
    readonly property var placement: settingsModel.placement
    spacing: 8
    Repeater {
        model: placement.cards
        RadioCard {
            objectName: "placement-" + modelData.raw
            selected: modelData.selected
            Accessible.name: modelData.title
            onClicked: placement.choose(modelData.raw)
            // The miniature screen, with the pill where it sits.
            Rectangle {
                implicitWidth: 96
                implicitHeight: 60
                radius: 4
                color: theme.colors.window
                border.color: theme.colors.rule
                clip: true
                Rectangle {
                    visible: modelData.showsCaret
                    x: parent.width * 0.22
                    y: parent.height * modelData.caretY - height
                    width: parent.width * modelData.caretX - x + 2
                    height: 7
                    radius: 1
                    color: theme.colors.card
                    border.color: theme.colors.rule
                    Rectangle {
                        anchors.right: parent.right
                        anchors.rightMargin: 1
                        anchors.verticalCenter: parent.verticalCenter
                        width: 1
                        height: 5
                        color: theme.colors.accent
                    }
                }
                Rectangle {
                    x: parent.width * modelData.x
                    y: parent.height * modelData.y
                    width: Math.max(8, parent.width * modelData.width)
                    height: Math.max(4, parent.height * modelData.height)
                    radius: height / 2
                    color: theme.colors.pill
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text { text: modelData.title; color: theme.colors.text; font.weight: Font.DemiBold }
                Text {
                    text: modelData.line
                    color: theme.colors.secondary
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
    }
}
