#pragma once

// What the session's desktop offers Nelvo — where the trigger key is seen, how text is typed, and
// which clipboard a paste goes through — chosen once at start from the detected session.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/Collaborators.h"
#include "core/delivery/TextInjector.h"
#include "core/keys/CommandFallbackTap.h"
#include "core/keys/HotkeyMonitor.h"
#include "platform/evdev/LayoutKeys.h"
#include "runtime/MainLoop.h"
#include "runtime/Worker.h"
#include "support/DesktopSession.h"

namespace nelvo {

/// What every session's adapters may need from the application.
struct SessionContext {
    MainLoop& loop;
    /// A thread of its own for reading other applications' clipboard data.
    Worker& clipboardWorker;
    const DesktopSession& session;
};

/// One session's choice. Any part may be missing: the session then offers no way to do it, and
/// `missing` says what the user can do about it.
struct SessionParts {
    /// Where the trigger key's press and release are seen.
    std::unique_ptr<KeyboardTap> tap;
    std::string tapName;
    /// Typing, and the paste shortcut.
    std::unique_ptr<KeySynthesizer> keys;
    std::string keysName;
    /// The clipboard a paste goes through (none: the application's X11 clipboard).
    std::shared_ptr<ClipboardContents> clipboard;
    std::shared_ptr<Pasteboard> pasteboard;
    std::string clipboardName;
    /// What is missing besides the trigger, each with the exact step that grants it.
    std::vector<std::string> missing;
    /// What lets Nelvo see the trigger key in this session, for when the tap cannot.
    std::string triggerStep;
    /// Which of the session's layouts is active, where the desktop says; typing by key codes
    /// follows it.
    ActiveLayoutKeys::Active activeLayout;
    /// Everything missing now: `missing`, and `triggerStep` while the tap cannot see the trigger
    /// (the user's key may be one the session's source cannot tell apart).
    std::vector<std::string> missingNow() const;
};

/// The parts for the detected session, logged: X11's own in an X11 session; in a Wayland session
/// the keyboards' devices where Nelvo may read them, the compositor's own mechanisms where they are
/// exact, and the devices again for what the compositor lacks.
SessionParts chooseSessionParts(const SessionContext& context);

/// The parts of each kind of session. Each fills in only what is still missing, and logs why a
/// part it would offer is not there.
void addX11Parts(SessionParts& parts, const SessionContext& context);
void addSwayParts(SessionParts& parts, const SessionContext& context);
void addKdeParts(SessionParts& parts, const SessionContext& context);
/// KWin's active layout, followed on the session bus.
ActiveLayoutKeys::Active kdeActiveLayout();
void addGnomeParts(SessionParts& parts, const SessionContext& context);
/// The clipboard through wlr-data-control, where the compositor offers it (wlroots, KWin).
void addDataControlClipboard(SessionParts& parts, const SessionContext& context);
/// Keyboards read through evdev (`tap`) and typing through a uinput keyboard (`keys`), on any
/// compositor, for a user who may use the input devices.
void addInputDeviceParts(SessionParts& parts, const SessionContext& context, bool tap, bool keys);

}  // namespace nelvo
