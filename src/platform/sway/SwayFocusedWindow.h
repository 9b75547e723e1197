#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/x11/X11ActiveApplication.h"

namespace nelvo {

/// The window sway has focused, native or Xwayland, for a Wayland session where the X server
/// knows nothing of the native windows in front. A thread of its own follows sway's window and
/// workspace events over the IPC socket and reads the tree again on each; `current()` answers
/// from what it last read, so it never waits on sway and is safe on any thread.
///
/// A native window's application ID (`app_id`) stands for both halves of the window class, as a
/// GTK application ID does on X11; an Xwayland window gives its own class and instance.
class SwayFocusedWindow {
  public:
    using Window = X11ActiveApplication::ActiveWindow;

    /// `socketPath`: sway's IPC socket, $SWAYSOCK when empty.
    explicit SwayFocusedWindow(std::string socketPath = {});
    ~SwayFocusedWindow();
    SwayFocusedWindow(const SwayFocusedWindow&) = delete;
    SwayFocusedWindow& operator=(const SwayFocusedWindow&) = delete;

    /// Starts following; false when sway does not answer (nothing is known then).
    bool start();
    /// The focused window as last seen; none when no window has the focus (an empty workspace),
    /// or sway could not be asked.
    std::optional<Window> current() const;

    /// The focused window of a tree as sway's GET_TREE gives it (JSON); none when no window in it
    /// is focused or the text is not a tree.
    static std::optional<Window> focusedIn(const std::string& tree);

  private:
    struct Session;
    void run(std::shared_ptr<Session> session, int events);

    std::string socketPath_;
    mutable std::mutex mutex_;
    std::optional<Window> focused_;
    std::shared_ptr<Session> session_;
    std::thread thread_;
};

}  // namespace nelvo
