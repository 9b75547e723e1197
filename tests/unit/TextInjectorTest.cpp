#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/delivery/TextInjector.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/FakeClipboard.h"
#include "fakes/VirtualMainLoop.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = FocusSnapshot::Preceding::Kind;
using Item = ClipboardContents::Item;
using testing::FakeClipboard;

struct FakeKeys final : KeySynthesizer {
    bool typeChunk(const std::u16string& units) override {
        chunks.push_back(units);
        return typeWorks;
    }
    bool canType(const std::u16string& units) override {
        return units.find_first_of(offLayout) == std::u16string::npos;
    }
    bool pasteShortcut(PasteKeys k) override {
        ++pastes;
        pasteKeys.push_back(k);
        return canPaste;
    }
    void pause(Duration d) override { pauses.push_back(d); }
    bool keyboardHeldElsewhere() override { return held; }
    std::vector<std::u16string> chunks;
    std::vector<Duration> pauses;
    std::vector<PasteKeys> pasteKeys;
    int pastes = 0;
    bool typeWorks = true, canPaste = true;
    bool held = false;         // another client holds the keyboard
    std::u16string offLayout;  // characters this keyboard has no key for
};

struct CountingFocus final : FocusReading {
    Task<FocusSnapshot> current() override {
        ++reads;
        co_return snapshot;
    }
    FocusSnapshot snapshot = [] {
        FocusSnapshot s;
        s.bundleID = "org.gnome.TextEditor";
        s.preceding = {Kind::character, "x"};
        s.isConfirmed = true;
        return s;
    }();
    int reads = 0;
};

class InjectorTest : public ::testing::Test {
  protected:
    testing::VirtualMainLoop loop;
    CountingFocus focus;
    FakeKeys keys;
    FakeClipboard clipboard;
    TextInjector injector{loop, focus, keys, clipboard};
    testing::CapturedLog log;

    DeliveryOutcome inject(std::string text, bool atomic = false, bool keep = false) {
        std::optional<DeliveryOutcome> out;
        auto body = [](TextInjector& i, std::string t, bool a, bool k,
                       std::optional<DeliveryOutcome>& o) -> Task<> {
            o = co_await i.inject(std::move(t), a, k);
        };
        spawn(loop, body(injector, std::move(text), atomic, keep, out));
        loop.runUntilIdle();
        return *out;
    }
    std::u16string typed() const {
        std::u16string all;
        for (const auto& c : keys.chunks) all += c;
        return all;
    }
    FocusSnapshot at(Kind kind, std::string c = {}) {
        auto s = focus.snapshot;
        s.preceding = {kind, std::move(c)};
        return s;
    }
};

TEST_F(InjectorTest, SpacingRule) {
    struct Case {
        std::string text;
        FocusSnapshot::Preceding before;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"hello", {Kind::character, "a"}, " hello"},
        {"hello", {Kind::character, "."}, " hello"},
        {"hello", {Kind::character, " "}, "hello"},
        {"hello", {Kind::character, "\n"}, "hello"},
        {"hello", {Kind::character, "("}, "hello"},
        {"hello", {Kind::character, "\u201C"}, "hello"},
        {"hello", {Kind::fieldStart, ""}, "hello"},
        {", then", {Kind::character, "a"}, ", then"},
        {") done", {Kind::character, "a"}, ") done"},
        {"% more", {Kind::character, "5"}, "% more"},
        {"\u2019s", {Kind::character, "t"}, "\u2019s"},
        {"", {Kind::character, "a"}, ""},
        {"hello", {Kind::unknown, ""}, "hello"},  // nothing delivered yet
    };
    for (const auto& c : cases) {
        auto snapshot = focus.snapshot;
        snapshot.preceding = c.before;
        EXPECT_EQ(injector.spaced(c.text, snapshot), c.expected)
            << c.text << " after " << c.before.character;
    }
}

TEST_F(InjectorTest, UnknownPrecedingFollowsTheLastDeliveryInTheSameAppForFiveMinutes) {
    inject("First sentence.");
    auto unknown = at(Kind::unknown);
    EXPECT_EQ(injector.spaced("Next", unknown), " Next");
    auto other = unknown;
    other.bundleID = "org.mozilla.firefox";
    EXPECT_EQ(injector.spaced("Next", other), "Next");
    loop.advance(seconds(300));
    EXPECT_EQ(injector.spaced("Next", unknown), "Next");
}

TEST_F(InjectorTest, TypingChunks) {
    EXPECT_EQ(TextInjector::chunkEnds(u"abcd efgh ijkl mnop qrst"),
              (std::vector<std::size_t>{15, 24}));
    EXPECT_EQ(TextInjector::chunkEnds(std::u16string(40, u'x')),
              (std::vector<std::size_t>{16, 32, 40}));
    EXPECT_EQ(TextInjector::chunkEnds(u" bcdefghijklmnopqrst"),
              (std::vector<std::size_t>{16, 20}));  // space at the start only
    // An emoji across the 16-unit boundary goes whole into the next chunk.
    EXPECT_EQ(TextInjector::chunkEnds(std::u16string(15, u'x') + u"😀" + u"yyyy"),
              (std::vector<std::size_t>{15, 21}));
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    EXPECT_EQ(inject("abcd efgh ijkl mnop qrst"), DeliveryOutcome::delivered("keystroke"));
    EXPECT_THAT(keys.chunks, ElementsAre(u"abcd efgh ijkl ", u"mnop qrst"));
    EXPECT_THAT(keys.pauses, ElementsAre(std::chrono::microseconds(3500)));
}

TEST_F(InjectorTest, ShortTextIsTypedLongOrMultiLineTextIsPasted) {
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    EXPECT_EQ(inject(std::string(80, 'a')), DeliveryOutcome::delivered("keystroke"));
    EXPECT_EQ(keys.pastes, 0);
    EXPECT_EQ(inject(std::string(81, 'a')), DeliveryOutcome::delivered("clipboard"));
    EXPECT_EQ(inject("one\ntwo"), DeliveryOutcome::delivered("clipboard"));
    EXPECT_EQ(keys.pastes, 2);
    // Characters outside the basic plane count two units each.
    keys.chunks.clear();
    EXPECT_EQ(inject(std::string(39, 'a') + "😀" + "b"),
              DeliveryOutcome::delivered("keystroke"));  // 42 units
}

TEST_F(InjectorTest, TheClipboardComesBackOnlyOnceTheTargetHasTakenThePaste) {
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    std::vector<Item> before{{{{"text/plain", "old"}, {"text/html", "<b>old</b>"}}}};
    clipboard.held = before;
    EXPECT_EQ(inject(std::string(100, 'a')), DeliveryOutcome::delivered("clipboard"));
    EXPECT_EQ(clipboard.held->front().types.front().second, std::string(100, 'a'));
    // A target slow to ask (its main loop busy for a second) still gets the dictation.
    loop.advance(seconds(1));
    EXPECT_EQ(clipboard.writes, 0);
    clipboard.request();
    loop.advance(TextInjector::kAfterTaken / 2);
    clipboard.request();  // a second type asked for: the restore waits for it too
    loop.advance(TextInjector::kAfterTaken - seconds(0.001));
    EXPECT_EQ(clipboard.writes, 0);
    loop.advance(seconds(0.001));
    EXPECT_EQ(clipboard.held, before);

    // A target that never asks: the previous content comes back after a while all the same.
    EXPECT_EQ(inject(std::string(100, 'b')), DeliveryOutcome::delivered("clipboard"));
    loop.advance(TextInjector::kUntaken - seconds(0.001));
    EXPECT_EQ(clipboard.writes, 1);
    loop.advance(seconds(0.001));
    EXPECT_EQ(clipboard.held, before);

    // Two pastes in a row: the user's content, not the first dictation, comes back.
    EXPECT_EQ(inject(std::string(100, 'c')), DeliveryOutcome::delivered("clipboard"));
    EXPECT_EQ(inject(std::string(100, 'd')), DeliveryOutcome::delivered("clipboard"));
    clipboard.request();
    loop.advance(seconds(1));
    EXPECT_EQ(clipboard.held, before);

    // Another application copied something meanwhile: it keeps the clipboard.
    const int writes = clipboard.writes;
    EXPECT_EQ(inject(std::string(100, 'e')), DeliveryOutcome::delivered("clipboard"));
    clipboard.owned = false;
    clipboard.request();
    loop.advance(seconds(3));
    EXPECT_EQ(clipboard.writes, writes);
}

// "Copy Last Dictation", the pill's "copy details" or a text left on the clipboard for want of a
// field, made while a paste's restore still waits: that copy is newer than what the paste saved,
// and stays whenever the restore would have come.
TEST_F(InjectorTest, ACopyOfNelvosOwnAfterAPasteCancelsItsRestore) {
    using Selection = ClipboardContents::Selection;
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    Pasteboard& copies = clipboard;  // the menu's and the pill's way to the same clipboard
    const std::vector<Item> before{{{{"text/plain", "old"}, {"text/html", "<b>old</b>"}}}};
    struct Case {
        const char* name;
        bool targetAsks;
        Duration copyAfter;  // from the paste
    };
    const Case cases[] = {
        {"before the target asks", false, seconds(0.2)},
        {"while the target takes the text", true, TextInjector::kAfterTaken / 2},
        {"the moment before a target that never asks would get it back", false,
         TextInjector::kUntaken - seconds(0.001)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.held = before;
        const int restores = clipboard.writes;
        ASSERT_EQ(inject(std::string(100, 'a')), DeliveryOutcome::delivered("clipboard"));
        if (c.targetAsks) clipboard.request();
        loop.advance(c.copyAfter);
        copies.setText("copied by Nelvo");
        loop.advance(seconds(5));
        EXPECT_EQ(clipboard.text(), std::string("copied by Nelvo"));
        EXPECT_EQ(clipboard.writes, restores);
    }

    // A copy between two pastes: the second paste puts back the copy, not what the first saved.
    clipboard.held = before;
    ASSERT_EQ(inject(std::string(100, 'b')), DeliveryOutcome::delivered("clipboard"));
    copies.setText("copied between");
    ASSERT_EQ(inject(std::string(100, 'c')), DeliveryOutcome::delivered("clipboard"));
    EXPECT_EQ(clipboard.text(), std::string(100, 'c'));
    clipboard.request();
    loop.advance(seconds(3));
    EXPECT_EQ(clipboard.text(), std::string("copied between"));

    // A copy to the clipboard leaves a restore of the primary selection (xterm's paste) waiting.
    const std::vector<Item> selected{{{{"UTF8_STRING", "selected words"}}}};
    clipboard.primary = selected;
    focus.snapshot.terminal = PasteKeys::shiftInsert;
    ASSERT_EQ(inject("first line\nsecond line"), DeliveryOutcome::delivered("clipboard"));
    copies.setText("copied meanwhile");
    clipboard.request(Selection::primary);
    loop.advance(seconds(3));
    EXPECT_EQ(clipboard.primary, selected);
    EXPECT_EQ(clipboard.text(), std::string("copied meanwhile"));
}

TEST_F(InjectorTest, Terminals) {
    using Selection = ClipboardContents::Selection;
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    focus.snapshot.terminal = PasteKeys::controlShiftV;
    EXPECT_EQ(inject("ls -l"), DeliveryOutcome::delivered("keystroke"));  // typed as keys
    EXPECT_EQ(inject(std::string(100, 'a')), DeliveryOutcome::delivered("clipboard"));
    EXPECT_THAT(keys.pasteKeys, ElementsAre(PasteKeys::controlShiftV));

    // xterm pastes the primary selection with Shift-Insert; the primary selection comes back.
    std::vector<Item> selected{{{{"UTF8_STRING", "selected words"}}}};
    clipboard.primary = selected;
    clipboard.held = std::vector<Item>{{{{"text/plain", "clip"}}}};
    focus.snapshot.terminal = PasteKeys::shiftInsert;
    EXPECT_EQ(inject("first line\nsecond line"), DeliveryOutcome::delivered("clipboard"));
    EXPECT_EQ(keys.pasteKeys.back(), PasteKeys::shiftInsert);
    EXPECT_EQ(clipboard.primary->front().types.front().second, "first line\nsecond line");
    clipboard.request(Selection::primary);
    loop.advance(seconds(1));
    EXPECT_EQ(clipboard.primary, selected);
    EXPECT_EQ(clipboard.held->front().types.front().second, "clip");  // untouched

    // A line break is never typed into a terminal: it would run a command.
    keys.canPaste = false;
    keys.chunks.clear();
    EXPECT_EQ(inject("rm -rf build\nmake"), DeliveryOutcome::notDelivered());
    EXPECT_THAT(keys.chunks, IsEmpty());
    focus.snapshot.terminal.reset();
    EXPECT_EQ(inject("one\ntwo"), DeliveryOutcome::delivered("keystroke-fallback"));
}

TEST_F(InjectorTest, AtomicAndKeepOnClipboard) {
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    clipboard.held = std::vector<Item>{{{{"text/plain", "old"}}}};
    EXPECT_EQ(inject("short", true, true), DeliveryOutcome::delivered("clipboard"));
    loop.advance(seconds(1));
    EXPECT_EQ(clipboard.held->front().types.front().second, "short");  // kept
    EXPECT_EQ(inject("typed", false, true), DeliveryOutcome::delivered("keystroke"));
    focus.snapshot.isConfirmed = false;
    clipboard.held = std::vector<Item>{{{{"text/plain", "old"}}}};
    EXPECT_EQ(inject(std::string(90, 'z')), DeliveryOutcome::delivered("clipboard"));
    loop.advance(seconds(1));
    EXPECT_EQ(clipboard.writes, 0);  // unconfirmed target: the text stays to paste by hand
}

TEST_F(InjectorTest, ATextWithCharactersOffTheLayoutIsPastedWholeNeverTypedInPart) {
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    keys.offLayout = u"é你";
    EXPECT_EQ(inject("a long enough sentence for two chunks, café"),
              DeliveryOutcome::delivered("clipboard"));
    EXPECT_THAT(keys.chunks, IsEmpty());
    EXPECT_EQ(keys.pastes, 1);
    // Long text whose paste fails falls back to typing only when every character can be typed.
    keys.canPaste = false;
    EXPECT_EQ(inject(std::string(90, 'q') + "你"), DeliveryOutcome::notDelivered());
    EXPECT_THAT(keys.chunks, IsEmpty());
    EXPECT_EQ(inject("plain"), DeliveryOutcome::delivered("keystroke"));
}

TEST_F(InjectorTest, APasteWhoseTextNeverReachedTheClipboardPastesNothing) {
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    clipboard.held = std::vector<Item>{{{{"text/plain", "the user's own copy"}}}};
    clipboard.refusesWrites = true;
    // Long text: typed instead, never the user's own copy pasted in its place.
    EXPECT_EQ(inject(std::string(100, 'q')), DeliveryOutcome::delivered("keystroke-fallback"));
    EXPECT_EQ(keys.pastes, 0);
    EXPECT_THAT(log.texts(), ::testing::Contains("inject: the text did not reach the clipboard — "
                                                 "not pasting"));
}

TEST_F(InjectorTest, NothingIsTypedOrPastedWhileAnotherClientHoldsTheKeyboard) {
    focus.snapshot.preceding = {Kind::fieldStart, ""};
    struct Case {
        const char* what;
        std::string text;
        std::optional<Duration> letGoAfter;  // none: held throughout
        DeliveryOutcome expected;
    };
    const std::vector<Case> cases{
        {"a menu closed in time: typed", "hello", seconds(0.6),
         DeliveryOutcome::delivered("keystroke")},
        {"closed in time: pasted", std::string(100, 'q'), seconds(1.9),
         DeliveryOutcome::delivered("clipboard")},
        {"held throughout", "hello", std::nullopt,
         DeliveryOutcome::clipboardOnly(
             "Another window holds the keyboard, so it is on the clipboard for you to paste")},
    };
    for (const auto& c : cases) {
        keys.chunks.clear();
        keys.pastes = 0;
        focus.reads = 0;
        keys.held = true;
        std::optional<DeliveryOutcome> out;
        auto body = [](TextInjector& i, std::string t,
                       std::optional<DeliveryOutcome>& o) -> Task<> {
            o = co_await i.inject(std::move(t), false, false);
        };
        spawn(loop, body(injector, c.text, out));
        loop.runUntilIdle();
        const Duration held = c.letGoAfter.value_or(TextInjector::kHeldKeyboardWait);
        loop.advance(held - seconds(0.1));
        // Still held: nothing sent, and the focus not yet read (a closing menu gives it back).
        EXPECT_FALSE(out.has_value()) << c.what;
        EXPECT_THAT(keys.chunks, IsEmpty()) << c.what;
        EXPECT_EQ(keys.pastes, 0) << c.what;
        EXPECT_EQ(focus.reads, 0) << c.what;
        if (c.letGoAfter) keys.held = false;
        loop.advance(seconds(0.2));
        ASSERT_TRUE(out.has_value()) << c.what;
        EXPECT_EQ(*out, c.expected) << c.what;
        if (!c.letGoAfter) {
            EXPECT_THAT(keys.chunks, IsEmpty());
            EXPECT_EQ(keys.pastes, 0);
        }
        loop.advance(seconds(3));  // any restore of the clipboard done
    }
    keys.held = false;
}

TEST_F(InjectorTest, RefusalsAndFallbacks) {
    EXPECT_EQ(inject(""), DeliveryOutcome::delivered("empty"));
    EXPECT_EQ(focus.reads, 0);
    focus.snapshot.isSecure = true;
    clipboard.held = std::vector<Item>{{{{"text/plain", "secret-free"}}}};
    EXPECT_EQ(inject("hunter2"), DeliveryOutcome::refused("Password field"));
    EXPECT_THAT(keys.chunks, IsEmpty());
    EXPECT_EQ(clipboard.held->front().types.front().second, "secret-free");
    focus.snapshot.isSecure = false;
    // A field that may hide what is typed gets nothing typed: the text is left for the user.
    focus.snapshot.mayBeSecure = true;
    auto uncertain = inject("hunter2");
    EXPECT_EQ(uncertain.kind, DeliveryOutcome::Kind::notDelivered);
    EXPECT_THAT(uncertain.reason, ::testing::HasSubstr("may hide what is typed"));
    EXPECT_THAT(keys.chunks, IsEmpty());
    EXPECT_EQ(keys.pastes, 0);
    focus.snapshot.mayBeSecure = false;
    focus.snapshot.isEditable = false;
    EXPECT_EQ(inject("hello"), DeliveryOutcome::notDelivered());
    EXPECT_THAT(log.texts(),
                ElementsAre("inject: refused — secure text field",
                            "inject: not typed — the field may be a password field; left on the "
                            "clipboard",
                            "inject: no editable field focused"));
    focus.snapshot.isEditable = true;
    keys.typeWorks = false;
    EXPECT_EQ(inject("hello"), DeliveryOutcome::delivered("clipboard"));
    EXPECT_EQ(inject(std::string(100, 'q')), DeliveryOutcome::delivered("clipboard"));
    keys.canPaste = false;
    EXPECT_EQ(inject("hello"), DeliveryOutcome::notDelivered());
    keys.typeWorks = true;
    EXPECT_EQ(inject(std::string(100, 'q')), DeliveryOutcome::delivered("keystroke-fallback"));
}

}  // namespace
}  // namespace nelvo
