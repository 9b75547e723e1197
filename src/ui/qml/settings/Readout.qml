import QtQuick

// A small monospaced line.
Text {
    color: settingsModel.colors.secondary
    font.family: "monospace"
    font.pointSize: 9
}
