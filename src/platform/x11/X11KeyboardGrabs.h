#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

struct xcb_connection_t;

namespace nelvo {

/// Whether another client holds the whole keyboard on an X11 desktop (an open menu, the window
/// manager's switcher, a screenshot tool): keys sent then go to that client, not to the focused
/// field. Followed without disturbing anyone: a connection of its own watches the active window
/// for the focus events the X server sends it when a grab starts elsewhere ("FocusOut" in grab
/// mode) and when it ends ("FocusIn" in ungrab mode). A grab on the focused window itself or
/// inside it (a virtual machine viewer holding the keyboard) moves no focus: the keys still go
/// where the user is, and the keyboard counts as free. A thread of its own reads the events;
/// `heldElsewhere` answers from them on any thread.
class X11KeyboardGrabs {
  public:
    X11KeyboardGrabs();
    ~X11KeyboardGrabs();
    X11KeyboardGrabs(const X11KeyboardGrabs&) = delete;
    X11KeyboardGrabs& operator=(const X11KeyboardGrabs&) = delete;

    /// Connects and starts following; false when there is no X server.
    bool start();
    bool heldElsewhere() const { return held_; }

  private:
    void run();
    void follow(std::uint32_t window);
    std::uint32_t activeWindow();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t activeAtom_ = 0;
    std::uint32_t watched_ = 0;  // the window whose focus events are followed
    int wake_ = -1;              // an eventfd that ends the thread's wait
    std::atomic<bool> held_ = false;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

}  // namespace nelvo
