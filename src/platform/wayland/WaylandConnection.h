#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct wl_display;
struct wl_registry;

namespace nelvo {

/// A client connection of Nelvo's own to the compositor, and the calls that bound every wait on
/// it: a compositor that stopped answering costs at most the time-out, never a hang.
class WaylandConnection {
  public:
    /// Connects to $WAYLAND_DISPLAY; `display()` is null when there is no compositor.
    WaylandConnection();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    /// Offers each of the compositor's globals to `bind` (registry, name, interface, version),
    /// waiting at most `timeout` for the list. Empty when done; otherwise why it could not be.
    using Binder = std::function<void(wl_registry*, std::uint32_t, const char*, std::uint32_t)>;
    std::string bindGlobals(const Binder& bind, std::chrono::milliseconds timeout);
    /// Waits until the compositor has handled every request sent so far and the events it sent
    /// back are dispatched; false on a time-out or a broken connection.
    bool roundtrip(std::chrono::milliseconds timeout);
    /// Dispatches what the compositor has sent, without waiting for more.
    bool dispatchPending();
    /// Sends what is queued; waits at most `timeout` for room in the socket. False when the
    /// connection is gone or still full.
    bool flush(std::chrono::milliseconds timeout = std::chrono::milliseconds(200));
    /// Whether the connection has failed (the compositor went away, or a protocol error).
    bool broken() const;

  private:
    wl_display* display_ = nullptr;
};

}  // namespace nelvo
