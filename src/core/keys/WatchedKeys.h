#pragma once

#include <array>
#include <cstdint>

namespace nelvo::WatchedKeys {

/// A key the hotkey logic watches: its Linux input code (an X key code is this + 8, as the evdev
/// keymap has it), the logic's key code, and the modifier flag it sets (0 for Escape).
struct Key {
    unsigned linuxCode;
    std::uint16_t keyCode;
    std::uint64_t flag;
};

inline constexpr std::uint64_t altFlag = 0x80000, commandFlag = 0x100000, controlFlag = 0x40000,
                               shiftFlag = 0x20000, fnFlag = 0x800000;
inline constexpr std::uint16_t fnKeyCode = 63;

/// The modifier keys on both sides, fn where a keyboard reports it as a key of its own, and
/// Escape.
inline constexpr std::array<Key, 10> keys{{
    {100, 61, altFlag},        // right Alt
    {56, 58, altFlag},         // left Alt
    {126, 54, commandFlag},    // right Super
    {125, 55, commandFlag},    // left Super
    {97, 62, controlFlag},     // right Ctrl
    {29, 59, controlFlag},     // left Ctrl
    {54, 60, shiftFlag},       // right Shift
    {42, 56, shiftFlag},       // left Shift
    {464, fnKeyCode, fnFlag},  // fn
    {1, 53, 0},                // Escape
}};

/// The logic's key code for a Linux input code; 0 when it is not a watched key.
constexpr std::uint16_t keyCodeForLinux(unsigned linuxCode) {
    for (const auto& k : keys) {
        if (k.linuxCode == linuxCode) return k.keyCode;
    }
    return 0;
}

/// The Linux input code of one of the logic's key codes; 0 when it is not a watched key.
constexpr unsigned linuxCodeFor(std::uint16_t keyCode) {
    for (const auto& k : keys) {
        if (k.keyCode == keyCode) return k.linuxCode;
    }
    return 0;
}

/// The modifier flag a key code sets; 0 for other keys.
constexpr std::uint64_t flagFor(std::uint16_t keyCode) {
    for (const auto& k : keys) {
        if (k.keyCode == keyCode) return k.flag;
    }
    return 0;
}

/// Whether a key does something of its own when it goes down and up with no other key in
/// between: Alt opens the focused application's menu bar, Super the desktop's overview (GNOME,
/// KDE Plasma). Held as the trigger, such a key must be kept company.
constexpr bool actsWhenAlone(std::uint16_t keyCode) {
    const std::uint64_t flag = flagFor(keyCode);
    return flag == altFlag || flag == commandFlag;
}

}  // namespace nelvo::WatchedKeys
