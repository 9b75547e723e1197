import QtQuick

// A small monospaced line.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    color: theme.colors.secondary
    font.family: "monospace"
    font.pointSize: 9
}
