#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "core/delivery/TextInjector.h"
#include "core/keys/HotkeyMonitor.h"
#include "platform/x11/X11KeyboardGrabs.h"

namespace nelvo {

/// Global key watching on X11: XInput2 raw key events on the root window (listen-only, selected as
/// an XInput 2.2 client, so they keep coming while another client grabs the keyboard), turned into
/// the hotkey logic's triples: a modifier key's press or release becomes a flags-changed event with
/// that key's code and the flags of every modifier then held. Keys are told apart by their X key
/// code, whatever symbol the layout puts on them. Events of Nelvo's own typing are left out.
/// Events reach the handler on the main loop; those still queued when the tap is uninstalled are
/// dropped.
///
/// An Alt or Super trigger's own events reach the focused application and the desktop, which open
/// a menu bar (Alt) or the overview (Super, on GNOME and KDE Plasma) when the key goes up without
/// another key in between; while it is held the tap presses and releases a key code that has no
/// symbol, so the key is never alone.
class X11KeyboardTap final : public KeyboardTap {
  public:
    explicit X11KeyboardTap(MainLoop& loop);
    ~X11KeyboardTap() override;

    /// The X server offers XInput 2.2 and XTest, and the accessibility bus is on: the same
    /// answer as the Permissions block's.
    bool isTrusted() override;
    bool install(Handler handler) override;
    void uninstall() override;
    void reenable() override;
    void setTrigger(std::uint16_t keyCode) override;

    /// The hotkey logic's key code for an X key code and the symbol on it (fn has no key code of
    /// its own); 0 when not a key it cares about.
    static std::uint16_t keyCodeFor(unsigned xKeyCode, unsigned long keysym);
    /// The X key code of a hotkey key code: the inverse of `keyCodeFor`; 0 for fn, which has none.
    static unsigned xKeyCodeFor(std::uint16_t keyCode);
    /// The modifier flag a key code sets, 0 for other keys.
    static std::uint64_t flagFor(std::uint16_t keyCode);
    /// Whether the X server offers what the tap needs, leaving the accessibility bus aside.
    static bool serverOffersInput();

  private:
    struct Connection;
    void run(std::weak_ptr<void> installation);

    MainLoop& loop_;
    std::unique_ptr<Connection> connection_;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    std::atomic<std::uint16_t> trigger_ = 0;
    Handler handler_;
    bool warnedSuppression_ = false;      // main thread
    std::shared_ptr<char> installation_;  // what queued events check, gone at uninstall
};

/// Typing and the paste shortcut with XTest. Characters the keymap lacks are bound to spare key
/// codes for the time of a chunk. Nothing is typed while a modifier key is still held, and the
/// delivery is told when another client holds the keyboard.
class XTestKeySynthesizer final : public KeySynthesizer {
  public:
    XTestKeySynthesizer();
    ~XTestKeySynthesizer() override;

    bool isAvailable() const;
    bool typeChunk(const std::u16string& units) override;
    bool pasteShortcut(PasteKeys keys) override;
    void pause(Duration duration) override;
    bool keyboardHeldElsewhere() override { return grabs_.heldElsewhere(); }

    /// Whether a key event XTest's device reports is Nelvo's own typing, which the tap ignores:
    /// one of the key codes the typing pressed, within 200 ms of it. Other key codes from XTest's
    /// device meanwhile are another client's (a remote desktop's, a test's) and count.
    static bool isOwnKey(unsigned keyCode);

  private:
    struct Connection;
    void waitForModifiersUp();
    std::unique_ptr<Connection> connection_;
    X11KeyboardGrabs grabs_;
};

}  // namespace nelvo
