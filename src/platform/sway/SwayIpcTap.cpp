#include "platform/sway/SwayIpcTap.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/sway/SwayIpc.h"
#include "platform/x11/X11Keyboard.h"
#include "support/Log.h"

namespace nelvo {
namespace {

using namespace sway;

constexpr const char* kPressCommand = "nop nelvo-trigger-press";
constexpr const char* kReleaseCommand = "nop nelvo-trigger-release";

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

// What the tap's thread and the main thread share.
struct SwayIpcTap::Session : sway::Wakeup {};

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
    if (socketPath_.empty()) socketPath_ = sessionSocket();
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
        pollfd polls[2] = {{events, POLLIN, 0}, {session->fd, POLLIN, 0}};
        if (::poll(polls, 2, -1) < 0 && errno != EINTR) break;
        if (polls[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto n = ::read(session->fd, &count, sizeof count);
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
