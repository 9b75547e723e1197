// The application's own rules outside the views: onboarding's steps and texts, the header mark,
// the build version, update checks that only the user starts, and launch at login.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Onboarding.h"
#include "core/Updates.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/VirtualMainLoop.h"
#include "support/AtomicFile.h"
#include "support/BuildVersion.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using testing::CapturedLog;
using ::testing::ElementsAre;
using Button = Onboarding::Button;
using Effect = Onboarding::Button::Effect;

std::vector<std::string> labels(const std::vector<Button>& buttons) {
    std::vector<std::string> out;
    for (const auto& b : buttons) out.push_back(b.label + (b.primary ? "*" : ""));
    return out;
}

TEST(Onboarding, StepsButtonsAndTheirEffects) {
    Onboarding flow(false, false);
    EXPECT_EQ(flow.counter(), "1 of 3");
    EXPECT_THAT(labels(flow.buttons()), ElementsAre("Continue*"));
    flow.press(flow.buttons()[0]);
    EXPECT_EQ(flow.step(), Onboarding::Step::permissions);
    EXPECT_EQ(flow.counter(), "2 of 3");
    // Missing grants: "Skip for now", secondary and without Return.
    EXPECT_THAT(labels(flow.buttons()), ElementsAre("Back", "Skip for now"));
    EXPECT_FALSE(flow.buttons()[1].returnKey);
    EXPECT_EQ(flow.accessibilityNote(),
              "Applications started before this may need a restart before Nelvo can read their "
              "fields");
    flow.setPermissions(true, true);
    EXPECT_THAT(labels(flow.buttons()), ElementsAre("Back", "Continue*"));
    EXPECT_EQ(flow.accessibilityNote(), std::nullopt);
    // A session that withholds the keys names each missing piece with its step.
    flow.setMissingSteps({"The trigger key: join the group.", "Typing: join the group."});
    EXPECT_EQ(flow.accessibilityNote(),
              "The trigger key: join the group.\nTyping: join the group.");
    flow.setMissingSteps({});
    EXPECT_EQ(flow.press(flow.buttons()[0]), Effect::back);
    EXPECT_EQ(flow.step(), Onboarding::Step::welcome);
    flow.press(flow.buttons()[0]);
    EXPECT_EQ(flow.press(flow.buttons()[1]), Effect::refreshAndNext);
    EXPECT_EQ(flow.step(), Onboarding::Step::tryIt);
    EXPECT_EQ(flow.counter(), "3 of 3");
    EXPECT_THAT(labels(flow.buttons()), ElementsAre("Back", "Finish later"));
    EXPECT_TRUE(flow.buttons()[1].returnKey);
    // One character turns it into "Done"; deleting it keeps "Done".
    flow.typed("H");
    flow.typed("");
    EXPECT_TRUE(flow.heardSomething());
    EXPECT_THAT(labels(flow.buttons()), ElementsAre("Back", "Done*"));
    EXPECT_EQ(flow.press(flow.buttons()[1]), Effect::finish);
    EXPECT_EQ(flow.press(flow.buttons()[0]), Effect::back);
    EXPECT_EQ(flow.step(), Onboarding::Step::permissions);
}

TEST(Onboarding, Texts) {
    Onboarding flow(true, false);
    auto rows = flow.permissionRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Microphone");
    EXPECT_FALSE(rows[0].granted);
    EXPECT_EQ(rows[0].button, "Allow");
    EXPECT_EQ(rows[1].title, "Accessibility");
    EXPECT_EQ(rows[1].detail, "To watch for the key you hold, and to type into other apps.");
    EXPECT_TRUE(rows[1].granted);
    EXPECT_EQ(Onboarding::welcomeLines(false)[1],
              "Dictation that never leaves your computer. No account, no subscription. Nelvo "
              "downloads its speech model once, and nothing else.");
    // Spanish is promised once a multilingual model is there, not before.
    EXPECT_EQ(Onboarding::welcomeLines(true)[3], "English and Spanish, detected automatically.");
    EXPECT_EQ(Onboarding::welcomeLines(false)[3],
              "English now; Spanish once you download a model in Settings → Languages.");
    EXPECT_THAT(Onboarding::tryItLines(HotkeyTrigger::rightOption),
                ElementsAre("Hold Right Alt and say something.",
                            "Keep holding while you speak. Let go when you are done."));
    EXPECT_THAT(Onboarding::tryItLines(HotkeyTrigger::rightControl, false),
                ElementsAre("Run nelvo --toggle (or the shortcut you gave it) and say something.",
                            "Run it again when you are done. Right Ctrl works after the step "
                            "named under Permissions in Settings."));
}

TEST(Onboarding, FnNoticeRule) {
    struct Case {
        HotkeyTrigger trigger;
        int action;
        bool preview;
        std::optional<std::string> first;
    };
    const std::vector<Case> cases{
        {HotkeyTrigger::fn, 0, false, std::nullopt},  // Linux: fn does nothing by itself
        {HotkeyTrigger::fn, 0, true, "Double-tapping fn will also open the emoji picker."},
        {HotkeyTrigger::fn, 1, false, "Double-tapping fn will also change your input source."},
        {HotkeyTrigger::fn, 2, false, "Double-tapping fn will also open the emoji picker."},
        {HotkeyTrigger::fn, 3, false, "Double-tapping fn will also start Apple's own dictation."},
        {HotkeyTrigger::rightOption, 2, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto notice = Onboarding::fnNotice(c.trigger, c.action, c.preview);
        EXPECT_EQ(notice.has_value(), c.first.has_value()) << c.action;
        if (notice && c.first) {
            EXPECT_EQ((*notice)[0], *c.first);
        }
    }
}

TEST(NelvoMark, GlanceBlinkAndStillness) {
    EXPECT_EQ(NelvoMark::glanceOffset(0), 0);
    EXPECT_NEAR(NelvoMark::glanceOffset(6.6 + 0.275), -0.5, 1e-9);  // half-way out: e = 0.5
    EXPECT_EQ(NelvoMark::glanceOffset(6.6 + 1.0), -1);              // held
    EXPECT_NEAR(NelvoMark::glanceOffset(15.4 + 0.55 + 1.3 + 0.275), 0.5, 1e-9);  // coming back
    EXPECT_EQ(NelvoMark::glanceOffset(15.4 + 2.4), 0);

    const double u = 22 / 16.4;
    auto open = NelvoMark::eyes(22, 24 * 1000 + 1, false);
    EXPECT_NEAR(open.eyeWidth, 7.378048780487806 * u, 1e-9);
    EXPECT_NEAR(open.frameWidth, (7.378048780487806 + 15) * u, 1e-9);
    EXPECT_EQ(open.eyeHeight, 22);
    EXPECT_NEAR(open.radius, 7.378048780487806 * u / 2, 1e-9);
    auto shut = NelvoMark::eyes(22, 24 * 1000 + 3.05, false);
    EXPECT_NEAR(shut.eyeHeight, std::max(1.6 * u, 1.4), 1e-9);
    EXPECT_NEAR(shut.radius, 0.8 * u, 1e-9);
    auto glancing = NelvoMark::eyes(22, 24 * 1000 + 7.5, false);
    EXPECT_NEAR(glancing.offset, -3.2 * 0.45 * u, 1e-9);
    // Reduced motion: t is 0, nothing glances or blinks.
    auto still = NelvoMark::eyes(22, 24 * 1000 + 3.05, true);
    EXPECT_EQ(still.eyeHeight, 22);
    EXPECT_EQ(still.offset, 0);
}

TEST(BuildVersion, MissingEntriesAreZero) {
    EXPECT_EQ(buildVersion("1.2.0", "45"), "1.2.0 (45)");
    EXPECT_EQ(buildVersion("", ""), "0 (0)");
    EXPECT_EQ(buildVersion("1.2.0", ""), "1.2.0 (0)");
}

// A downloader that serves a fixed body, or fails, and counts what it was asked.
class FeedDownloader final : public Downloader {
  public:
    std::optional<std::string> fetch(const std::string& url, const std::filesystem::path& file,
                                     const Progress&, std::stop_token) override {
        urls.push_back(url);
        if (failure) return failure;
        AtomicFile::write(file, body);
        return std::nullopt;
    }
    std::string body;
    std::optional<std::string> failure;
    std::vector<std::string> urls;
};

TEST(Updates, OnlyAUserInitiatedCheckRuns) {
    testing::VirtualMainLoop loop;
    auto feed = std::make_shared<FeedDownloader>();
    feed->body = R"({"version": "0.10.0", "notes": "https://example.org/notes/0.10.0",
        "downloads": {"deb": "https://example.org/nelvo_0.10.0_amd64.deb",
                      "tarball": "https://example.org/nelvo-0.10.0.tar.gz"}})";
    Updates updates(loop, "http://127.0.0.1:9/feed.json", "0.9.3", feed);
    EXPECT_TRUE(updates.canCheck());
    CapturedLog log;

    std::optional<Updates::Result> refused;
    updates.check(UpdateGate::CheckKind::background,
                  [&](const Updates::Result& r) { refused = r; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, "Nelvo only checks for updates when you ask it to.");
    updates.check(UpdateGate::CheckKind::informationalProbe, {});
    updates.check(UpdateGate::CheckKind::unknown, {});
    EXPECT_THAT(log.errors(),
                ElementsAre("updates: refused an unrequested check (background)",
                            "updates: refused an unrequested check (informational probe)",
                            "updates: refused an unrequested check (unknown)"));
    EXPECT_TRUE(feed->urls.empty());

    std::optional<Updates::Result> result;
    std::vector<bool> canCheck;
    auto watch = updates.canCheckChanged.connect([&](const bool& v) { canCheck.push_back(v); });
    updates.checkForUpdates([&](const Updates::Result& r) { result = r; });
    EXPECT_FALSE(updates.canCheck());  // while the check runs
    for (int i = 0; i < 100 && !result; ++i) loop.waitForPost(std::chrono::milliseconds(50));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Updates::Result::Kind::available);
    EXPECT_EQ(result->message(),
              "Nelvo 0.10.0 is available: https://example.org/nelvo-0.10.0.tar.gz (release notes: "
              "https://example.org/notes/0.10.0)");
    EXPECT_THAT(feed->urls, ElementsAre("http://127.0.0.1:9/feed.json"));  // nothing appended
    EXPECT_THAT(canCheck, ElementsAre(false, true));
}

TEST(Updates, VersionsAndUnreadableFeeds) {
    EXPECT_TRUE(Updates::isNewer("1.10", "1.9"));
    EXPECT_TRUE(Updates::isNewer("1.0.1", "1.0"));
    EXPECT_FALSE(Updates::isNewer("1.0", "1.0.0"));
    EXPECT_FALSE(Updates::isNewer("0.9.9", "1.0"));

    using Kind = Updates::Result::Kind;
    using Package = Updates::Package;
    const std::string both =
        R"("downloads": {"deb": "https://d/n.deb", "tarball": "https://d/n.tgz"})";
    struct Case {
        std::string feed;
        Package package;
        Kind kind;
        std::string download, notes, error;
    };
    const Case cases[] = {
        {R"({"version": "1.1", "notes": "https://d/notes", )" + both + "}", Package::tarball,
         Kind::available, "https://d/n.tgz", "https://d/notes", ""},
        {R"({"version": "1.1", )" + both + "}", Package::deb, Kind::available, "https://d/n.deb",
         "", ""},
        // Only release notes: they are where the user goes.
        {R"({"version": "1.1", "notes": "https://d/notes"})", Package::deb, Kind::available, "",
         "https://d/notes", ""},
        {R"({"version": "1.0.0", )" + both + "}", Package::tarball, Kind::upToDate, "", "", ""},
        {R"({"version": "0.9", )" + both + "}", Package::tarball, Kind::upToDate, "", "", ""},
        {R"({"version": "1.1"})", Package::tarball, Kind::failed, "", "",
         "the feed names no download for version 1.1"},
        {"<html>not json</html>", Package::tarball, Kind::failed, "", "",
         "the feed is not readable"},
        {R"({"version": 2, )" + both + "}", Package::tarball, Kind::failed, "", "",
         "the feed is not readable"},
        {R"({"version": "next", )" + both + "}", Package::tarball, Kind::failed, "", "",
         "the feed is not readable"},
        {R"(["1.1"])", Package::tarball, Kind::failed, "", "", "the feed is not readable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed);
        const auto result = Updates::readFeed(c.feed, "1.0", c.package);
        EXPECT_EQ(result.kind, c.kind);
        if (result.kind == Kind::available) {
            EXPECT_EQ(result.download, c.download);
            EXPECT_EQ(result.notes, c.notes);
        }
        EXPECT_EQ(result.error, c.error);
    }

    // The check runs the feed through the same reading, and can be asked again afterwards.
    testing::VirtualMainLoop loop;
    auto feed = std::make_shared<FeedDownloader>();
    feed->body = "<html>not json</html>";
    Updates updates(loop, "http://127.0.0.1:9/feed.json", "1.0", feed);
    std::optional<Updates::Result> result;
    updates.checkForUpdates([&](const Updates::Result& r) { result = r; });
    EXPECT_EQ(updates.unavailableReason(), "Checking for updates…");
    for (int i = 0; i < 100 && !result; ++i) loop.waitForPost(std::chrono::milliseconds(50));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message(), "Could not check for updates — the feed is not readable");
    EXPECT_TRUE(updates.canCheck());
    EXPECT_EQ(updates.unavailableReason(), "");

    // Without a feed, no check: the greyed entry says why.
    Updates none(loop, "", "1.0", feed);
    EXPECT_FALSE(none.canCheck());
    EXPECT_EQ(none.unavailableReason(),
              "This build has no update address: set \"updateFeed\" in preferences.json.");
}

// The address: the environment's, else the preference's, else the build's, else the project's.
TEST(Updates, TheFeedAddress) {
    ::unsetenv("NELVO_UPDATE_FEED");
    testing::MemoryPreferenceStore preferences;
    EXPECT_EQ(Updates::feedAddress(preferences, ""), Updates::kDefaultFeed);
    EXPECT_EQ(Updates::feedAddress(preferences, "https://built/feed.json"),
              "https://built/feed.json");
    preferences.set(Updates::kFeedPreference, "");  // an empty preference names nothing
    EXPECT_EQ(Updates::feedAddress(preferences, ""), Updates::kDefaultFeed);
    preferences.set(Updates::kFeedPreference, "https://mirror/feed.json");
    EXPECT_EQ(Updates::feedAddress(preferences, "https://built/feed.json"),
              "https://mirror/feed.json");
    ::setenv("NELVO_UPDATE_FEED", "http://127.0.0.1:8000/feed.json", 1);
    EXPECT_EQ(Updates::feedAddress(preferences, "https://built/feed.json"),
              "http://127.0.0.1:8000/feed.json");
    ::unsetenv("NELVO_UPDATE_FEED");
}

TEST(LaunchAtLogin, WritesAndRemovesTheAutostartEntry) {
    testing::TempDir dir;
    CapturedLog log;
    LaunchAtLogin login(dir / "autostart", "/opt/Nelvo \"x\"/nelvo");
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::notRegistered);
    EXPECT_TRUE(login.set(true));
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::enabled);
    auto entry = AtomicFile::read(dir / "autostart" / "nelvo.desktop");
    ASSERT_TRUE(entry);
    EXPECT_THAT(*entry, ::testing::HasSubstr("Exec=\"/opt/Nelvo \\\"x\\\"/nelvo\"\n"));
    EXPECT_TRUE(login.set(false));
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::notRegistered);
    EXPECT_THAT(log.texts(), ElementsAre("launch at login: on", "launch at login: off"));

    LaunchAtLogin lost(dir / "autostart", "");
    EXPECT_EQ(lost.status(), LaunchAtLogin::Status::notFound);
    EXPECT_FALSE(lost.set(true));
    EXPECT_EQ(LaunchAtLogin::statusText(lost.status()),
              "unavailable — the application could not be found");
    EXPECT_THAT(
        log.errors(),
        ElementsAre("launch at login: register failed — the application could not be found"));
}

}  // namespace
}  // namespace nelvo
