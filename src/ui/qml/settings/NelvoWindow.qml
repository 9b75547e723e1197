import QtQuick
import QtQuick.Controls

// A window of Nelvo's: its colours, and the palette its controls draw with, from the theme.
ApplicationWindow {
    readonly property var colors: theme.colors
    color: colors.window
    palette.window: colors.window
    palette.windowText: colors.text
    palette.base: colors.field
    palette.alternateBase: colors.card
    palette.text: colors.text
    palette.button: colors.card
    palette.buttonText: colors.text
    palette.highlight: colors.accent
    palette.highlightedText: colors.accentText
    palette.placeholderText: colors.secondary
    palette.mid: colors.rule
    palette.light: colors.card
    palette.dark: colors.rule
    palette.toolTipBase: colors.card
    palette.toolTipText: colors.text
}
