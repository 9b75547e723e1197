#include "platform/sway/SwayFocusedWindow.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "platform/sway/SwayIpc.h"
#include "support/Log.h"

namespace nelvo {
namespace {

using nlohmann::json;

std::string text(const json& node, const char* key) {
    auto found = node.find(key);
    return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Depth first through tiled and floating children: the one container that is focused.
const json* focusedNode(const json& node) {
    if (node.value("focused", false)) return &node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        auto found = node.find(children);
        if (found == node.end() || !found->is_array()) continue;
        for (const auto& child : *found) {
            if (const json* hit = focusedNode(child)) return hit;
        }
    }
    return nullptr;
}

}  // namespace

struct SwayFocusedWindow::Session : sway::Wakeup {};

SwayFocusedWindow::SwayFocusedWindow(std::string socketPath)
    : socketPath_(socketPath.empty() ? sway::sessionSocket() : std::move(socketPath)) {}

SwayFocusedWindow::~SwayFocusedWindow() {
    if (!session_) return;
    session_->stopping = true;
    session_->poke();
    thread_.join();
}

std::optional<SwayFocusedWindow::Window> SwayFocusedWindow::focusedIn(const std::string& tree) {
    const json root = json::parse(tree, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const json* node = focusedNode(root);
    // A focused workspace or output holds no window.
    if (!node) return std::nullopt;
    const std::string type = text(*node, "type");
    if (type != "con" && type != "floating_con") return std::nullopt;
    Window window;
    if (auto pid = node->find("pid"); pid != node->end() && pid->is_number_integer()) {
        if (pid->get<long>() > 0) window.pid = pid->get<long>();
    }
    const std::string appId = text(*node, "app_id");
    if (auto x = node->find("window_properties"); x != node->end() && x->is_object()) {
        window.instance = text(*x, "instance");
        window.windowClass = text(*x, "class");
    }
    if (!appId.empty()) {
        if (window.instance.empty()) window.instance = appId;
        if (window.windowClass.empty()) window.windowClass = appId;
        window.bundleID = appId;
    } else if (!window.instance.empty()) {
        window.bundleID = window.instance;
    }
    // A split container can hold the focus too; it is no window.
    if (!window.pid && !window.bundleID) return std::nullopt;
    // Its place in sway's layout, which is the desktop's coordinates for Xwayland as well.
    if (auto rect = node->find("rect"); rect != node->end() && rect->is_object()) {
        auto number = [&](const char* name) {
            auto it = rect->find(name);
            return it != rect->end() && it->is_number() ? it->get<double>() : 0.0;
        };
        if (number("width") > 0 && number("height") > 0)
            window.frame = DesktopRect{number("x"), number("y"), number("width"), number("height")};
    }
    return window;
}

bool SwayFocusedWindow::start() {
    if (session_) return true;
    const int events = sway::connectTo(socketPath_);
    if (events < 0) return false;
    std::optional<sway::Message> reply;
    if (!sway::sendMessage(events, sway::kSubscribe, R"(["window","workspace"])") ||
        !(reply = sway::readMessage(events)) || reply->payload.find("true") == std::string::npos) {
        Log::error("focus: sway's IPC socket " + socketPath_ + " did not take the subscription");
        ::close(events);
        return false;
    }
    session_ = std::make_shared<Session>();
    thread_ = std::thread([this, session = session_, events] { run(session, events); });
    return true;
}

std::optional<SwayFocusedWindow::Window> SwayFocusedWindow::current() const {
    std::lock_guard lock(mutex_);
    return focused_;
}

void SwayFocusedWindow::run(std::shared_ptr<Session> session, int events) {
    const int queries = sway::connectTo(socketPath_);
    auto readTree = [&] {
        if (queries < 0 || !sway::sendMessage(queries, sway::kGetTree, "")) return;
        auto answer = sway::readMessage(queries);
        if (!answer) return;
        auto window = focusedIn(answer->payload);
        std::lock_guard lock(mutex_);
        focused_ = std::move(window);
    };
    readTree();
    while (!session->stopping) {
        pollfd polls[2] = {{events, POLLIN, 0}, {session->fd, POLLIN, 0}};
        if (::poll(polls, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (polls[1].revents & POLLIN) continue;  // stopping
        if (!(polls[0].revents & (POLLIN | POLLHUP))) continue;
        auto message = sway::readMessage(events);
        if (!message) {
            Log::error("focus: sway's IPC socket closed; the window in front is no longer known");
            break;
        }
        // Titles change all the time (a terminal's, with each command); the focus does not.
        const json payload = json::parse(message->payload, nullptr, false);
        const std::string change = payload.is_object() ? text(payload, "change") : "";
        if (change == "title" || change == "mark" || change == "urgent") continue;
        readTree();
    }
    {
        std::lock_guard lock(mutex_);
        focused_.reset();
    }
    if (queries >= 0) ::close(queries);
    ::close(events);
}

}  // namespace nelvo
