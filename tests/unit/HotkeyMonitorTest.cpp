#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/keys/CommandFallbackTap.h"
#include "core/keys/HotkeyMonitor.h"
#include "core/keys/WatchedKeys.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/VirtualMainLoop.h"
#include "support/Settings.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using Event = KeyboardTap::Event;
using Type = KeyboardTap::EventType;

struct FakeTap final : KeyboardTap {
    bool isTrusted() override {
        return trusted && (!onlyKey || (!toldTriggers.empty() && toldTriggers.back() == *onlyKey));
    }
    bool install(Handler h) override {
        ++installs;
        if (!canInstall) return false;
        handler = std::move(h);
        return true;
    }
    void uninstall() override { handler = nullptr; }
    void reenable() override { ++reenables; }
    void setTrigger(std::uint16_t keyCode) override { toldTriggers.push_back(keyCode); }
    bool trusted = true, canInstall = true;
    int installs = 0, reenables = 0;
    std::vector<std::uint16_t> toldTriggers;
    Handler handler;
    std::optional<std::uint16_t> onlyKey;  // the one trigger this source can see
};

class HotkeyTest : public ::testing::Test {
  protected:
    testing::VirtualMainLoop loop;
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    FakeTap tap;
    HotkeyMonitor monitor{loop, settings, tap};
    testing::CapturedLog log;
    std::vector<std::string> events;

    void SetUp() override {
        monitor.setCallbacks([this] { events.emplace_back("press"); },
                             [this] { events.emplace_back("release"); },
                             [this] { events.emplace_back("escape"); });
    }
    bool send(Type type, std::uint16_t code, std::uint64_t flags = 0) {
        bool drop = tap.handler({type, code, flags});
        loop.runUntilIdle();
        return drop;
    }
};

TEST_F(HotkeyTest, FnPressReleaseAndRepeatedState) {
    settings.setTrigger(HotkeyTrigger::fn);
    monitor.start();
    EXPECT_THAT(log.texts(), ElementsAre("hotkey: armed on fn"));
    send(Type::flagsChanged, 63, 0x800000);
    send(Type::flagsChanged, 63, 0x800000);  // same state: nothing
    send(Type::flagsChanged, 63, 0);
    EXPECT_THAT(events, ElementsAre("press", "release"));
}

TEST_F(HotkeyTest, LeftAndRightOption) {
    settings.setTrigger(HotkeyTrigger::rightOption);
    monitor.start();
    send(Type::flagsChanged, 58, 0x80000);  // left Option: not the trigger
    EXPECT_TRUE(events.empty());
    send(Type::flagsChanged, 61, 0x80000);  // right down
    send(Type::flagsChanged, 58, 0x80000);  // left down too
    send(Type::flagsChanged, 61, 0x80000);  // right up while left is held: flag still set
    EXPECT_THAT(events, ElementsAre("press"));
    send(Type::flagsChanged, 61, 0);
    EXPECT_THAT(events, ElementsAre("press", "release"));
}

TEST_F(HotkeyTest, SuppressionDropsOnlyTheTriggersOwnEvents) {
    settings.setTrigger(HotkeyTrigger::fn);
    settings.setSuppressSystemAction(true);
    monitor.start();
    EXPECT_THAT(log.texts(), ElementsAre("hotkey: armed on fn (suppressing system action)"));
    EXPECT_TRUE(send(Type::flagsChanged, 63, 0x800000));
    EXPECT_TRUE(send(Type::flagsChanged, 63, 0x800000));
    EXPECT_FALSE(send(Type::flagsChanged, 56, 0x20000));
    EXPECT_FALSE(send(Type::keyDown, 53));
    settings.setSuppressSystemAction(false);
    EXPECT_FALSE(send(Type::flagsChanged, 63, 0));
}

TEST_F(HotkeyTest, EscapeAlwaysReportedAndPassed) {
    monitor.start();
    EXPECT_FALSE(send(Type::keyDown, 53));
    EXPECT_FALSE(send(Type::keyDown, 12));
    EXPECT_FALSE(send(Type::keyDown, 53));
    EXPECT_THAT(events, ElementsAre("escape", "escape"));
}

TEST_F(HotkeyTest, AChangedTriggerTakesEffectAtOnce) {
    settings.setTrigger(HotkeyTrigger::fn);
    monitor.start();
    settings.setTrigger(HotkeyTrigger::rightControl);
    send(Type::flagsChanged, 63, 0x800000);
    send(Type::flagsChanged, 62, 0x40000);
    EXPECT_THAT(events, ElementsAre("press"));
}

TEST_F(HotkeyTest, ArmingTrustAndReenabling) {
    monitor.start();
    monitor.start();
    EXPECT_EQ(tap.installs, 1);
    send(Type::tapDisabled, 0);
    EXPECT_EQ(tap.reenables, 1);
    EXPECT_EQ(log.texts().back(), "hotkey: tap re-enabled");
    monitor.stop();
    monitor.stop();
    EXPECT_FALSE(monitor.isArmed());

    tap.trusted = false;
    monitor.start();
    EXPECT_FALSE(monitor.isArmed());
    EXPECT_EQ(log.errors().back(), "hotkey: Accessibility not granted — cannot install event tap");
    tap.trusted = true;
    tap.canInstall = false;
    monitor.start();
    EXPECT_EQ(log.errors().back(), "hotkey: tapCreate failed");
}

TEST(HotkeyMonitor, ArmsOnlyWithSomewhereToReportTheKey) {
    testing::VirtualMainLoop loop;
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    FakeTap tap;
    HotkeyMonitor monitor{loop, settings, tap};
    testing::CapturedLog log;
    monitor.start();
    EXPECT_FALSE(monitor.isArmed());
    EXPECT_EQ(tap.installs, 0);
    EXPECT_THAT(log.errors(), ElementsAre("hotkey: nothing to report the trigger to — not armed"));
    monitor.setCallbacks([] {}, [] {}, [] {});
    monitor.start();
    EXPECT_TRUE(monitor.isArmed());
}

TEST_F(HotkeyTest, TheTapIsToldTheTrigger) {
    settings.setTrigger(HotkeyTrigger::rightOption);
    monitor.start();
    ASSERT_FALSE(tap.toldTriggers.empty());
    EXPECT_EQ(tap.toldTriggers.back(), 61);
    settings.setTrigger(HotkeyTrigger::rightShift);
    EXPECT_EQ(tap.toldTriggers.back(), 60);
}

// Released alone, Alt opens a menu bar and Super the desktop's overview: a tap keeps such a
// trigger company while it is held. The other triggers do nothing alone.
TEST(WatchedKeys, TheTriggersThatActWhenAlone) {
    const std::pair<HotkeyTrigger, bool> cases[] = {
        {HotkeyTrigger::rightOption, true},   {HotkeyTrigger::rightCommand, true},
        {HotkeyTrigger::rightControl, false}, {HotkeyTrigger::rightShift, false},
        {HotkeyTrigger::fn, false},
    };
    for (const auto& [trigger, alone] : cases) {
        SCOPED_TRACE(std::string(label(trigger)));
        EXPECT_EQ(WatchedKeys::actsWhenAlone(keyCode(trigger)), alone);
    }
    EXPECT_FALSE(WatchedKeys::actsWhenAlone(HotkeyMonitor::escapeKeyCode));
}

TEST(CommandFallbackTap, ArmsWithoutTheKeyWhereTheSessionCannotSeeItAndTakesItUpOnceItCan) {
    testing::VirtualMainLoop loop;
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    testing::CapturedLog log;
    FakeTap source;
    source.onlyKey = 61;  // a desktop whose shortcuts tell only Right Alt apart
    CommandFallbackTap tap(&source);
    HotkeyMonitor monitor(loop, settings, tap);
    std::vector<std::string> events;
    monitor.setCallbacks([&] { events.emplace_back("press"); },
                         [&] { events.emplace_back("release"); }, [] {});
    settings.setTrigger(HotkeyTrigger::rightControl);
    monitor.start();
    EXPECT_TRUE(monitor.isArmed());  // ready: `nelvo --toggle` starts dictation
    EXPECT_EQ(source.installs, 0);   // the key it cannot see is not bound to anything else
    EXPECT_THAT(log.texts(), ::testing::Contains(::testing::HasSubstr("cannot see the trigger")));

    settings.setTrigger(HotkeyTrigger::rightOption);
    ASSERT_EQ(source.installs, 1);
    ASSERT_TRUE(source.handler);
    source.handler({Type::flagsChanged, 61, 0x80000});
    source.handler({Type::flagsChanged, 61, 0});
    loop.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("press", "release"));

    monitor.stop();
    EXPECT_FALSE(source.handler);  // the source lets the key go with the tap
}

TEST(CommandFallbackTap, ASessionWithNoTriggerSourceStillArms) {
    testing::VirtualMainLoop loop;
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    CommandFallbackTap tap(nullptr);
    HotkeyMonitor monitor(loop, settings, tap);
    monitor.setCallbacks([] {}, [] {}, [] {});
    monitor.start();
    EXPECT_TRUE(monitor.isArmed());
    settings.setTrigger(HotkeyTrigger::rightShift);  // nothing to tell
    monitor.stop();
}

}  // namespace
}  // namespace nelvo
