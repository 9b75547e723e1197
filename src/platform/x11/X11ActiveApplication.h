#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/Collaborators.h"

struct _XDisplay;

namespace nelvo {

/// The application whose window is active, read from the X server: its identifier is the GTK
/// application ID the window carries, or else its window class's instance name; its name is the
/// `Name` of the desktop entry of that identifier, or else the window class.
class X11ActiveApplication {
  public:
    /// `applicationFolders`: where desktop entries are looked for, most important first.
    explicit X11ActiveApplication(std::vector<std::filesystem::path> applicationFolders);
    ~X11ActiveApplication();
    X11ActiveApplication(const X11ActiveApplication&) = delete;
    X11ActiveApplication& operator=(const X11ActiveApplication&) = delete;

    FrontmostApplication current();

    /// The active window's process and window class.
    struct ActiveWindow {
        std::optional<long> pid;  // _NET_WM_PID, when the window says
        std::string instance;     // WM_CLASS instance name
        std::string windowClass;  // WM_CLASS class name
        std::optional<std::string> bundleID;
        std::optional<DesktopRect> frame;  // where it is on the desktop, when known
    };
    std::optional<ActiveWindow> activeWindow();
    /// Where the pointer is on the desktop; none when the X server does not say.
    std::optional<DesktopPoint> pointer();
    /// The application of a window, whichever display server it is on: its identifier and the
    /// name its desktop entry gives.
    FrontmostApplication describe(const ActiveWindow& window);

    /// `$XDG_DATA_HOME/applications`, then each of `$XDG_DATA_DIRS`' (by default /usr/local/share
    /// and /usr/share).
    static std::vector<std::filesystem::path> standardApplicationFolders();
    /// The `Name` of the `[Desktop Entry]` group of a desktop file; none when absent.
    static std::optional<std::string> desktopEntryName(const std::filesystem::path& file);

  private:
    std::optional<std::string> entryName(const std::string& id);

    _XDisplay* display_ = nullptr;
    std::vector<std::filesystem::path> folders_;
    std::map<std::string, std::optional<std::string>> names_;  // by identifier, once looked up
};

}  // namespace nelvo
