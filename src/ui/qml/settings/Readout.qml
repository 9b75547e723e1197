import QtQuick

// A small monospaced line.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    color: settingsModel.colors.secondary
    font.family: "monospace"
    font.pointSize: 9
}
