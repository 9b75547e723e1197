#include "platform/evdev/KeyEvents.h"

#include "core/keys/WatchedKeys.h"

#include <array>
#include <utility>

namespace nelvo {

std::uint16_t LinuxKeys::hotkeyCode(unsigned linuxCode) {
    return WatchedKeys::keyCodeForLinux(linuxCode);
}

std::uint64_t LinuxKeys::flag(std::uint16_t hotkeyCode) {
    return WatchedKeys::flagFor(hotkeyCode);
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
