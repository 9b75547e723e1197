import QtQuick
import QtQuick.Layouts

// A pane's title in the sidebar, highlighted when selected or under the pointer.
Rectangle {
    id: row
    property string title
    property bool selected: false
    signal clicked()
    Layout.fillWidth: true
    implicitHeight: 30
    radius: 6
    color: selected ? theme.colors.selection
                    : (hover.hovered ? theme.colors.hover : "transparent")
    Accessible.role: Accessible.PageTab
    Accessible.name: title
    Accessible.onPressAction: row.clicked()
    // Reachable from the keyboard: Tab to it, Space or Return to open its pane.
    activeFocusOnTab: true
    Keys.onSpacePressed: row.clicked()
    Keys.onReturnPressed: row.clicked()
    border.width: activeFocus ? 2 : 0
    border.color: theme.colors.accent
    Text {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 10
        text: row.title
        color: theme.colors.text
        font.weight: row.selected ? Font.DemiBold : Font.Normal
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.clicked() }
}
