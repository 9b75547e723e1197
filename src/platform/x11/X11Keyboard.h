#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "core/delivery/TextInjector.h"
#include "core/keys/HotkeyMonitor.h"

namespace nelvo {

/// Global key watching on X11: XInput2 raw key events on the root window (listen-only), turned
/// into the hotkey logic's triples: a modifier key's press or release becomes a flags-changed
/// event with that key's code and the flags of every modifier then held. Events of Nelvo's own
/// typing are left out. Events reach the handler on the main loop.
class X11KeyboardTap final : public KeyboardTap {
  public:
    explicit X11KeyboardTap(MainLoop& loop);
    ~X11KeyboardTap() override;

    bool isTrusted() override;
    bool install(Handler handler) override;
    void uninstall() override;
    void reenable() override;

    /// Key codes of the hotkey logic for X keysyms; 0 when not a key it cares about.
    static std::uint16_t keyCodeFor(unsigned long keysym);
    /// The modifier flag a key code sets, 0 for other keys.
    static std::uint64_t flagFor(std::uint16_t keyCode);

  private:
    struct Connection;
    void run();

    MainLoop& loop_;
    std::unique_ptr<Connection> connection_;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    Handler handler_;
    Lifetime lifetime_;
};

/// Typing and the paste shortcut with XTest. Characters the keymap lacks are bound to spare key
/// codes for the time of a chunk. Nothing is typed while a modifier key is still held.
class XTestKeySynthesizer final : public KeySynthesizer {
  public:
    XTestKeySynthesizer();
    ~XTestKeySynthesizer() override;

    bool isAvailable() const;
    bool typeChunk(const std::u16string& units) override;
    bool pasteShortcut(PasteKeys keys) override;
    void pause(Duration duration) override;

    /// Until when (monotonic milliseconds) key events are Nelvo's own; the tap ignores them.
    static std::atomic<long long> syntheticUntil;

  private:
    struct Connection;
    void waitForModifiersUp();
    std::unique_ptr<Connection> connection_;
};

}  // namespace nelvo
