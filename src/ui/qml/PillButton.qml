import QtQuick

Rectangle {
    id: button
    property string label
    property bool bold: false
    signal clicked

    implicitWidth: text.implicitWidth + 18
    implicitHeight: 24
    radius: 8
    color: mouse.pressed ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(1, 1, 1, 0.08)
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.clicked()

    Text {
        id: text
        anchors.centerIn: parent
        text: button.label
        color: Qt.rgba(0.902, 0.91, 0.918, 1)
        font.pixelSize: 14
        font.letterSpacing: -0.1324
        font.weight: button.bold ? Font.DemiBold : Font.Normal
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
