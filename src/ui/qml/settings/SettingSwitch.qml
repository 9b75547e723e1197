import QtQuick
import QtQuick.Controls

// A switch of the settings. Assistive technology's press toggles it, as a click does: Qt Quick
// Controls 6.4 toggled a switch on that press by itself, 6.8 leaves it as it is (and offers a
// toggle action besides).
Switch {
    Accessible.onPressAction: if (enabled) toggle()
}
