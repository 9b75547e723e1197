import QtQuick
import QtQuick.Layouts

// The one-point divider between rows.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: theme.colors.rule
}
