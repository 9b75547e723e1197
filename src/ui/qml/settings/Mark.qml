import QtQuick

// The product mark: two eyes that blink and glance now and then; still under reduced motion, and
// only animated while its window is on screen.
Item {
    id: markItem
    property real markHeight: 22
    property real now: 0
    readonly property var eyes: theme.mark(markHeight, now)
    implicitWidth: eyes.frameWidth + 4
    implicitHeight: markHeight
    Timer {
        interval: 16
        repeat: true
        running: !theme.reduceMotion && markItem.visible && markItem.Window.window !== null
                 && markItem.Window.window.visible
        onTriggered: markItem.now = Date.now() / 1000
    }
    Repeater {
        model: [-1, 1]
        Rectangle {
            width: markItem.eyes.eyeWidth
            height: markItem.eyes.eyeHeight
            radius: markItem.eyes.radius
            x: markItem.width / 2 + markItem.eyes.offset + markItem.eyes.gap * modelData / 2 - width / 2
            y: (markItem.height - height) / 2
            color: theme.colors.text
        }
    }
}
