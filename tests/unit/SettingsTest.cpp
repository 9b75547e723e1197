#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/MemoryPreferenceStore.h"
#include "support/Settings.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MemoryPreferenceStore;
using Key = Settings::Key;
using Strings = std::vector<std::string>;

std::shared_ptr<MemoryPreferenceStore> storeWith(
    std::map<std::string, PreferenceValue> values = {}) {
    auto store = std::make_shared<MemoryPreferenceStore>();
    store->values = std::move(values);
    return store;
}

TEST(Settings, EmptyStoreLoadsTheDefaults) {
    Settings s(storeWith());
    EXPECT_EQ(s.trigger(), HotkeyTrigger::rightControl);
    EXPECT_EQ(s.hudPlacement(), HUDPlacement::bottomCenter);
    EXPECT_EQ(s.minimumHoldSeconds(), 0.25);
    EXPECT_FALSE(s.hasOnboarded());
    EXPECT_TRUE(s.useSurroundingContext());
    EXPECT_TRUE(s.learnFromEdits());
    EXPECT_EQ(s.appearance(), "system");
    EXPECT_FALSE(s.fastMode());
    EXPECT_TRUE(s.cleanupEnabled());
    EXPECT_EQ(s.locales(), (Strings{"en-US", "es-US"}));
    EXPECT_TRUE(s.formattingEnabled());
    EXPECT_FALSE(s.voiceIsolation());
    EXPECT_FALSE(s.suppressSystemAction());
    EXPECT_EQ(s.preferredInputUID(), std::nullopt);
    EXPECT_EQ(s.preferredInputName(), std::nullopt);
    EXPECT_TRUE(s.soundEnabled());
    EXPECT_FALSE(s.stopBadgeLight());
    EXPECT_FALSE(s.fnNoticePreview());
}

struct LoadCase {
    const char* name;
    const char* key;
    PreferenceValue stored;
    std::function<void(const Settings&)> check;
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoading, FollowsTheLoadingRules) {
    const auto& c = GetParam();
    Settings s(storeWith({{c.key, c.stored}}));
    c.check(s);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SettingsLoading, ::testing::Values(
    LoadCase{"triggerKnown", "trigger", "rightCommand",
             [](const Settings& s) { EXPECT_EQ(s.trigger(), HotkeyTrigger::rightCommand); }},
    LoadCase{"triggerFnKept", "trigger", "fn",
             [](const Settings& s) { EXPECT_EQ(s.trigger(), HotkeyTrigger::fn); }},
    LoadCase{"triggerUnknown", "trigger", "leftPinky",
             [](const Settings& s) { EXPECT_EQ(s.trigger(), HotkeyTrigger::rightControl); }},
    LoadCase{"triggerNotAString", "trigger", true,
             [](const Settings& s) { EXPECT_EQ(s.trigger(), HotkeyTrigger::rightControl); }},
    LoadCase{"placementKnown", "hudPlacement", "atCaret",
             [](const Settings& s) { EXPECT_EQ(s.hudPlacement(), HUDPlacement::atCaret); }},
    LoadCase{"placementUnknown", "hudPlacement", "top",
             [](const Settings& s) { EXPECT_EQ(s.hudPlacement(), HUDPlacement::bottomCenter); }},
    LoadCase{"holdZero", "minimumHoldSeconds", 0.0,
             [](const Settings& s) { EXPECT_EQ(s.minimumHoldSeconds(), 0.25); }},
    LoadCase{"holdNegative", "minimumHoldSeconds", -1.0,
             [](const Settings& s) { EXPECT_EQ(s.minimumHoldSeconds(), 0.25); }},
    LoadCase{"holdText", "minimumHoldSeconds", "0.5",
             [](const Settings& s) { EXPECT_EQ(s.minimumHoldSeconds(), 0.25); }},
    LoadCase{"holdShort", "minimumHoldSeconds", 0.1,
             [](const Settings& s) { EXPECT_EQ(s.minimumHoldSeconds(), 0.1); }},
    LoadCase{"cleanupNo", "cleanupEnabled", "no",
             [](const Settings& s) { EXPECT_TRUE(s.cleanupEnabled()); }},
    LoadCase{"cleanupZero", "cleanupEnabled", 0.0,
             [](const Settings& s) { EXPECT_TRUE(s.cleanupEnabled()); }},
    LoadCase{"cleanupFalse", "cleanupEnabled", false,
             [](const Settings& s) { EXPECT_FALSE(s.cleanupEnabled()); }},
    LoadCase{"fastModeTrue", "fastMode", true,
             [](const Settings& s) { EXPECT_TRUE(s.fastMode()); }},
    LoadCase{"soundOff", "soundEnabled", false,
             [](const Settings& s) { EXPECT_FALSE(s.soundEnabled()); }},
    LoadCase{"onboardedTrue", "hasOnboarded", true,
             [](const Settings& s) { EXPECT_TRUE(s.hasOnboarded()); }},
    LoadCase{"onboardedText", "hasOnboarded", "YES",
             [](const Settings& s) { EXPECT_FALSE(s.hasOnboarded()); }},
    LoadCase{"localesEmpty", "locales", PreferenceValue::Array{},
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"en-US", "es-US"})); }},
    LoadCase{"localesRepeated", "locales", PreferenceValue::Array{"en-US", "en-US"},
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"en-US"})); }},
    LoadCase{"localesTwoEnglish", "locales", PreferenceValue::Array{"en-GB", "es-US", "en-US"},
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"en-GB", "es-US"})); }},
    LoadCase{"localesSpelledLoosely", "locales", PreferenceValue::Array{" es_us ", "EN-us", "en_US"},
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"es-US", "en-US"})); }},
    LoadCase{"localesJunkDropped", "locales", PreferenceValue::Array{"", "-US", "e", "en US", "es-MX"},
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"es-MX"})); }},
    LoadCase{"localesOnlyJunk", "locales", PreferenceValue::Array{" ", "x"},
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"en-US", "es-US"})); }},
    LoadCase{"localesWithNumber", "locales", PreferenceValue::Array{"es-US", 3.0},
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"en-US", "es-US"})); }},
    LoadCase{"localesStored", "locales", PreferenceValue::Array{"es-US"},
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"es-US"})); }},
    LoadCase{"localesNotArray", "locales", "en-US",
             [](const Settings& s) { EXPECT_EQ(s.locales(), (Strings{"en-US", "es-US"})); }},
    LoadCase{"appearanceAnyString", "appearance", "sepia",
             [](const Settings& s) { EXPECT_EQ(s.appearance(), "sepia"); }},
    LoadCase{"appearanceNotString", "appearance", 1.0,
             [](const Settings& s) { EXPECT_EQ(s.appearance(), "system"); }},
    LoadCase{"fnNoticePreview", "fnNoticePreview", true,
             [](const Settings& s) { EXPECT_TRUE(s.fnNoticePreview()); }}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(Settings, UnknownTriggerStaysInTheStoreUntilAssigned) {
    auto store = storeWith({{"trigger", "leftPinky"}});
    Settings s(store);
    EXPECT_EQ(store->values.at("trigger"), PreferenceValue("leftPinky"));
    s.setTrigger(HotkeyTrigger::rightShift);
    EXPECT_EQ(store->values.at("trigger"), PreferenceValue("rightShift"));
}

TEST(Settings, LoadingWritesThePinnedMicrophoneBack) {
    auto store = storeWith({{"preferredInputUID", "usb-mic"}, {"preferredInputName", 4.0}});
    Settings s(store);
    EXPECT_EQ(s.preferredInputUID(), "usb-mic");
    EXPECT_EQ(s.preferredInputName(), std::nullopt);
    EXPECT_THAT(store->writes, ElementsAre("preferredInputUID"));
    EXPECT_THAT(store->removals, ElementsAre("preferredInputName"));
    EXPECT_FALSE(store->values.contains("preferredInputName"));
}

TEST(Settings, AssignmentNotifiesOnlyOnARealChangeButAlwaysWrites) {
    auto store = storeWith();
    Settings s(store);
    store->writes.clear();
    std::vector<Key> changes;
    auto connection = s.changed.connect([&](Key k) { changes.push_back(k); });

    s.setSoundEnabled(true);  // the current value
    s.setSoundEnabled(false);
    s.setLocales({"en-US", "es-US"});
    s.setLocales({"es-US"});
    s.setMinimumHoldSeconds(-3);  // stored as given; the check is made only when loading

    EXPECT_THAT(changes, ElementsAre(Key::soundEnabled, Key::locales, Key::minimumHoldSeconds));
    EXPECT_THAT(store->writes, ElementsAre("soundEnabled", "soundEnabled", "locales", "locales",
                                           "minimumHoldSeconds"));
    EXPECT_EQ(s.minimumHoldSeconds(), -3);
}

TEST(Settings, WritesEachTypeInItsEncoding) {
    auto store = storeWith();
    Settings s(store);
    s.setTrigger(HotkeyTrigger::rightOption);
    s.setHudPlacement(HUDPlacement::bottomRight);
    s.setMinimumHoldSeconds(0.4);
    s.setHasOnboarded(true);
    s.setAppearance("dark");
    s.setLocales({"es-US", "en-US"});
    s.setPreferredInputUID("alsa_input.usb");
    EXPECT_EQ(store->values.at("trigger"), PreferenceValue("rightOption"));
    EXPECT_EQ(store->values.at("hudPlacement"), PreferenceValue("bottomRight"));
    EXPECT_EQ(store->values.at("minimumHoldSeconds"), PreferenceValue(0.4));
    EXPECT_EQ(store->values.at("hasOnboarded"), PreferenceValue(true));
    EXPECT_EQ(store->values.at("appearance"), PreferenceValue("dark"));
    EXPECT_EQ(store->values.at("locales"),
              PreferenceValue(PreferenceValue::Array{"es-US", "en-US"}));
    EXPECT_EQ(store->values.at("preferredInputUID"), PreferenceValue("alsa_input.usb"));
}

TEST(Settings, AssigningNoMicrophoneRemovesTheKey) {
    auto store = storeWith({{"preferredInputUID", "usb-mic"}});
    Settings s(store);
    std::vector<Key> changes;
    auto connection = s.changed.connect([&](Key k) { changes.push_back(k); });
    s.setPreferredInputUID(std::nullopt);
    EXPECT_FALSE(store->values.contains("preferredInputUID"));
    EXPECT_THAT(changes, ElementsAre(Key::preferredInputUID));
}

TEST(Settings, ObserverThatDisconnectsIsNoLongerCalled) {
    Settings s(storeWith());
    int calls = 0;
    auto connection = s.changed.connect([&](Key) { ++calls; });
    s.setFastMode(true);
    connection.disconnect();
    s.setFastMode(false);
    EXPECT_EQ(calls, 1);
}

TEST(HotkeyTrigger, RawValuesAndLinuxLabels) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto t : allHotkeyTriggers) rows.emplace_back(rawValue(t), label(t));
    EXPECT_THAT(rows,
                ElementsAre(std::pair<std::string, std::string>{"fn", "fn"},
                            std::pair<std::string, std::string>{"rightOption", "Right Alt"},
                            std::pair<std::string, std::string>{"rightCommand", "Right Super"},
                            std::pair<std::string, std::string>{"rightControl", "Right Ctrl"},
                            std::pair<std::string, std::string>{"rightShift", "Right Shift"}));
    EXPECT_EQ(hotkeyTriggerFromRaw("RightOption"), std::nullopt);  // raw values are exact
}

TEST(HUDPlacement, RawValuesAndTitles) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto p : allHUDPlacements) rows.emplace_back(rawValue(p), title(p));
    EXPECT_THAT(rows,
                ElementsAre(std::pair<std::string, std::string>{"bottomCenter", "Bottom center"},
                            std::pair<std::string, std::string>{"atCaret", "At the caret"},
                            std::pair<std::string, std::string>{"bottomRight", "Bottom right"}));
    EXPECT_EQ(description(HUDPlacement::atCaret),
              "Follows the cursor, so your eye never leaves the field.");
}

}  // namespace
}  // namespace nelvo
