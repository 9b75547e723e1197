// The pill: the mascot's eyes, and the message panel when the phase has one. Every rule and text
// comes from `hud` (HUDModel); this file only lays them out.
import QtQuick

Item {
    id: root
    readonly property color consoleColor: Qt.rgba(0.09, 0.094, 0.102, 1)
    readonly property color chalk: Qt.rgba(0.902, 0.91, 0.918, 1)
    readonly property color inkQuiet: Qt.rgba(0.902, 0.91, 0.918, 0.62)
    readonly property color inkRule: Qt.rgba(0.431, 0.451, 0.471, 0.45)
    readonly property real badgeOverhang: hud.badgesVisible ? 10 : 0

    implicitWidth: pill.width + 2 * badgeOverhang
    implicitHeight: pill.height + badgeOverhang

    Accessible.role: Accessible.Grouping
    Accessible.name: hud.accessibleLabel

    Rectangle {
        id: pill
        x: root.badgeOverhang
        y: root.badgeOverhang
        width: hud.expanded || hud.notice.length > 0 ? Math.max(64, content.implicitWidth + 28) : 64
        height: hud.expanded ? content.implicitHeight + 20 : 32
        radius: hud.expanded ? 14 : 16
        color: Qt.rgba(0.09, 0.094, 0.102, 0.92)
        border.width: 1
        border.color: root.inkRule

        Column {
            id: content
            x: hud.expanded || hud.notice.length > 0 ? 14 : (pill.width - mascot.width) / 2
            y: hud.expanded ? 10 : (pill.height - mascot.height) / 2
            spacing: 6

            Row {
                spacing: 8
                Item {
                    id: mascot
                    width: 30.4
                    height: 19
                    Repeater {
                        model: [-1, 1]
                        Rectangle {
                            required property int modelData
                            width: hud.eyeWidth
                            height: hud.eyeHeight
                            radius: hud.eyeRadius
                            color: hud.eyeColor
                            x: (mascot.width - width) / 2 + hud.eyeDx + modelData * 7.5
                            y: (mascot.height - height) / 2 + hud.eyeDy
                            rotation: modelData * hud.eyeTilt
                            Behavior on height {
                                enabled: !hud.reduceMotion
                                NumberAnimation { duration: 60; easing.type: Easing.OutQuad }
                            }
                        }
                    }
                }
                Text {
                    objectName: "notice"
                    visible: !hud.expanded && hud.notice.length > 0
                    text: hud.notice
                    color: root.inkQuiet
                    font.pixelSize: 11
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    visible: hud.expanded
                    text: hud.title
                    color: root.chalk
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Column {
                visible: hud.expanded && hud.revealed
                spacing: 6
                Text {
                    visible: hud.cause.length > 0
                    text: hud.cause
                    color: root.inkQuiet
                    font.pixelSize: 12
                    font.letterSpacing: -0.0898
                    width: Math.min(implicitWidth, 360)
                    wrapMode: Text.Wrap
                }
                Text {
                    visible: hud.body.length > 0
                    text: hud.body
                    color: root.chalk
                    font.pixelSize: 16
                    font.letterSpacing: -0.1807
                    width: Math.min(implicitWidth, 360)
                    wrapMode: Text.Wrap
                }
                Row {
                    spacing: 10
                    Text {
                        visible: hud.hint.length > 0
                        text: hud.hint
                        color: root.inkQuiet
                        font.pixelSize: 11
                        font.family: "monospace"
                        font.letterSpacing: 0.3
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    PillButton {
                        visible: hud.secondaryLabel.length > 0
                        label: hud.secondaryLabel
                        onClicked: hud.triggerSecondary()
                    }
                    PillButton {
                        objectName: "action"
                        visible: hud.actionLabel.length > 0
                        label: hud.actionLabel
                        bold: hud.actionIsPrimary
                        onClicked: hud.triggerAction()
                    }
                    Item {
                        id: dismiss
                        objectName: "dismiss"
                        width: 22
                        height: 22
                        Accessible.role: Accessible.Button
                        Accessible.name: "Dismiss"
                        Text {
                            anchors.centerIn: parent
                            text: "×"
                            color: root.inkQuiet
                            font.pixelSize: 15
                        }
                        Canvas {
                            id: ring
                            objectName: "ring"
                            anchors.fill: parent
                            visible: hud.ringSeconds > 0
                            property real remaining: 1
                            onRemainingChanged: requestPaint()
                            onPaint: {
                                var ctx = getContext("2d")
                                ctx.reset()
                                ctx.lineWidth = 1.5
                                ctx.strokeStyle = root.inkQuiet
                                ctx.beginPath()
                                ctx.arc(width / 2, height / 2, width / 2 - 1, -Math.PI / 2,
                                        -Math.PI / 2 + 2 * Math.PI * remaining, false)
                                ctx.stroke()
                            }
                            NumberAnimation on remaining {
                                running: ring.visible && !hud.reduceMotion
                                from: 1
                                to: 0
                                duration: hud.ringSeconds * 1000
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: hud.dismiss()
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: confirmBadge
        objectName: "confirmBadge"
        visible: hud.badgesVisible
        width: 20
        height: 20
        radius: 10
        x: pill.x - 7
        y: pill.y - 7
        color: root.chalk
        Accessible.role: Accessible.Button
        Accessible.name: "Finish"
        Text { anchors.centerIn: parent; text: "✓"; color: root.consoleColor; font.pixelSize: 12 }
        MouseArea { anchors.fill: parent; onClicked: hud.confirmHandsFree() }
    }
    Rectangle {
        id: stopBadge
        objectName: "stopBadge"
        visible: hud.badgesVisible
        width: 20
        height: 20
        radius: 10
        x: pill.x + pill.width - width + 7
        y: pill.y - 7
        color: hud.stopBadgeLight ? root.chalk : root.consoleColor
        border.width: 1
        border.color: root.inkRule
        Accessible.role: Accessible.Button
        Accessible.name: "Stop"
        Rectangle {
            anchors.centerIn: parent
            width: 7
            height: 7
            radius: 1.5
            color: hud.stopBadgeLight ? root.consoleColor : root.chalk
        }
        MouseArea { anchors.fill: parent; onClicked: hud.cancelHandsFree() }
    }
}
