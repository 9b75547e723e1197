#include "platform/x11/X11KeyboardGrabs.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/Log.h"

namespace nelvo {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

X11KeyboardGrabs::X11KeyboardGrabs() = default;

X11KeyboardGrabs::~X11KeyboardGrabs() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0) ::close(wake_);
    if (connection_) xcb_disconnect(connection_);
}

bool X11KeyboardGrabs::start() {
    if (connection_) return true;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(c);
        return false;
    }
    connection_ = c;
    root_ = screens.data->root;
    static constexpr char name[] = "_NET_ACTIVE_WINDOW";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), std::free);
    activeAtom_ = atom ? atom->atom : 0;
    const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &rootEvents);
    follow(activeWindow());
    xcb_flush(c);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
    return true;
}

std::uint32_t X11KeyboardGrabs::activeWindow() {
    if (!activeAtom_) return 0;
    auto cookie = xcb_get_property(connection_, 0, root_, activeAtom_, XCB_ATOM_WINDOW, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr),
                                          std::free);
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4) {
        return 0;
    }
    std::uint32_t window = 0;
    std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
    return window;
}

// Listens to the focus events of the active window (and of it alone), forgetting any grab seen
// on the one before: a switcher that moved the focus has let go by now.
void X11KeyboardGrabs::follow(std::uint32_t window) {
    if (window == watched_) return;
    const std::uint32_t none = 0, focus = XCB_EVENT_MASK_FOCUS_CHANGE;
    // A window that went away answers with an error event, which the loop passes over.
    if (watched_) xcb_change_window_attributes(connection_, watched_, XCB_CW_EVENT_MASK, &none);
    if (window) xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &focus);
    watched_ = window;
    held_ = false;
}

void X11KeyboardGrabs::run() {
    pollfd waits[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stopping_) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (e->window == root_ && e->atom == activeAtom_) follow(activeWindow());
            } else if (type == XCB_FOCUS_OUT) {
                const auto* e = reinterpret_cast<xcb_focus_out_event_t*>(event);
                // The grab's window is outside the focused one: it takes the keys.
                if (e->event == watched_ && e->mode == XCB_NOTIFY_MODE_GRAB &&
                    e->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
                    e->detail != XCB_NOTIFY_DETAIL_POINTER && !held_.exchange(true)) {
                    Log::debug("keyboard: another window holds it");
                }
            } else if (type == XCB_FOCUS_IN) {
                const auto* e = reinterpret_cast<xcb_focus_in_event_t*>(event);
                if (e->event == watched_ && e->mode == XCB_NOTIFY_MODE_UNGRAB &&
                    held_.exchange(false)) {
                    Log::debug("keyboard: let go by the other window");
                }
            }
            std::free(event);
        }
        xcb_flush(connection_);
        if (xcb_connection_has_error(connection_)) {
            Log::error("keyboard: the X server connection broke — grabs are no longer followed");
            held_ = false;
            return;
        }
        ::poll(waits, 2, -1);
    }
}

}  // namespace nelvo
