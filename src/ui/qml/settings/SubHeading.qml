import QtQuick
import QtQuick.Layouts

// A section title above a card.
Text {
    Accessible.role: Accessible.Heading
    Accessible.name: text
    color: theme.colors.secondary
    font.weight: Font.DemiBold
    font.pointSize: 10
    Layout.topMargin: 6
}
