#include "support/DesktopSession.h"

#include <cstdlib>

#include "support/Text.h"

namespace nelvo {

namespace {

bool hasValue(const char* value) {
    return value != nullptr && *value != '\0';
}

// Whether the colon-separated desktop list names `name`, in any case.
bool names(const std::string& desktops, const std::string& name) {
    std::size_t start = 0;
    while (start <= desktops.size()) {
        auto end = desktops.find(':', start);
        if (end == std::string::npos) end = desktops.size();
        if (Text::lowercased(desktops.substr(start, end - start)) == Text::lowercased(name))
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

DesktopSession DesktopSession::detect(const Environment& environment) {
    DesktopSession session;
    const char* desktop = environment("XDG_CURRENT_DESKTOP");
    if (hasValue(desktop)) session.desktop = desktop;
    const char* type = environment("XDG_SESSION_TYPE");
    const bool saysWayland = hasValue(type) && std::string(type) == "wayland";
    const bool saysX11 = hasValue(type) && std::string(type) == "x11";
    // A session that says it is X11 is one, even when a nested compositor left WAYLAND_DISPLAY
    // behind; one that says nothing is Wayland when it has a Wayland display.
    if (!saysWayland && (saysX11 || !hasValue(environment("WAYLAND_DISPLAY")))) return session;
    session.kind = Kind::wayland;
    if (hasValue(environment("SWAYSOCK")) || names(session.desktop, "sway")) {
        session.compositor = Compositor::sway;
    } else if (names(session.desktop, "KDE")) {
        session.compositor = Compositor::kwin;
    } else if (names(session.desktop, "GNOME")) {
        session.compositor = Compositor::mutter;
    } else {
        session.compositor = Compositor::other;
    }
    return session;
}

DesktopSession DesktopSession::detect() {
    return detect([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

std::string DesktopSession::describe() const {
    if (kind == Kind::x11) return "X11";
    switch (compositor) {
        case Compositor::sway:
            return "Wayland (sway)";
        case Compositor::kwin:
            return "Wayland (KDE Plasma)";
        case Compositor::mutter:
            return "Wayland (GNOME)";
        case Compositor::none:
        case Compositor::other:
            break;
    }
    return desktop.empty() ? "Wayland (unknown compositor)" : "Wayland (" + desktop + ")";
}

}  // namespace nelvo
