#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/keys/HotkeyMonitor.h"

namespace nelvo {

/// The name and physical path of Nelvo's own uinput keyboard: the tap never reads it.
inline constexpr const char* kVirtualKeyboardName = "Nelvo virtual keyboard";
inline constexpr const char* kVirtualKeyboardPhys = "nelvo/uinput";

/// The hotkey logic's vocabulary for Linux input key codes: the same key codes and flags the X11
/// tap gives (an X key code is the Linux code + 8), fn and Escape included.
namespace LinuxKeys {
/// The hotkey logic's key code for a Linux key code; 0 when not a key it cares about.
std::uint16_t hotkeyCode(unsigned linuxCode);
/// The modifier flag of a hotkey key code, 0 for other keys.
std::uint64_t flag(std::uint16_t hotkeyCode);
}  // namespace LinuxKeys

/// Whether a modifier key is down on any real keyboard, shared by the thread that reads the
/// keyboards and the typing, which waits for the modifiers to go up before it sends keys.
class HeldKeys {
  public:
    void set(bool modifierDown);
    bool modifierDown() const;
    /// Waits up to `limit` until no modifier is down; false when one still is.
    bool waitUntilReleased(std::chrono::milliseconds limit) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool down_ = false;
};

/// Turns the key events of any number of keyboards into the tap's triples: a modifier's press or
/// release becomes a flags-changed event with its key code and the flags of every modifier then
/// held on any keyboard; Escape's press a key-down. Repeats are dropped; a keyboard that goes away
/// releases what was held on it.
class KeyTriples {
  public:
    using Event = KeyboardTap::Event;

    /// One EV_KEY event (`value`: 0 release, 1 press, 2 repeat) of the keyboard `device`.
    std::optional<Event> key(int device, unsigned linuxCode, int value);
    /// The keyboard `device` is gone: a release for each modifier still held on it.
    std::vector<Event> removed(int device);
    bool modifierDown() const;

  private:
    std::uint64_t flags() const;
    std::map<int, std::set<std::uint16_t>> held_;  // hotkey key codes of modifiers, per keyboard
};

}  // namespace nelvo
