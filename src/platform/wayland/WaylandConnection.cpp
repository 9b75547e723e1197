#include "platform/wayland/WaylandConnection.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>

namespace nelvo {
namespace {

void done(void* data, wl_callback* callback, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener kDone{done};

// Reads what has arrived within `timeout` and dispatches it; false when the connection broke.
bool readWithin(wl_display* d, int timeoutMs) {
    while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) return false;
    }
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(d);
        return false;
    }
    pollfd p{wl_display_get_fd(d), POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0) {
        wl_display_cancel_read(d);
        return ready == 0 || errno == EINTR;
    }
    if (wl_display_read_events(d) < 0) return false;
    return wl_display_dispatch_pending(d) >= 0;
}

}  // namespace

WaylandConnection::WaylandConnection() : display_(wl_display_connect(nullptr)) {}

WaylandConnection::~WaylandConnection() {
    if (display_) wl_display_disconnect(display_);
}

bool WaylandConnection::broken() const {
    return !display_ || wl_display_get_error(display_) != 0;
}

bool WaylandConnection::roundtrip(std::chrono::milliseconds timeout) {
    if (broken()) return false;
    bool answered = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &kDone, &answered);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!answered) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readWithin(display_, static_cast<int>(left.count()))) break;
    }
    if (!answered) {
        // The callback may still come; it must not write to `answered` then.
        wl_callback_destroy(callback);
    }
    return answered && !broken();
}

std::string WaylandConnection::bindGlobals(const Binder& bind, std::chrono::milliseconds timeout) {
    if (!display_) return "no Wayland compositor to connect to";
    static const wl_registry_listener listener{
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            (*static_cast<const Binder*>(data))(registry, name, interface, version);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &listener, const_cast<Binder*>(&bind));
    const bool answered = roundtrip(timeout);
    wl_registry_destroy(registry);
    return answered ? "" : "the compositor did not answer";
}

bool WaylandConnection::dispatchPending() {
    return !broken() && readWithin(display_, 0);
}

bool WaylandConnection::flush(std::chrono::milliseconds timeout) {
    if (broken()) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

}  // namespace nelvo
