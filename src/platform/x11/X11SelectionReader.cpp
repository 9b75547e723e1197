#include "platform/x11/X11SelectionReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <climits>
#include <cstring>

namespace nelvo {
namespace {

using Clock = std::chrono::steady_clock;

// Targets that describe the selection or act on it, rather than hold its content.
bool isBookkeeping(const std::string& name) {
    static const char* const names[] = {"TARGETS",         "MULTIPLE",      "TIMESTAMP",
                                        "SAVE_TARGETS",    "DELETE",        "INSERT_SELECTION",
                                        "INSERT_PROPERTY", "_QT_SELECTION", "LENGTH",
                                        "CLIENT_WINDOW",   "HOST_NAME",     "USER"};
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

// The bytes of a property as it is meant on the wire: Xlib hands 32-bit items back as longs.
std::string bytesOf(const unsigned char* data, unsigned long count, int format) {
    if (format == 32) {
        std::string out;
        out.reserve(count * 4);
        for (unsigned long i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint32_t>(reinterpret_cast<const long*>(data)[i]);
            out.append(reinterpret_cast<const char*>(&value), 4);
        }
        return out;
    }
    return std::string(reinterpret_cast<const char*>(data), count * std::size_t(format / 8));
}

}  // namespace

X11SelectionReader::X11SelectionReader() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    property_ = XInternAtom(display_, "NELVO_SELECTION", False);
}

X11SelectionReader::~X11SelectionReader() {
    if (!display_) return;
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool X11SelectionReader::waitFor(int type, Clock::time_point deadline, void* out) {
    auto* event = static_cast<XEvent*>(out);
    for (;;) {
        while (XPending(display_) > 0) {
            XNextEvent(display_, event);
            if (event->type == type && event->xany.window == window_) return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) < 0) return false;
    }
}

std::optional<std::string> X11SelectionReader::convert(unsigned long selection,
                                                       unsigned long target,
                                                       Clock::time_point deadline) {
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, selection, target, property_, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    for (;;) {
        if (!waitFor(SelectionNotify, deadline, &event)) return std::nullopt;
        if (event.xselection.selection == selection && event.xselection.target == target) break;
    }
    if (event.xselection.property == None) return std::nullopt;  // refused

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    const Atom incremental = XInternAtom(display_, "INCR", False);
    if (type != incremental) {
        std::string out = data ? bytesOf(data, count, format) : std::string();
        if (data) XFree(data);
        return out;
    }
    if (data) XFree(data);
    // Incremental: the owner writes one piece at a time, each after we delete the last; an empty
    // piece ends it.
    std::string out;
    for (;;) {
        XEvent notice;
        do {
            if (!waitFor(PropertyNotify, deadline, &notice)) return std::nullopt;
        } while (notice.xproperty.atom != property_ || notice.xproperty.state != PropertyNewValue);
        if (XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType,
                               &type, &format, &count, &after, &data) != Success) {
            return std::nullopt;
        }
        const bool last = count == 0;
        if (data) {
            out += bytesOf(data, count, format);
            XFree(data);
        }
        XFlush(display_);
        if (last) return out;
    }
}

std::optional<std::vector<ClipboardContents::Item>> X11SelectionReader::read(
    ClipboardContents::Selection which, std::chrono::milliseconds timeout) {
    if (!display_) return std::nullopt;
    const Atom selection = which == ClipboardContents::Selection::primary
                               ? XA_PRIMARY
                               : XInternAtom(display_, "CLIPBOARD", False);
    if (XGetSelectionOwner(display_, selection) == None) {
        return std::vector<ClipboardContents::Item>{};
    }
    const auto deadline = Clock::now() + timeout;
    auto targets = convert(selection, XInternAtom(display_, "TARGETS", False), deadline);
    if (!targets) return std::nullopt;
    ClipboardContents::Item item;
    for (std::size_t at = 0; at + 4 <= targets->size(); at += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, targets->data() + at, 4);
        char* name = XGetAtomName(display_, atom);
        if (!name) continue;
        std::string type = name;
        XFree(name);
        if (isBookkeeping(type)) continue;
        if (auto data = convert(selection, atom, deadline)) {
            item.types.emplace_back(type, std::move(*data));
        } else if (Clock::now() > deadline) {
            return std::nullopt;  // the owner stopped answering part-way
        }
    }
    if (item.types.empty()) return std::vector<ClipboardContents::Item>{};
    return std::vector<ClipboardContents::Item>{std::move(item)};
}

}  // namespace nelvo
