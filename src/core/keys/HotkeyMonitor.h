#pragma once

#include <cstdint>
#include <functional>

#include "core/controller/Collaborators.h"
#include "runtime/MainLoop.h"
#include "support/Signal.h"

namespace nelvo {

class Settings;

/// Watches the keyboard of the whole desktop: (event type, key code, modifier flags) triples in
/// the hotkey logic's own vocabulary, delivered on the main thread.
class KeyboardTap {
  public:
    enum class EventType { keyDown, flagsChanged, tapDisabled };
    struct Event {
        EventType type;
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;
    };
    /// Answers whether to drop the event (where the tap can drop events at all).
    using Handler = std::function<bool(const Event&)>;

    virtual ~KeyboardTap() = default;
    /// Whether the desktop lets this process observe input.
    virtual bool isTrusted() = 0;
    /// Installs the tap; false when it cannot be created.
    virtual bool install(Handler handler) = 0;
    virtual void uninstall() = 0;
    virtual void reenable() = 0;
    /// The trigger's key code, for a tap that treats the trigger's own key specially.
    virtual void setTrigger(std::uint16_t /*keyCode*/) {}
};

/// Turns the trigger key's modifier changes into press and release, and reports Escape. It arms
/// only once it has somewhere to send them (`setCallbacks`), and keeps the tap told of the trigger.
class HotkeyMonitor final : public Hotkeys {
  public:
    static constexpr std::uint16_t escapeKeyCode = 53;

    HotkeyMonitor(MainLoop& loop, Settings& settings, KeyboardTap& tap);

    void setCallbacks(std::function<void()> onPress, std::function<void()> onRelease,
                      std::function<void()> onEscape) override;
    void start() override;
    void stop() override;
    bool isArmed() const override { return armed_; }

    /// Whether to drop the event.
    bool handle(const KeyboardTap::Event& event);

  private:
    MainLoop& loop_;
    Settings& settings_;
    KeyboardTap& tap_;
    bool armed_ = false;
    bool isDown_ = false;
    std::function<void()> onPress_, onRelease_, onEscape_;
    Connection triggerChanges_;
    Lifetime lifetime_;
};

}  // namespace nelvo
