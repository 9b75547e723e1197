#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <tuple>
#include <vector>

#include "platform/evdev/KeyEvents.h"
#include "platform/evdev/LayoutKeys.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using Event = KeyboardTap::Event;
using Type = KeyboardTap::EventType;
using Stroke = LayoutKeys::Stroke;

// MARK: Key events to triples

struct KeyCase {
    unsigned linux;
    std::uint16_t hotkey;
    std::uint64_t flag;
};

TEST(KeyTriples, EachKeyGivesTheSameCodeAndFlagAsTheX11Tap) {
    // X11 sees these keys as Linux code + 8; both taps must hand the hotkey logic the same triple.
    const KeyCase cases[] = {
        {KEY_RIGHTALT, 61, 0x80000},   {KEY_LEFTALT, 58, 0x80000},   {KEY_RIGHTMETA, 54, 0x100000},
        {KEY_LEFTMETA, 55, 0x100000},  {KEY_RIGHTCTRL, 62, 0x40000}, {KEY_LEFTCTRL, 59, 0x40000},
        {KEY_RIGHTSHIFT, 60, 0x20000}, {KEY_LEFTSHIFT, 56, 0x20000}, {KEY_FN, 63, 0x800000},
    };
    for (const auto& c : cases) {
        KeyTriples triples;
        auto down = triples.key(0, c.linux, 1);
        ASSERT_TRUE(down) << c.linux;
        EXPECT_EQ(down->type, Type::flagsChanged) << c.linux;
        EXPECT_EQ(down->keyCode, c.hotkey) << c.linux;
        EXPECT_EQ(down->flags, c.flag) << c.linux;
        EXPECT_TRUE(triples.modifierDown());
        auto up = triples.key(0, c.linux, 0);
        ASSERT_TRUE(up) << c.linux;
        EXPECT_EQ(up->type, Type::flagsChanged);
        EXPECT_EQ(up->keyCode, c.hotkey);
        EXPECT_EQ(up->flags, 0u);
        EXPECT_FALSE(triples.modifierDown());
    }
}

TEST(KeyTriples, EscapeIsAKeyDownWithTheHeldFlagsAndOtherKeysAreIgnored) {
    KeyTriples triples;
    ASSERT_TRUE(triples.key(0, KEY_RIGHTCTRL, 1));
    auto escape = triples.key(0, KEY_ESC, 1);
    ASSERT_TRUE(escape);
    EXPECT_EQ(escape->type, Type::keyDown);
    EXPECT_EQ(escape->keyCode, 53);
    EXPECT_EQ(escape->flags, 0x40000u);
    EXPECT_FALSE(triples.key(0, KEY_ESC, 0));  // only key-downs of other keys
    EXPECT_FALSE(triples.key(0, KEY_ESC, 2));
    EXPECT_FALSE(triples.key(0, KEY_A, 1));
    EXPECT_FALSE(triples.key(0, KEY_CAPSLOCK, 1));
}

TEST(KeyTriples, RepeatsAndRepeatedStatesChangeNothing) {
    KeyTriples triples;
    ASSERT_TRUE(triples.key(0, KEY_RIGHTALT, 1));
    EXPECT_FALSE(triples.key(0, KEY_RIGHTALT, 2));
    EXPECT_FALSE(triples.key(0, KEY_RIGHTALT, 1));
    ASSERT_TRUE(triples.key(0, KEY_RIGHTALT, 0));
    EXPECT_FALSE(triples.key(0, KEY_RIGHTALT, 0));
}

TEST(KeyTriples, FlagsAreThoseHeldOnEveryKeyboard) {
    KeyTriples triples;
    ASSERT_TRUE(triples.key(1, KEY_LEFTSHIFT, 1));
    auto alt = triples.key(2, KEY_RIGHTALT, 1);
    ASSERT_TRUE(alt);
    EXPECT_EQ(alt->flags, 0x80000u | 0x20000u);
    auto shiftUp = triples.key(1, KEY_LEFTSHIFT, 0);
    ASSERT_TRUE(shiftUp);
    EXPECT_EQ(shiftUp->flags, 0x80000u);
}

TEST(KeyTriples, AKeyboardThatGoesAwayReleasesWhatWasHeldOnIt) {
    KeyTriples triples;
    ASSERT_TRUE(triples.key(1, KEY_RIGHTALT, 1));
    ASSERT_TRUE(triples.key(2, KEY_LEFTCTRL, 1));
    auto events = triples.removed(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Type::flagsChanged);
    EXPECT_EQ(events[0].keyCode, 61);
    EXPECT_EQ(events[0].flags, 0x40000u);
    EXPECT_TRUE(triples.removed(1).empty());
    // Plugged in again, the same key goes down anew.
    EXPECT_TRUE(triples.key(1, KEY_RIGHTALT, 1));
}

// MARK: Layouts

struct StrokeCase {
    char32_t character;
    std::optional<Stroke> stroke;
};

void expectStrokes(const XkbNames& names, std::initializer_list<StrokeCase> cases) {
    auto keys = LayoutKeys::load(names);
    ASSERT_TRUE(keys) << names.layout;
    for (const auto& c : cases) {
        EXPECT_EQ(keys->strokeFor(c.character), c.stroke)
            << names.layout << "+" << names.variant << " U+" << std::hex
            << static_cast<unsigned>(c.character);
    }
}

TEST(LayoutKeys, UnitedStates) {
    expectStrokes({"us", ""}, {
                                  {U'a', Stroke{KEY_A, {}}},
                                  {U'A', Stroke{KEY_A, {KEY_LEFTSHIFT}}},
                                  {U'z', Stroke{KEY_Z, {}}},
                                  {U'1', Stroke{KEY_1, {}}},
                                  {U'@', Stroke{KEY_2, {KEY_LEFTSHIFT}}},
                                  {U'-', Stroke{KEY_MINUS, {}}},
                                  {U'/', Stroke{KEY_SLASH, {}}},
                                  {U' ', Stroke{KEY_SPACE, {}}},
                                  {U'\n', Stroke{KEY_ENTER, {}}},
                                  {U'\t', Stroke{KEY_TAB, {}}},
                                  {U'é', std::nullopt},
                                  {U'€', std::nullopt},
                                  {U'\r', std::nullopt},
                              });
}

TEST(LayoutKeys, GermanWithItsThirdLevelAndDeadKeys) {
    expectStrokes({"de", ""}, {
                                  {U'z', Stroke{KEY_Y, {}}},
                                  {U'y', Stroke{KEY_Z, {}}},
                                  {U'ö', Stroke{KEY_SEMICOLON, {}}},
                                  {U'Ä', Stroke{KEY_APOSTROPHE, {KEY_LEFTSHIFT}}},
                                  {U'ß', Stroke{KEY_MINUS, {}}},
                                  {U'"', Stroke{KEY_2, {KEY_LEFTSHIFT}}},
                                  {U'@', Stroke{KEY_Q, {KEY_RIGHTALT}}},
                                  {U'€', Stroke{KEY_E, {KEY_RIGHTALT}}},
                                  {U'<', Stroke{KEY_102ND, {}}},
                                  {U'^', std::nullopt},  // a dead key
                                  {U'é', std::nullopt},  // only through the dead key
                              });
    expectStrokes({"de", "nodeadkeys"}, {{U'^', Stroke{KEY_GRAVE, {}}}});
    // The key the third level's strokes hold, as Nelvo's own AltGr is told from a person's.
    EXPECT_EQ(LayoutKeys::load({"de", ""})->thirdLevelKey(),
              std::optional<std::uint16_t>(KEY_RIGHTALT));
}

TEST(LayoutKeys, TheSilentKeyTypesNothingOnItsLayout) {
    for (const XkbNames& names : {XkbNames{"us", ""}, XkbNames{"de", ""}, XkbNames{"fr", ""}}) {
        auto keys = LayoutKeys::load(names);
        ASSERT_TRUE(keys);
        const auto silent = keys->silentKey();
        ASSERT_TRUE(silent) << names.layout;
        for (std::uint16_t modifier : {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL,
                                       KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTMETA, KEY_RIGHTMETA})
            EXPECT_NE(*silent, modifier) << names.layout;
        // No character of the layout, at any level, is typed with it.
        for (char32_t c = 0x20; c < 0x3000; ++c) {
            auto stroke = keys->strokeFor(c);
            EXPECT_FALSE(stroke && stroke->key == *silent)
                << names.layout << " U+" << std::hex << std::uint32_t(c);
        }
    }
}

TEST(LayoutKeys, AnUnknownLayoutIsNone) {
    EXPECT_FALSE(LayoutKeys::load({"no-such-layout", ""}));
}

TEST(ActiveLayoutKeys, TheActiveLayoutsKeysElseTheFirstLayouts) {
    std::optional<XkbNames> active;
    ActiveLayoutKeys keys(*LayoutKeys::load({"de", ""}), [&active] { return active; });
    const std::pair<std::optional<XkbNames>, Stroke> cases[] = {
        {std::nullopt, Stroke{KEY_Z, {}}},  // the desktop has not said
        {XkbNames{"us", ""}, Stroke{KEY_Y, {}}},
        {XkbNames{"de", ""}, Stroke{KEY_Z, {}}},
        {XkbNames{"no-such-layout", ""}, Stroke{KEY_Z, {}}},
    };
    for (const auto& [layout, stroke] : cases) {
        active = layout;
        EXPECT_EQ(keys.keys().strokeFor(U'y'), stroke) << (layout ? layout->layout : "none");
    }
}

// MARK: The session's layout

TEST(XkbNames, EnvironmentComesFirstAndTheFirstOfSeveralLayoutsCounts) {
    auto names = XkbNames::fromSession([](const char* name) -> const char* {
        if (std::string(name) == "XKB_DEFAULT_LAYOUT") return "fr,us";
        if (std::string(name) == "XKB_DEFAULT_VARIANT") return "bepo,";
        return nullptr;
    });
    EXPECT_EQ(names, (XkbNames{"fr", "bepo"}));
}

TEST(XkbNames, GnomeSources) {
    EXPECT_EQ(XkbNames::fromGnomeSources("[('xkb', 'de+nodeadkeys'), ('xkb', 'us')]"),
              (XkbNames{"de", "nodeadkeys"}));
    EXPECT_EQ(XkbNames::fromGnomeSources("[('ibus', 'anthy'), ('xkb', 'gb')]"),
              (XkbNames{"gb", ""}));
    EXPECT_FALSE(XkbNames::fromGnomeSources("@a(ss) []"));
}

TEST(XkbNames, EveryLayoutOfAListWithItsVariant) {
    using List = std::vector<XkbNames>;
    const std::tuple<const char*, const char*, List> cases[] = {
        {"de,us", "nodeadkeys,", List{{"de", "nodeadkeys"}, {"us", ""}}},
        {"fr,us,ru", "bepo", List{{"fr", "bepo"}, {"us", ""}, {"ru", ""}}},
        {"us", "", List{{"us", ""}}},
        {"", "", List{}},
        {",us", "", List{}},
    };
    for (const auto& [layouts, variants, want] : cases) {
        EXPECT_EQ(XkbNames::listOf(layouts, variants), want) << layouts << " / " << variants;
    }
    EXPECT_EQ(XkbNames::allFromKxkbrc("[Layout]\nLayoutList=ch,de\nUse=true\nVariantList=fr,\n"),
              (List{{"ch", "fr"}, {"de", ""}}));
    EXPECT_EQ(XkbNames::allFromKxkbrc("[Layout]\nUse=false\n"), List{});
}

// GNOME's settings as GNOME Shell writes them when the user switches input sources (in memory).
TEST(XkbNames, GnomeSettingsGiveTheSourceSwitchedTo) {
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettings* settings = g_settings_new("org.gnome.desktop.input-sources");
    auto set = [settings](const char* key, const char* value) {
        g_settings_set_value(settings, key,
                             g_variant_parse(nullptr, value, nullptr, nullptr, nullptr));
    };
    set("sources", "[('xkb', 'us'), ('xkb', 'ru')]");
    set("mru-sources", "@a(ss) []");
    EXPECT_EQ(XkbNames::fromGnomeSettings(), (XkbNames{"us", ""}));  // never switched yet
    set("mru-sources", "[('xkb', 'ru'), ('xkb', 'us')]");
    EXPECT_EQ(XkbNames::fromGnomeSettings(), (XkbNames{"ru", ""}));
    set("mru-sources", "[('ibus', 'anthy'), ('xkb', 'de+nodeadkeys')]");
    EXPECT_EQ(XkbNames::fromGnomeSettings(), (XkbNames{"de", "nodeadkeys"}));
    g_object_unref(settings);
}

TEST(XkbNames, KdeLayoutList) {
    EXPECT_EQ(XkbNames::fromKxkbrc("[Layout]\nDisplayNames=,\nLayoutList=ch,de\nUse=true\n"
                                   "VariantList=fr,\n"),
              (XkbNames{"ch", "fr"}));
    EXPECT_FALSE(XkbNames::fromKxkbrc("[Layout]\nUse=false\n"));
    EXPECT_FALSE(XkbNames::fromKxkbrc("[Other]\nLayoutList=de\n"));
}

}  // namespace
}  // namespace nelvo
