#include "platform/sway/SwayIpcTap.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/x11/X11Keyboard.h"
#include "support/Log.h"

namespace nelvo {
namespace {

// The i3 IPC protocol that sway speaks: "i3-ipc", the payload's length and the message type
// (native byte order), then the payload.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kGetConfig = 9;
constexpr std::uint32_t kWorkspaceEvent = 0x80000000;
constexpr std::uint32_t kBindingEvent = 0x80000005;

constexpr const char* kPressCommand = "nop nelvo-trigger-press";
constexpr const char* kReleaseCommand = "nop nelvo-trigger-release";
constexpr int kReplyTimeoutMs = 300;

struct Message {
    std::uint32_t type = 0;
    std::string payload;
};

// A connection to sway's socket; -1 when nobody listens there. `probe`: without waiting (sway
// listening but busy counts as there), for the main thread.
int connectTo(const std::string& path, bool probe = false) {
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (probe ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        !(probe && errno == EAGAIN)) {
        ::close(fd);
        return -1;
    }
    timeval timeout{0, kReplyTimeoutMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

bool sendMessage(int fd, std::uint32_t type, const std::string& payload) {
    std::string bytes(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&type), 4);
    bytes += payload;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; false on a time-out or a closed socket.
bool readExactly(int fd, char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Message> readMessage(int fd) {
    char header[14];
    if (!readExactly(fd, header, sizeof header) || std::memcmp(header, kMagic, 6) != 0)
        return std::nullopt;
    Message m;
    std::uint32_t length = 0;
    std::memcpy(&length, header + 6, 4);
    std::memcpy(&m.type, header + 10, 4);
    if (length > (64u << 20)) return std::nullopt;
    m.payload.resize(length);
    if (!readExactly(fd, m.payload.data(), length)) return std::nullopt;
    return m;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

// What the tap's thread and the main thread share.
struct SwayIpcTap::Session {
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> stopping = false;
    ~Session() { ::close(wake); }
    void poke() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    }
};

std::vector<std::string> SwayIpcTap::bindingsOf(const std::string& config, unsigned xKeyCode) {
    std::vector<std::string> found;
    std::istringstream in(config);
    int depth = 0;  // inside a mode { … } block, or another block
    for (std::string line; std::getline(in, line);) {
        const auto w = words(line);
        if (w.empty() || w[0][0] == '#') continue;
        if (depth == 0 && (w[0] == "bindcode") && w.size() >= 3) {
            std::size_t i = 1;
            while (i < w.size() && w[i].rfind("--", 0) == 0) ++i;
            if (i + 1 < w.size() && w[i] == std::to_string(xKeyCode)) {
                const auto first = line.find_first_not_of(" \t");
                found.push_back(line.substr(first));
            }
        }
        for (char c : line) {
            if (c == '{') ++depth;
            if (c == '}' && depth > 0) --depth;
        }
    }
    return found;
}

SwayIpcTap::SwayIpcTap(MainLoop& loop, std::string socketPath)
    : loop_(loop), socketPath_(std::move(socketPath)) {
    if (socketPath_.empty()) {
        const char* fromSession = std::getenv("SWAYSOCK");
        socketPath_ = fromSession ? fromSession : "";
    }
}

SwayIpcTap::~SwayIpcTap() {
    uninstall();
}

bool SwayIpcTap::isTrusted() {
    const int fd = connectTo(socketPath_, true);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void SwayIpcTap::setTrigger(std::uint16_t keyCode) {
    trigger_ = keyCode;
    if (session_) session_->poke();  // the thread moves the bindings to the new key
}

bool SwayIpcTap::install(Handler handler) {
    if (session_) return true;
    if (socketPath_.empty()) return false;
    handler_ = std::move(handler);
    installation_ = std::make_shared<char>();
    session_ = std::make_shared<Session>();
    thread_ =
        std::thread([this, session = session_, installation = std::weak_ptr<void>(installation_)] {
            run(session, installation);
        });
    return true;
}

void SwayIpcTap::uninstall() {
    if (!session_) return;
    installation_.reset();
    session_->stopping = true;
    session_->poke();
    // The thread gives the key back to sway before it ends; it waits for sway's answers at most
    // kReplyTimeoutMs each.
    thread_.join();
    session_.reset();
    handler_ = nullptr;
}

void SwayIpcTap::run(std::shared_ptr<Session> session, std::weak_ptr<void> installation) {
    const int events = connectTo(socketPath_);
    const int commands = connectTo(socketPath_);
    auto closeAll = [&] {
        if (events >= 0) ::close(events);
        if (commands >= 0) ::close(commands);
    };
    std::optional<Message> reply;
    if (events < 0 || commands < 0 ||
        !sendMessage(events, kSubscribe, R"(["binding","workspace"])") ||
        !(reply = readMessage(events)) || reply->payload.find("true") == std::string::npos) {
        Log::error("hotkey: sway's IPC socket " + socketPath_ + " did not take the subscription");
        closeAll();
        return;
    }
    auto command = [&](const std::string& text) -> bool {
        if (!sendMessage(commands, kRunCommand, text)) return false;
        auto answer = readMessage(commands);
        if (!answer) return false;
        try {
            bool ok = true;
            for (const auto& result : nlohmann::json::parse(answer->payload))
                ok = ok && result.value("success", false);
            if (!ok) Log::error("hotkey: sway refused \"" + text + "\": " + answer->payload);
            return ok;
        } catch (const std::exception&) {
            return false;
        }
    };
    // What the user's configuration binds on each key: read at the start and after each reload.
    std::string config;
    auto readConfig = [&] {
        if (!sendMessage(commands, kGetConfig, "")) return;
        if (auto answer = readMessage(commands)) {
            try {
                config = nlohmann::json::parse(answer->payload).value("config", "");
            } catch (const std::exception&) {
            }
        }
    };
    readConfig();

    unsigned bound = 0;           // the X key code Nelvo's bindings are on, 0 for none
    std::uint16_t boundCode = 0;  // the trigger they stand for (or were tried for)
    auto release = [&] {
        if (bound == 0) return;
        const auto code = std::to_string(bound);
        command("unbindcode " + code);
        command("unbindcode --release " + code);
        for (const auto& line : bindingsOf(config, bound)) command(line);
        bound = 0;
    };
    auto bind = [&](std::uint16_t keyCode) {
        const unsigned x = X11KeyboardTap::xKeyCodeFor(keyCode);
        if (x == 0) {
            Log::error("hotkey: sway cannot bind this trigger key; choose another in Settings");
            return;
        }
        const auto code = std::to_string(x);
        if (!bindingsOf(config, x).empty()) {
            Log::info("hotkey: the key code " + code +
                      " had a binding of the sway configuration; it comes back when Nelvo lets "
                      "the key go");
        }
        if (command("bindcode --no-repeat " + code + " " + kPressCommand) &&
            command("bindcode --release " + code + " " + kReleaseCommand)) {
            bound = x;
            Log::info("hotkey: sway binds key code " + code + " for Nelvo");
        }
    };

    while (!session->stopping) {
        if (const auto wanted = trigger_.load(); wanted != boundCode) {
            release();
            boundCode = wanted;
            if (wanted) bind(wanted);
        }
        pollfd polls[2] = {{events, POLLIN, 0}, {session->wake, POLLIN, 0}};
        if (::poll(polls, 2, -1) < 0 && errno != EINTR) break;
        if (polls[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto n = ::read(session->wake, &count, sizeof count);
        }
        if (!(polls[0].revents & (POLLIN | POLLHUP))) continue;
        auto message = readMessage(events);
        if (!message) {
            Log::error("hotkey: sway's IPC socket closed");
            break;
        }
        std::string what;
        try {
            const auto payload = nlohmann::json::parse(message->payload);
            if (message->type == kWorkspaceEvent && payload.value("change", "") == "reload") {
                // A reload drops the bindings made at run time: the key is bound again.
                Log::info("hotkey: sway reloaded its configuration");
                readConfig();
                bound = 0;
                boundCode = 0;
                continue;
            }
            if (message->type != kBindingEvent) continue;
            what = payload["binding"].value("command", "");
        } catch (const std::exception&) {
            continue;
        }
        const bool press = what == kPressCommand;
        if (!press && what != kReleaseCommand) continue;
        const Event event{EventType::flagsChanged, boundCode,
                          press ? X11KeyboardTap::flagFor(boundCode) : 0};
        loop_.post(guarded(installation, [this, event] {
            if (handler_) handler_(event);
        }));
    }
    release();
    closeAll();
}

}  // namespace nelvo
