#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/delivery/TextInjector.h"

namespace nelvo {

/// Typing through the compositor's virtual keyboard (zwp_virtual_keyboard_v1, offered by sway and
/// the other wlroots compositors). One keyboard is kept for Nelvo's whole life: a keyboard that
/// comes and goes makes the focused window lose and regain the focus each time.
///
/// Any character can be typed: a character the standard keymap lacks is put on a spare key code
/// of a keymap uploaded for it, and keeps that key for as long as the spare keys last, so that
/// keys already sent mean the same under each later keymap — some applications (Chromium) look a
/// key's symbol up only when they get round to it, in whatever keymap they hold by then. The
/// standard keymap comes back before the paste keys, so that shortcuts reach applications through
/// the keymap they expect — GTK ignores Control-V pressed through an unusual one. The compositor
/// hands a keymap and the keys that follow it to the application in the order they were sent, so
/// nothing waits for the keymap to arrive, except that a spare key typed a moment ago is given
/// 50 ms before it changes its meaning. Typing only writes to the compositor's socket; nothing on
/// the main thread waits for an answer: the set-up runs on a thread of its own, and typing before
/// it is done answers false.
class WaylandVirtualKeyboard final : public KeySynthesizer {
  public:
    WaylandVirtualKeyboard();
    ~WaylandVirtualKeyboard() override;
    WaylandVirtualKeyboard(const WaylandVirtualKeyboard&) = delete;
    WaylandVirtualKeyboard& operator=(const WaylandVirtualKeyboard&) = delete;

    /// There is a compositor, and the set-up has not (yet) failed.
    bool isAvailable() const;
    /// The compositor offers a virtual keyboard and took Nelvo's keymap.
    bool isReady() const;
    /// Why not, when not available.
    std::string problem() const;

    bool typeChunk(const std::u16string& units) override;
    bool pasteShortcut(PasteKeys keys) override;
    void pause(Duration duration) override;

  private:
    struct State;
    std::string setUp();
    std::unique_ptr<State> state_;
    mutable std::mutex problemMutex_;
    std::string problem_;
    std::thread setUp_;
};

}  // namespace nelvo
