#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace nelvo::sway {

// The i3 IPC protocol that sway speaks: "i3-ipc", the payload's length and the message type
// (native byte order), then the payload.
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kGetTree = 4;
constexpr std::uint32_t kGetConfig = 9;
constexpr std::uint32_t kWorkspaceEvent = 0x80000000;
constexpr std::uint32_t kWindowEvent = 0x80000003;
constexpr std::uint32_t kBindingEvent = 0x80000005;
constexpr std::uint32_t kShutdownEvent = 0x80000006;

/// How long a reply (or a send) may take before the socket gives up on it.
constexpr int kReplyTimeoutMs = 300;

struct Message {
    std::uint32_t type = 0;
    std::string payload;
};

/// $SWAYSOCK, or empty.
std::string sessionSocket();

/// A connection to sway's socket; -1 when nobody listens there. `probe`: without waiting (sway
/// listening but busy counts as there), for the main thread.
int connectTo(const std::string& path, bool probe = false);
bool sendMessage(int fd, std::uint32_t type, const std::string& payload);
/// The next message; none on a time-out or a closed socket.
std::optional<Message> readMessage(int fd);

/// What a thread that waits on sway's socket shares with the thread that stops it: an eventfd its
/// poll also waits on, and the flag that says why it was woken.
struct Wakeup {
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    void poke();
    int fd;
    std::atomic<bool> stopping = false;
};

}  // namespace nelvo::sway
