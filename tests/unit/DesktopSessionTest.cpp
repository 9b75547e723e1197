#include "support/DesktopSession.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace nelvo {
namespace {

using Compositor = DesktopSession::Compositor;
using Kind = DesktopSession::Kind;

TEST(DesktopSession, IsReadFromTheLoginsEnvironment) {
    struct Case {
        std::map<std::string, std::string> environment;
        Kind kind;
        Compositor compositor;
        std::string described;
    };
    const std::vector<Case> cases{
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, Kind::x11, Compositor::none, "X11"},
        // A nested compositor's socket left in an X11 session's environment does not make it one.
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}},
         Kind::x11,
         Compositor::none,
         "X11"},
        {{{"DISPLAY", ":0"}}, Kind::x11, Compositor::none, "X11"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         Kind::wayland,
         Compositor::mutter,
         "Wayland (GNOME)"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
         Kind::wayland,
         Compositor::kwin,
         "Wayland (KDE Plasma)"},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}},
         Kind::wayland,
         Compositor::sway,
         "Wayland (sway)"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}},
         Kind::wayland,
         Compositor::sway,
         "Wayland (sway)"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}},
         Kind::wayland,
         Compositor::other,
         "Wayland (Hyprland)"},
        // "GNOME-Flashback" is not GNOME's compositor; an empty variable is no value.
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME-Flashback"}},
         Kind::wayland,
         Compositor::other,
         "Wayland (GNOME-Flashback)"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", ""}, {"SWAYSOCK", ""}},
         Kind::wayland,
         Compositor::other,
         "Wayland (unknown compositor)"},
    };
    for (const auto& c : cases) {
        auto session = DesktopSession::detect([&c](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        SCOPED_TRACE(c.described);
        EXPECT_EQ(session.kind, c.kind);
        EXPECT_EQ(session.compositor, c.compositor);
        EXPECT_EQ(session.describe(), c.described);
    }
}

}  // namespace
}  // namespace nelvo
