#include "core/keys/HotkeyMonitor.h"

#include <string>

#include "support/Log.h"
#include "support/Settings.h"

namespace nelvo {

HotkeyMonitor::HotkeyMonitor(MainLoop& loop, Settings& settings, KeyboardTap& tap)
    : loop_(loop), settings_(settings), tap_(tap) {
    triggerChanges_ = settings_.changed.connect([this](Settings::Key key) {
        if (key == Settings::Key::trigger) tap_.setTrigger(keyCode(settings_.trigger()));
    });
}

void HotkeyMonitor::setCallbacks(std::function<void()> onPress, std::function<void()> onRelease,
                                 std::function<void()> onEscape) {
    onPress_ = std::move(onPress);
    onRelease_ = std::move(onRelease);
    onEscape_ = std::move(onEscape);
}

void HotkeyMonitor::start() {
    if (armed_) return;
    if (!onPress_ || !onRelease_) {
        Log::error("hotkey: nothing to report the trigger to — not armed");
        return;
    }
    if (!tap_.isTrusted()) {
        Log::error("hotkey: Accessibility not granted — cannot install event tap");
        return;
    }
    tap_.setTrigger(keyCode(settings_.trigger()));
    if (!tap_.install([this](const KeyboardTap::Event& e) { return handle(e); })) {
        Log::error("hotkey: tapCreate failed");
        return;
    }
    armed_ = true;
    std::string line = "hotkey: armed on " + std::string(label(settings_.trigger()));
    if (settings_.suppressSystemAction()) line += " (suppressing system action)";
    Log::info(line);
}

void HotkeyMonitor::stop() {
    if (armed_) tap_.uninstall();
    armed_ = false;
    isDown_ = false;
}

bool HotkeyMonitor::handle(const KeyboardTap::Event& event) {
    auto weak = lifetime_.watch();
    switch (event.type) {
        case KeyboardTap::EventType::tapDisabled:
            tap_.reenable();
            Log::info("hotkey: tap re-enabled");
            return false;
        case KeyboardTap::EventType::keyDown:
            if (event.keyCode == escapeKeyCode) {
                loop_.post(guarded(weak, [this] {
                    if (onEscape_) onEscape_();
                }));
            }
            return false;
        case KeyboardTap::EventType::flagsChanged: {
            auto trigger = settings_.trigger();
            if (event.keyCode != keyCode(trigger)) return false;
            bool down = (event.flags & downFlag(trigger)) == downFlag(trigger);
            if (down != isDown_) {
                isDown_ = down;
                loop_.post(guarded(weak, [this, down] {
                    auto& callback = down ? onPress_ : onRelease_;
                    if (callback) callback();
                }));
            }
            return settings_.suppressSystemAction();
        }
    }
    return false;
}

}  // namespace nelvo
