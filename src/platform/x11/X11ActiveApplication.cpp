#include "platform/x11/X11ActiveApplication.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/Paths.h"
#include "support/Text.h"

namespace nelvo {
namespace {

// A window property as bytes; none when the window has no such property.
std::optional<std::string> property(Display* display, Window window, const char* name, Atom type) {
    Atom atom = XInternAtom(display, name, True);
    if (atom == None) return std::nullopt;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actualType, &format,
                           &count, &after, &data) != Success ||
        !data) {
        return std::nullopt;
    }
    std::optional<std::string> out;
    if (actualType == type && format == 8) {
        out = std::string(reinterpret_cast<const char*>(data), count);
    } else if (actualType == type && format == 32 && count > 0) {
        // Xlib hands 32-bit items back as longs.
        const auto value = reinterpret_cast<unsigned long*>(data)[0];
        out = std::string(reinterpret_cast<const char*>(&value), sizeof value);
    }
    XFree(data);
    return out;
}

std::optional<Window> activeWindowOf(Display* display) {
    const Atom windowType = XA_WINDOW;
    auto raw = property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", windowType);
    if (!raw || raw->size() != sizeof(unsigned long)) return std::nullopt;
    unsigned long window = 0;
    std::memcpy(&window, raw->data(), sizeof window);
    if (window == 0) return std::nullopt;
    return static_cast<Window>(window);
}

// A window's frame in the root window's coordinates: the window manager's decoration around it
// when it has reparented the window, else the window itself.
std::optional<DesktopRect> frameOf(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    Window frame = window;
    for (int depth = 0; depth < 16; ++depth) {
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, frame, &rootReturn, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == None || parent == root) break;
        frame = parent;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, frame, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, frame, root, 0, 0, &x, &y, &child)) return std::nullopt;
    return DesktopRect{static_cast<double>(x), static_cast<double>(y),
                       static_cast<double>(attributes.width),
                       static_cast<double>(attributes.height)};
}

}  // namespace

std::optional<DesktopPoint> X11ActiveApplication::pointer() {
    if (!display_) return std::nullopt;
    Window root = None, child = None;
    int x = 0, y = 0, inX = 0, inY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &inX, &inY,
                       &mask)) {
        return std::nullopt;
    }
    return DesktopPoint{static_cast<double>(x), static_cast<double>(y)};
}

X11ActiveApplication::X11ActiveApplication(std::vector<std::filesystem::path> applicationFolders)
    : display_(XOpenDisplay(nullptr)), folders_(std::move(applicationFolders)) {}

X11ActiveApplication::~X11ActiveApplication() {
    if (display_) XCloseDisplay(display_);
}

std::vector<std::filesystem::path> X11ActiveApplication::standardApplicationFolders() {
    std::vector<std::filesystem::path> folders{Paths::dataHome() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto end = std::min(list.find(':', start), list.size());
        if (end > start)
            folders.push_back(std::filesystem::path(list.substr(start, end - start)) /
                              "applications");
        start = end + 1;
    }
    return folders;
}

std::optional<std::string> X11ActiveApplication::desktopEntryName(
    const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') {
            inEntry = line.starts_with("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.starts_with("Name=")) {
            auto name = Text::trimmed(line.substr(5));
            if (!name.empty()) return name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> X11ActiveApplication::entryName(const std::string& id) {
    if (auto known = names_.find(id); known != names_.end()) return known->second;
    std::optional<std::string> name;
    for (const auto& folder : folders_) {
        if ((name = desktopEntryName(folder / (id + ".desktop")))) break;
    }
    names_[id] = name;
    return name;
}

std::optional<X11ActiveApplication::ActiveWindow> X11ActiveApplication::activeWindow() {
    if (!display_) return std::nullopt;
    auto window = activeWindowOf(display_);
    if (!window) return std::nullopt;
    ActiveWindow active;
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display_, *window, &hint)) {
        if (hint.res_name) active.instance = hint.res_name;
        if (hint.res_class) active.windowClass = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (auto pid = property(display_, *window, "_NET_WM_PID", XA_CARDINAL);
        pid && pid->size() == sizeof(unsigned long)) {
        unsigned long value = 0;
        std::memcpy(&value, pid->data(), sizeof value);
        if (value > 0) active.pid = static_cast<long>(value);
    }
    active.frame = frameOf(display_, *window);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    auto gtkID = property(display_, *window, "_GTK_APPLICATION_ID", utf8);
    if (gtkID && !gtkID->empty()) {
        active.bundleID = *gtkID;
    } else if (!active.instance.empty()) {
        active.bundleID = active.instance;
    }
    return active;
}

FrontmostApplication X11ActiveApplication::current() {
    auto window = activeWindow();
    if (!window) return {};
    return describe(*window);
}

FrontmostApplication X11ActiveApplication::describe(const ActiveWindow& window) {
    FrontmostApplication app;
    const std::string& instance = window.instance;
    const std::string& windowClass = window.windowClass;
    app.bundleID = window.bundleID;
    if (app.bundleID) {
        app.name = entryName(*app.bundleID);
        if (!app.name && !instance.empty() && instance != *app.bundleID)
            app.name = entryName(instance);
    }
    if (!app.name && !windowClass.empty()) app.name = windowClass;
    return app;
}

}  // namespace nelvo
