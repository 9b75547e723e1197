#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/keys/HotkeyMonitor.h"
#include "runtime/MainLoop.h"

namespace nelvo {

/// The trigger key through sway's own key bindings, for a Wayland session where Nelvo may not read
/// the keyboards: at install it binds the trigger's key code (press, and release) to a command
/// that does nothing but name the event, and listens for sway's "binding" events over its IPC
/// socket ($SWAYSOCK). They become the same triples the X11 tap produces: the key's code with its
/// flag while it is held, without it once it is up. The key is then sway's: the focused
/// application no longer sees it, so an Alt trigger opens no menu.
///
/// A binding the user's configuration had on that key is put back at uninstall, and again when
/// the trigger moves to another key. Escape is left alone: a binding holds a key for as long as it
/// exists, whether or not a dictation runs, and the tap does not know when one does — binding it
/// would take Escape from every application.
///
/// Everything that talks to sway runs on a thread of the tap's own; events reach the handler on
/// the main loop, and those still queued at uninstall are dropped. Uninstalling waits while the
/// thread gives the key back — a few milliseconds; a sway that stopped answering costs at most
/// 0.3 s for each of those few commands.
class SwayIpcTap final : public KeyboardTap {
  public:
    /// `socketPath`: sway's IPC socket, $SWAYSOCK when empty.
    explicit SwayIpcTap(MainLoop& loop, std::string socketPath = {});
    ~SwayIpcTap() override;
    SwayIpcTap(const SwayIpcTap&) = delete;
    SwayIpcTap& operator=(const SwayIpcTap&) = delete;

    /// Sway answers on its IPC socket.
    bool isTrusted() override;
    bool install(Handler handler) override;
    void uninstall() override;
    void reenable() override {}
    void setTrigger(std::uint16_t keyCode) override;

    /// The lines of a sway configuration that bind this X key code by itself in the default mode
    /// (`bindcode [flags] CODE …`), to be run again as commands once Nelvo lets the key go.
    static std::vector<std::string> bindingsOf(const std::string& config, unsigned xKeyCode);

  private:
    struct Session;
    void run(std::shared_ptr<Session> session, std::weak_ptr<void> installation);

    MainLoop& loop_;
    std::string socketPath_;
    std::atomic<std::uint16_t> trigger_ = 0;
    std::shared_ptr<Session> session_;
    std::thread thread_;
    Handler handler_;
    std::shared_ptr<char> installation_;  // what queued events check, gone at uninstall
};

}  // namespace nelvo
