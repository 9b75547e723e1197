#include "session/SessionAdapters.h"

#include "support/Log.h"

namespace nelvo {

namespace {

constexpr const char* kInputGroupStep =
    "run \"sudo usermod -aG input $USER\" in a terminal, then log out and in again";

std::string shortcutStep(DesktopSession::Compositor compositor) {
    switch (compositor) {
        case DesktopSession::Compositor::mutter:
            return "or bind \"nelvo --toggle\" to a key in Settings › Keyboard › Keyboard "
                   "Shortcuts "
                   "› Custom Shortcuts, for hands-free dictation";
        case DesktopSession::Compositor::kwin:
            return "or bind \"nelvo --toggle\" to a key in System Settings › Shortcuts › Custom "
                   "Shortcuts, for hands-free dictation";
        default:
            return "or bind \"nelvo --toggle\" to a key in the desktop's keyboard shortcuts, for "
                   "hands-free dictation";
    }
}

}  // namespace

SessionParts chooseSessionParts(const SessionContext& context) {
    SessionParts parts;
    const auto& session = context.session;
    switch (session.isWayland() ? session.compositor : DesktopSession::Compositor::none) {
        case DesktopSession::Compositor::none:
            addX11Parts(parts, context);
            break;
        case DesktopSession::Compositor::sway:
            // The keyboards' devices see the trigger without taking the key from the
            // application; sway's virtual keyboard types any character exactly.
            addInputDeviceParts(parts, context, true, false);
            addSwayParts(parts, context);
            addInputDeviceParts(parts, context, false, true);
            break;
        case DesktopSession::Compositor::kwin:
            parts.activeLayout = kdeActiveLayout();
            addInputDeviceParts(parts, context, true, true);
            addKdeParts(parts, context);
            break;
        case DesktopSession::Compositor::mutter:
            // GNOME Shell puts the input source switched to first among the recently used.
            parts.activeLayout = [] { return XkbNames::fromGnomeSettings(); };
            addInputDeviceParts(parts, context, true, true);
            addGnomeParts(parts, context);
            break;
        case DesktopSession::Compositor::other:
            // Other wlroots compositors offer the virtual keyboard and the clipboard protocol.
            addInputDeviceParts(parts, context, true, false);
            addSwayParts(parts, context);
            addInputDeviceParts(parts, context, false, true);
            break;
    }
    if (session.isWayland()) {
        parts.triggerStep =
            "The trigger key: this desktop does not let Nelvo see it unless Nelvo may read the "
            "keyboards — " +
            std::string(kInputGroupStep) + "; " + shortcutStep(session.compositor) + ".";
        if (!parts.keys) {
            parts.missing.push_back(
                "Typing: this desktop does not let Nelvo type unless Nelvo may use the input "
                "devices — " +
                std::string(kInputGroupStep) + ". Until then the text is left on the clipboard.");
        }
    }
    Log::info("session: " + session.describe() +
              (session.desktop.empty() ? "" : " [" + session.desktop + "]") +
              " — trigger: " + (parts.tap ? parts.tapName : "none") +
              ", typing: " + (parts.keys ? parts.keysName : "none") +
              ", clipboard: " + (parts.clipboard ? parts.clipboardName : "X11"));
    return parts;
}

std::vector<std::string> SessionParts::missingNow() const {
    std::vector<std::string> steps = missing;
    if (!triggerStep.empty() && !(tap && tap->isTrusted()))
        steps.insert(steps.begin(), triggerStep);
    return steps;
}

}  // namespace nelvo
