import QtQuick
import QtQuick.Controls

// A button on a rounded rectangle: filled in its primary form, outlined in its secondary one.
Button {
    id: button
    property bool isPrimary: true
    property bool destructive: false
    readonly property var colors: theme.colors
    readonly property color tint: destructive ? colors.fault : colors.accent
    topPadding: 8
    bottomPadding: 8
    leftPadding: 16
    rightPadding: 16
    opacity: !enabled ? 0.4 : (down ? 0.72 : 1)
    Accessible.name: text
    // Qt Quick Controls 6.4 toggles on assistive technology's press but does not click: do it.
    Accessible.onPressAction: if (enabled) clicked()
    contentItem: Text {
        text: button.text
        font: button.font
        color: button.isPrimary ? button.colors.accentText : button.tint
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: button.isPrimary ? button.tint : "transparent"
        border.width: button.isPrimary ? 0 : 1
        border.color: button.tint
    }
}
