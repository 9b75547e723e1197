#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/keys/HotkeyMonitor.h"
#include "platform/evdev/KeyEvents.h"

namespace nelvo {

/// Global key watching through the kernel's input devices: every keyboard under /dev/input
/// (found through udev, which also tells of keyboards that come and go; by their key capabilities
/// where no udev runs), opened read-only and never grabbed, so the keys still reach the
/// compositor. Read on a thread of its own and turned into the same triples as on X11; events
/// reach the handler on the main loop, and those still queued when the tap is uninstalled are
/// dropped. Nelvo's own virtual keyboard is never read. Works on any compositor for a user who
/// may read the devices (the `input` group).
class EvdevKeyboardTap final : public KeyboardTap {
  public:
    /// `held` is told whenever a modifier goes down or up on a real keyboard.
    EvdevKeyboardTap(MainLoop& loop, std::shared_ptr<HeldKeys> held);
    ~EvdevKeyboardTap() override;

    /// At least one keyboard can be read.
    bool isTrusted() override;
    bool install(Handler handler) override;
    void uninstall() override;
    void reenable() override {}
    void setTrigger(std::uint16_t keyCode) override { trigger_ = keyCode; }
    /// Run on the reading thread as a trigger that acts when pressed alone (Alt, Super) goes down
    /// on a real keyboard, before the press is passed on: another key then comes while it is
    /// down, and the desktop's overview or the application's menu bar stays shut.
    void setCompanion(std::function<void()> companion);
    /// What the typing waits on: whether a modifier is down on a real keyboard.
    const std::shared_ptr<HeldKeys>& heldKeys() const { return held_; }

    /// The keyboards' device nodes and whether one can be read; when none can, why (for the
    /// Permissions text), e.g. "/dev/input/event3: Permission denied — not in the input group".
    struct Access {
        std::vector<std::string> keyboards;
        bool readable = false;
        std::string reason;
    };
    static Access access();
    /// Why no keyboard can be read; empty when one can.
    static std::string whyNot();

  private:
    struct Reader;
    void run(std::weak_ptr<void> installation);
    void deliver(const std::weak_ptr<void>& installation, const Event& event);

    MainLoop& loop_;
    std::shared_ptr<HeldKeys> held_;
    std::thread thread_;
    int wake_ = -1;  // an eventfd that ends the reading thread
    Handler handler_;
    std::atomic<std::uint16_t> trigger_ = 0;
    std::mutex companionMutex_;
    std::function<void()> companion_;
    std::shared_ptr<char> installation_;  // what queued events check, gone at uninstall
};

}  // namespace nelvo
