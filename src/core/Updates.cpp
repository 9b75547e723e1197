#include "core/Updates.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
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
            return "Nelvo " + version + " is available: " + (download.empty() ? notes : download) +
                   (download.empty() || notes.empty() ? "" : " (release notes: " + notes + ")");
        case Kind::failed:
            return "Could not check for updates — " + error;
    }
    return {};
}

std::string Updates::feedAddress(const PreferenceStore& preferences, const std::string& built) {
    if (const char* environment = std::getenv("NELVO_UPDATE_FEED")) return environment;
    const auto preference = preferences.value(kFeedPreference);
    if (preference && preference->string() && !preference->string()->empty())
        return *preference->string();
    return built.empty() ? kDefaultFeed : built;
}

Updates::Result Updates::readFeed(const std::string& body, const std::string& current,
                                  Package package) {
    Result result;
    auto text = [](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
        if (!object.is_object() || !object.contains(key) || !object[key].is_string())
            return std::nullopt;
        return object[key].get<std::string>();
    };
    const auto feed = nlohmann::json::parse(body, nullptr, false);
    const auto version = text(feed, "version");
    static const std::regex dotted("[0-9]+(\\.[0-9]+)*");
    if (!version || !std::regex_match(*version, dotted)) {
        result.error = "the feed is not readable";
        return result;
    }
    result.version = *version;
    result.notes = text(feed, "notes").value_or("");
    if (feed.contains("downloads")) {
        result.download =
            text(feed["downloads"], package == Package::deb ? "deb" : "tarball").value_or("");
    }
    if (!isNewer(result.version, current)) {
        result.kind = Result::Kind::upToDate;
    } else if (result.download.empty() && result.notes.empty()) {
        result.error = "the feed names no download for version " + result.version;
    } else {
        result.kind = Result::Kind::available;
    }
    return result;
}

Updates::Updates(MainLoop& loop, std::string feedUrl, std::string currentVersion,
                 std::shared_ptr<Downloader> downloader, Package package)
    : loop_(loop),
      feedUrl_(std::move(feedUrl)),
      currentVersion_(std::move(currentVersion)),
      downloader_(std::move(downloader)),
      package_(package) {
    canCheck_ = !feedUrl_.empty() && downloader_ != nullptr;
}

std::string Updates::unavailableReason() const {
    if (canCheck_) return {};
    if (feedUrl_.empty() || !downloader_)
        return "This build has no update address: set \"updateFeed\" in preferences.json.";
    return "Checking for updates…";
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
        Result refused;
        refused.error = refusal->description;
        if (done) done(refused);
        return;
    }
    if (!canCheck_) return;
    setCanCheck(false);
    if (worker_.joinable()) worker_.join();  // the previous check, finished since it posted
    worker_ = std::jthread([this, loop = &loop_, owner = lifetime_.watch(), done = std::move(done),
                            url = feedUrl_, current = currentVersion_, package = package_,
                            downloader = downloader_](std::stop_token stop) {
        Result result;
        char name[] = "/tmp/nelvo-feed-XXXXXX";
        int fd = ::mkstemp(name);
        if (fd < 0) {
            result.error = "no temporary file";
        } else {
            ::close(fd);
            if (auto failure = downloader->fetch(url, name, {}, stop)) {
                result.error = *failure;
            } else {
                result = readFeed(AtomicFile::read(name).value_or(""), current, package);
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
