#pragma once

#include <functional>
#include <string>

namespace nelvo {

/// The kind of graphical session Nelvo runs in, read from the environment the login gave it.
struct DesktopSession {
    enum class Kind { x11, wayland };
    /// The Wayland compositor, where the session is one.
    enum class Compositor { none, sway, kwin, mutter, other };

    Kind kind = Kind::x11;
    Compositor compositor = Compositor::none;
    /// `XDG_CURRENT_DESKTOP` as given, for the log.
    std::string desktop;

    using Environment = std::function<const char*(const char*)>;
    /// `XDG_SESSION_TYPE` and `WAYLAND_DISPLAY` say whether the session is Wayland;
    /// `SWAYSOCK` and `XDG_CURRENT_DESKTOP` which compositor it is.
    static DesktopSession detect(const Environment& environment);
    static DesktopSession detect();

    bool isWayland() const { return kind == Kind::wayland; }
    /// "X11", or "Wayland (sway)", "Wayland (KDE Plasma)", "Wayland (GNOME)", "Wayland (KDE)"...
    std::string describe() const;

    bool operator==(const DesktopSession&) const = default;
};

}  // namespace nelvo
