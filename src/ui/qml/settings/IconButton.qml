import QtQuick
import QtQuick.Controls

// A borderless button showing a glyph, with its help text as tooltip and accessible name.
ToolButton {
    id: button
    property string glyph
    property string help
    flat: true
    implicitWidth: 26
    implicitHeight: 26
    Accessible.name: help
    // Qt Quick Controls 6.4 toggles on assistive technology's press but does not click: do it.
    Accessible.onPressAction: if (enabled) clicked()
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    contentItem: Item {
        Glyph {
            anchors.centerIn: parent
            name: button.glyph
            color: button.hovered ? theme.colors.text : theme.colors.secondary
        }
    }
}
