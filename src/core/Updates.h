#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "runtime/MainLoop.h"
#include "support/PreferenceStore.h"
#include "support/Signal.h"
#include "transcription/ModelStore.h"

namespace nelvo {

/// Refuses every update check the user did not start. Nelvo sends nothing with a check: no
/// system profile, no parameters.
class UpdateGate {
  public:
    enum class CheckKind { userInitiated, background, informationalProbe, unknown };
    struct Refusal {
        std::string domain;
        int code;
        std::string description;
    };
    /// None when the check may run; the refusal (after its log line) otherwise.
    static std::optional<Refusal> mayPerform(CheckKind kind);
    static bool shouldAskForAutomaticChecks() { return false; }
};

/// Checks the project's feed for a newer build, only when the user asks. The feed is a small JSON
/// document:
///     {"version": "1.2.0", "notes": "https://…/release-notes",
///      "downloads": {"deb": "https://…/nelvo_1.2.0_amd64.deb", "tarball": "https://….tar.gz"}}
class Updates {
  public:
    /// How this copy of Nelvo was installed: which of the feed's downloads replaces it.
    enum class Package { tarball, deb };
    struct Result {
        enum class Kind { upToDate, available, failed };
        Kind kind = Kind::failed;
        std::string version;   // the feed's, when it was read
        std::string download;  // the installation's download, when the feed's version is newer
        std::string notes;     // the release notes' address, when the feed names one
        std::string error;     // for `failed`
        /// What the user is told.
        std::string message() const;
    };

    /// The project's own feed, read unless the build or the user names another.
    static constexpr const char* kDefaultFeed = "https://nelvo.brintor.app/updates/feed.json";
    /// The preference that names another feed.
    static constexpr const char* kFeedPreference = "updateFeed";
    /// Where a check looks: $NELVO_UPDATE_FEED when it is set, else the "updateFeed" preference
    /// when it holds an address, else the one the build names, else the project's own.
    static std::string feedAddress(const PreferenceStore& preferences, const std::string& built);
    /// The feed's document read against the running version.
    static Result readFeed(const std::string& body, const std::string& current, Package package);

    Updates(MainLoop& loop, std::string feedUrl, std::string currentVersion,
            std::shared_ptr<Downloader> downloader, Package package = Package::tarball);
    ~Updates();

    /// Whether a check can start now: a feed is configured and no check is running.
    bool canCheck() const { return canCheck_; }
    Signal<bool> canCheckChanged;
    /// Why no check can start now, as the menu and the General pane say it; empty when one can.
    std::string unavailableReason() const;

    /// A check the user asked for; `done` is called on the main thread with the result.
    void checkForUpdates(std::function<void(const Result&)> done);
    /// A check of another kind: always refused.
    void check(UpdateGate::CheckKind kind, std::function<void(const Result&)> done);

    /// Whether `candidate` is a later dotted version than `current` ("1.10" > "1.9").
    static bool isNewer(const std::string& candidate, const std::string& current);

  private:
    void setCanCheck(bool value);

    MainLoop& loop_;
    std::string feedUrl_;
    std::string currentVersion_;
    std::shared_ptr<Downloader> downloader_;
    Package package_;
    bool canCheck_ = false;
    std::jthread worker_;  // the running check
    Lifetime lifetime_;
};

/// Starting Nelvo when the user logs in, through an XDG autostart entry.
class LaunchAtLogin {
  public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    /// `autostartFolder` is $XDG_CONFIG_HOME/autostart; `executable` the program to start (empty
    /// when it cannot be found).
    LaunchAtLogin(std::filesystem::path autostartFolder, std::filesystem::path executable);

    Status status() const;
    static std::string statusText(Status status);
    /// Writes or removes the entry; logs the outcome. Whether it succeeded.
    bool set(bool enabled);

  private:
    std::filesystem::path entry() const { return folder_ / "nelvo.desktop"; }
    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

}  // namespace nelvo
