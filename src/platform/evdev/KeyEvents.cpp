#include "platform/evdev/KeyEvents.h"

#include <linux/input-event-codes.h>

#include <array>
#include <utility>

namespace nelvo {

namespace {

struct Key {
    unsigned linux;
    std::uint16_t hotkey;
    std::uint64_t flag;
};

constexpr std::uint64_t kAlt = 0x80000, kCommand = 0x100000, kControl = 0x40000, kShift = 0x20000,
                        kFn = 0x800000;

// The modifier keys on both sides, fn where a keyboard reports it, and Escape.
constexpr std::array<Key, 10> kKeys{{
    {KEY_RIGHTALT, 61, kAlt},
    {KEY_LEFTALT, 58, kAlt},
    {KEY_RIGHTMETA, 54, kCommand},
    {KEY_LEFTMETA, 55, kCommand},
    {KEY_RIGHTCTRL, 62, kControl},
    {KEY_LEFTCTRL, 59, kControl},
    {KEY_RIGHTSHIFT, 60, kShift},
    {KEY_LEFTSHIFT, 56, kShift},
    {KEY_FN, 63, kFn},
    {KEY_ESC, 53, 0},
}};

}  // namespace

std::uint16_t LinuxKeys::hotkeyCode(unsigned linuxCode) {
    for (const auto& k : kKeys) {
        if (k.linux == linuxCode) return k.hotkey;
    }
    return 0;
}

std::uint64_t LinuxKeys::flag(std::uint16_t hotkeyCode) {
    for (const auto& k : kKeys) {
        if (k.hotkey == hotkeyCode) return k.flag;
    }
    return 0;
}

// MARK: Held keys

void HeldKeys::set(bool modifierDown) {
    {
        std::lock_guard lock(mutex_);
        down_ = modifierDown;
    }
    changed_.notify_all();
}

bool HeldKeys::modifierDown() const {
    std::lock_guard lock(mutex_);
    return down_;
}

bool HeldKeys::waitUntilReleased(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return !down_; });
}

// MARK: Triples

std::uint64_t KeyTriples::flags() const {
    std::uint64_t all = 0;
    for (const auto& [device, codes] : held_) {
        for (auto code : codes) all |= LinuxKeys::flag(code);
    }
    return all;
}

bool KeyTriples::modifierDown() const {
    for (const auto& [device, codes] : held_) {
        if (!codes.empty()) return true;
    }
    return false;
}

std::optional<KeyTriples::Event> KeyTriples::key(int device, unsigned linuxCode, int value) {
    const std::uint16_t code = LinuxKeys::hotkeyCode(linuxCode);
    if (code == 0 || value == 2) return std::nullopt;
    const bool press = value != 0;
    if (LinuxKeys::flag(code) == 0) {
        if (!press) return std::nullopt;  // only key-downs matter for other keys
        return Event{KeyboardTap::EventType::keyDown, code, flags()};
    }
    auto& codes = held_[device];
    // A state the keyboard already reported (a press after a lost release, say) changes nothing.
    if (press ? !codes.insert(code).second : codes.erase(code) == 0) return std::nullopt;
    return Event{KeyboardTap::EventType::flagsChanged, code, flags()};
}

std::vector<KeyTriples::Event> KeyTriples::removed(int device) {
    std::vector<Event> events;
    auto found = held_.find(device);
    if (found == held_.end()) return events;
    auto codes = std::move(found->second);
    held_.erase(found);
    for (auto code : codes) {
        events.push_back({KeyboardTap::EventType::flagsChanged, code, flags()});
    }
    return events;
}

}  // namespace nelvo
