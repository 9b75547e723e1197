#pragma once

#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <string>

#include "core/delivery/TextInjector.h"
#include "platform/evdev/LayoutKeys.h"
#include "platform/wayland/WaylandConnection.h"

struct wl_registry;
struct wl_callback;
struct org_kde_kwin_fake_input;

namespace nelvo {

/// Typing on KDE Plasma's Wayland session through KWin's `org_kde_kwin_fake_input`, which KWin
/// offers only to a program whose desktop entry lists it in `X-KDE-Wayland-Interfaces`. The
/// protocol takes key codes, so a character is typed as the key (with Shift or AltGr) that gives
/// it on the session's layout; a text with a character the layout lacks is not typed (`canType`)
/// and gets pasted instead. Requests are written and flushed, never waited on. KWin answers a new
/// client only once it has looked the program up among the desktop entries, which takes it seconds
/// while a session starts: the set-up is not waited on either, and completes on the main loop as
/// KWin's answer arrives.
class FakeInputKeySynthesizer final : public KeySynthesizer {
  public:
    /// Connects to the session's compositor (WAYLAND_DISPLAY), typing for this layout, or for the
    /// one `active` says the session has switched to.
    explicit FakeInputKeySynthesizer(const XkbNames& layout, ActiveLayoutKeys::Active active = {});
    ~FakeInputKeySynthesizer() override;

    /// Whether it can type, or may once KWin answers: connected, with a known layout, and not
    /// refused by KWin.
    bool isAvailable() const;
    /// Whether KWin has granted the fake input.
    bool isReady() const { return fake_ != nullptr; }
    /// Why it is not available, for the log.
    const std::string& problem() const { return problem_; }

    bool typeChunk(const std::u16string& units) override;
    bool canType(const std::u16string& units) override;
    bool pasteShortcut(PasteKeys keys) override;
    void pause(Duration duration) override;

    /// Whether a press kglobalaccel reports for the trigger (AltGr) is one of Nelvo's own: each
    /// AltGr the typing holds for a character is reported as a person's would be, and is taken
    /// here once. They are expected for a second after the typing and no longer, so that one
    /// never reported cannot take a person's press later; a person's press right after the text
    /// arrives is theirs.
    static bool takeOwnAltGrPress();

  private:
    bool send(const std::vector<LayoutKeys::Stroke>& strokes);
    void answered();
    static void onAnswer(void* data, wl_callback* callback, std::uint32_t);

    std::optional<ActiveLayoutKeys> keys_;
    WaylandConnection connection_;
    wl_registry* registry_ = nullptr;
    org_kde_kwin_fake_input* fake_ = nullptr;
    wl_callback* answer_ = nullptr;  // the set-up's sync, until KWin answers it
    std::unique_ptr<QSocketNotifier> events_;
    std::string problem_;
};

}  // namespace nelvo
