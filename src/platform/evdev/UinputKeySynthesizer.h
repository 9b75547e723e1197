#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/delivery/TextInjector.h"
#include "platform/evdev/KeyEvents.h"
#include "platform/evdev/LayoutKeys.h"

namespace nelvo {

/// Typing through a virtual keyboard of the kernel's (/dev/uinput), on any compositor: each
/// character is typed by the key codes that give it on the session's layout, resolved with
/// xkbcommon, so a text with a character the layout lacks is pasted instead (`canType`). Nothing is
/// sent while a modifier is held on a real keyboard (the trigger among them). Writes to the
/// kernel only; never waits on another process.
class UinputKeySynthesizer final : public KeySynthesizer {
  public:
    /// The virtual keyboard for `layout`, or for the one `active` says the session has switched
    /// to; none, with `whyNot` set, when /dev/uinput cannot be used. `held` may be null where no
    /// keyboard can be read.
    static std::unique_ptr<UinputKeySynthesizer> create(std::shared_ptr<HeldKeys> held,
                                                        const XkbNames& layout, std::string& whyNot,
                                                        ActiveLayoutKeys::Active active = {});
    ~UinputKeySynthesizer() override;

    bool typeChunk(const std::u16string& units) override;
    bool canType(const std::u16string& units) override;
    bool pasteShortcut(PasteKeys keys) override;
    void pause(Duration duration) override;

    /// What keeps a trigger that acts when pressed alone (Alt, Super) from acting: a press and
    /// release of the layout's silent key, sent at once whatever is held. Safe on any thread, and
    /// after this keyboard is gone (it then sends nothing).
    std::function<void()> companion();

    /// The device's name under /sys/devices/virtual/input (e.g. "input12").
    const std::string& sysname() const { return sysname_; }
    /// Whether /dev/uinput can be opened for writing; when not, why.
    static bool writable(std::string& whyNot);

  private:
    UinputKeySynthesizer(int fd, std::shared_ptr<HeldKeys> held, ActiveLayoutKeys keys);
    bool send(const std::vector<LayoutKeys::Stroke>& strokes);
    void waitForModifiersUp();

    /// The device as the companion uses it: closed to it when this keyboard goes.
    struct Shared {
        std::mutex mutex;
        int fd = -1;
    };

    int fd_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::optional<std::uint16_t> silent_;
    std::shared_ptr<HeldKeys> held_;
    ActiveLayoutKeys keys_;
    std::string sysname_;
};

}  // namespace nelvo
