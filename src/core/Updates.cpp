#include "core/Updates.h"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/AtomicFile.h"
#include "support/Log.h"

namespace nelvo {

std::optional<UpdateGate::Refusal> UpdateGate::mayPerform(CheckKind kind) {
    if (kind == CheckKind::userInitiated) return std::nullopt;
    const char* name = kind == CheckKind::background           ? "background"
                       : kind == CheckKind::informationalProbe ? "informational probe"
                                                               : "unknown";
    Log::error(std::string("updates: refused an unrequested check (") + name + ")");
    return Refusal{"com.brintor.nelvo.updates", 1,
                   "Nelvo only checks for updates when you ask it to."};
}

std::string Updates::Result::message() const {
    switch (kind) {
        case Kind::upToDate:
            return "Nelvo is up to date.";
        case Kind::available:
            return "Nelvo " + version + " is available: " + url;
        case Kind::failed:
            return "Could not check for updates — " + error;
    }
    return {};
}

Updates::Updates(MainLoop& loop, std::string feedUrl, std::string currentVersion,
                 std::shared_ptr<Downloader> downloader)
    : loop_(loop),
      feedUrl_(std::move(feedUrl)),
      currentVersion_(std::move(currentVersion)),
      downloader_(std::move(downloader)) {
    canCheck_ = !feedUrl_.empty() && downloader_ != nullptr;
}

Updates::~Updates() {
    // A check still running is stopped and waited for: it posts to the loop, which may go next.
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void Updates::setCanCheck(bool value) {
    if (value == canCheck_) return;
    canCheck_ = value;
    canCheckChanged.emit(value);
}

bool Updates::isNewer(const std::string& candidate, const std::string& current) {
    auto parts = [](const std::string& v) {
        std::vector<long> out;
        std::size_t i = 0;
        while (i < v.size()) {
            std::size_t end = v.find('.', i);
            if (end == std::string::npos) end = v.size();
            try {
                out.push_back(std::stol(v.substr(i, end - i)));
            } catch (...) {
                out.push_back(0);
            }
            i = end + 1;
        }
        return out;
    };
    auto a = parts(candidate), b = parts(current);
    a.resize(std::max(a.size(), b.size()), 0);
    b.resize(a.size(), 0);
    return a > b;
}

void Updates::check(UpdateGate::CheckKind kind, std::function<void(const Result&)> done) {
    if (auto refusal = UpdateGate::mayPerform(kind)) {
        if (done) done({Result::Kind::failed, {}, {}, refusal->description});
        return;
    }
    if (!canCheck_) return;
    setCanCheck(false);
    if (worker_.joinable()) worker_.join();  // the previous check, finished since it posted
    worker_ = std::jthread([this, loop = &loop_, owner = lifetime_.watch(), done = std::move(done),
                            url = feedUrl_, current = currentVersion_,
                            downloader = downloader_](std::stop_token stop) {
        Result result{Result::Kind::failed, {}, {}, {}};
        char name[] = "/tmp/nelvo-feed-XXXXXX";
        int fd = ::mkstemp(name);
        if (fd < 0) {
            result.error = "no temporary file";
        } else {
            ::close(fd);
            if (auto failure = downloader->fetch(url, name, {}, stop)) {
                result.error = *failure;
            } else {
                auto body = AtomicFile::read(name);
                auto feed = nlohmann::json::parse(body.value_or(""), nullptr, false);
                if (!feed.is_object() || !feed.contains("version") ||
                    !feed["version"].is_string()) {
                    result.error = "the feed is not readable";
                } else {
                    result.version = feed["version"].get<std::string>();
                    if (feed.contains("url") && feed["url"].is_string())
                        result.url = feed["url"].get<std::string>();
                    result.kind = isNewer(result.version, current) ? Result::Kind::available
                                                                   : Result::Kind::upToDate;
                }
            }
            std::remove(name);
        }
        loop->post(guarded(owner, [this, done, result] {
            setCanCheck(true);
            if (result.kind == Result::Kind::failed)
                Log::error("updates: " + result.message());
            else
                Log::info("updates: " + result.message());
            if (done) done(result);
        }));
    });
}

void Updates::checkForUpdates(std::function<void(const Result&)> done) {
    check(UpdateGate::CheckKind::userInitiated, std::move(done));
}

LaunchAtLogin::LaunchAtLogin(std::filesystem::path autostartFolder,
                             std::filesystem::path executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

LaunchAtLogin::Status LaunchAtLogin::status() const {
    if (executable_.empty()) return Status::notFound;
    std::error_code ec;
    return std::filesystem::is_regular_file(entry(), ec) ? Status::enabled : Status::notRegistered;
}

std::string LaunchAtLogin::statusText(Status status) {
    switch (status) {
        case Status::notRegistered:
            return "off";
        case Status::enabled:
            return "on";
        case Status::requiresApproval:
            return "waiting for approval in System Settings ▸ Login Items";
        case Status::notFound:
            return "unavailable — the application could not be found";
    }
    return "unknown";
}

bool LaunchAtLogin::set(bool enabled) {
    const char* verb = enabled ? "register" : "unregister";
    std::optional<std::string> failure;
    if (enabled) {
        if (executable_.empty()) {
            failure = "the application could not be found";
        } else {
            std::error_code ec;
            std::filesystem::create_directories(folder_, ec);
            // Exec keys quote paths with spaces; a quote or backslash in the path is escaped.
            std::string exec = "\"";
            for (char c : executable_.string()) {
                if (c == '"' || c == '\\' || c == '`' || c == '$') exec += '\\';
                exec += c;
            }
            exec += "\"";
            failure = AtomicFile::write(entry(),
                                        "[Desktop Entry]\nType=Application\nName=Nelvo\n"
                                        "Comment=Push-to-talk dictation\nExec=" +
                                            exec +
                                            "\nIcon=nelvo\nX-GNOME-Autostart-enabled=true\n"
                                            "NoDisplay=false\n");
        }
    } else {
        std::error_code ec;
        std::filesystem::remove(entry(), ec);
        if (ec) failure = ec.message();
    }
    if (failure) {
        Log::error(std::string("launch at login: ") + verb + " failed — " + *failure);
        return false;
    }
    Log::info("launch at login: " + statusText(status()));
    return true;
}

}  // namespace nelvo
