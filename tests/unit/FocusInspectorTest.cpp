#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/delivery/FocusInspector.h"
#include "fakes/MemoryPreferenceStore.h"
#include "support/Settings.h"
#include "support/Text.h"

namespace nelvo {
namespace {

using Kind = FocusSnapshot::Preceding::Kind;

struct Field final : AccessibleElement {};

struct FakeReader final : AccessibilityReader {
    std::shared_ptr<AccessibleElement> focusedElement() override { return focused; }
    std::optional<std::string> value(const AccessibleElement&) override {
        ++valueReads;
        return text;
    }
    std::optional<std::string> role(const AccessibleElement&) override { return roleName; }
    std::optional<std::string> subrole(const AccessibleElement&) override { return subroleName; }
    bool isValueSettable(const AccessibleElement&) override { return settable; }
    std::optional<std::pair<long, long>> selectedRange(const AccessibleElement&) override {
        return range;
    }
    std::optional<std::string> stringForRange(const AccessibleElement&, long location,
                                              long length) override {
        if (!text) return std::nullopt;
        std::string out;
        auto chars = Text::characters(*text);
        for (long i = location; i < location + length && i < long(chars.size()); ++i)
            out += chars[std::size_t(i)];
        return out;
    }
    std::optional<std::string> frontmostBundleID() override { return "org.gnome.TextEditor"; }
    std::optional<PasteKeys> terminalPaste(const AccessibleElement*) override { return terminal; }

    std::shared_ptr<AccessibleElement> focused = std::make_shared<Field>();
    std::optional<std::string> text, roleName = "AXTextField", subroleName;
    bool settable = false;
    std::optional<std::pair<long, long>> range;
    int valueReads = 0;
    std::optional<PasteKeys> terminal;
};

class FocusTest : public ::testing::Test {
  protected:
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    FakeReader reader;
    FocusInspector inspector{reader, settings};
};

TEST_F(FocusTest, NoFocusedElementGivesTheUnconfirmedSnapshot) {
    reader.focused.reset();
    auto s = inspector.current();
    EXPECT_TRUE(s.isEditable);
    EXPECT_FALSE(s.isConfirmed);
    EXPECT_FALSE(s.isSecure);
    EXPECT_EQ(s.preceding.kind, Kind::unknown);
    EXPECT_EQ(s.surroundingText, std::nullopt);
    EXPECT_EQ(s.bundleID, "org.gnome.TextEditor");
}

// A password field, and a field that cannot be told from one: neither is read, and only the
// first is refused outright.
TEST_F(FocusTest, PasswordFieldsAndFieldsThatMayBeOneAreNeverRead) {
    for (const char* subrole : {"AXSecureTextField", "AXMaybeSecureTextField"}) {
        SCOPED_TRACE(subrole);
        reader.subroleName = subrole;
        reader.text = "hunter2 hunter2 hunter2 hunter2";
        reader.range = {{31, 0}};
        auto s = inspector.current();
        EXPECT_EQ(s.isSecure, std::string_view(subrole) == "AXSecureTextField");
        EXPECT_EQ(s.mayBeSecure, std::string_view(subrole) == "AXMaybeSecureTextField");
        EXPECT_TRUE(s.isEditable);
        EXPECT_TRUE(s.isConfirmed);
        EXPECT_EQ(s.surroundingText, std::nullopt);
        EXPECT_EQ(s.preceding.kind, Kind::unknown);
        EXPECT_EQ(reader.valueReads, 0);
        EXPECT_EQ(inspector.focusedElement(), nullptr);
    }
}

TEST_F(FocusTest, EditableByRoleOrBySettableValue) {
    reader.roleName = "AXGroup";
    reader.settable = true;
    EXPECT_TRUE(inspector.current().isConfirmed);
    reader.settable = false;
    auto s = inspector.current();
    EXPECT_FALSE(s.isEditable);
    EXPECT_FALSE(s.isConfirmed);
    reader.roleName = std::nullopt;
    EXPECT_FALSE(inspector.current().isEditable);
}

TEST_F(FocusTest, CharacterBeforeTheCaret) {
    reader.text = "call Ana";
    reader.range = {{0, 4}};
    EXPECT_EQ(inspector.current().preceding.kind, Kind::fieldStart);
    reader.range = {{4, 0}};
    EXPECT_EQ(inspector.current().preceding, (FocusSnapshot::Preceding{Kind::character, "l"}));
    reader.range.reset();
    EXPECT_EQ(inspector.current().preceding.kind, Kind::unknown);
}

TEST_F(FocusTest, SurroundingText) {
    reader.text = "  " + std::string(30, 'a') + "  ";
    EXPECT_EQ(inspector.current().surroundingText, std::string(30, 'a'));
    reader.text = std::string(23, 'b');
    EXPECT_EQ(inspector.current().surroundingText, std::nullopt);
    reader.text = std::string(600, 'c') + std::string(400, 'd');
    EXPECT_EQ(inspector.current().surroundingText, std::string(400, 'd'));
    reader.range = {{5000, 0}};  // clamped to the end
    EXPECT_EQ(inspector.current().surroundingText, std::string(400, 'd'));
    reader.range = {{-3, 0}};  // clamped to the start: nothing before it
    EXPECT_EQ(inspector.current().surroundingText, std::nullopt);
    settings.setUseSurroundingContext(false);
    reader.range.reset();
    EXPECT_EQ(inspector.current().surroundingText, std::nullopt);
}

TEST_F(FocusTest, TerminalsTakeTextWithoutAnEditableField) {
    // A terminal on the bus shows no editable field; one that is not on it shows nothing at all.
    // Both are confirmed targets, pasted into with their own keys, and not secure.
    reader.roleName = "AXGroup";
    reader.terminal = PasteKeys::controlShiftV;
    auto onTheBus = inspector.current();
    EXPECT_TRUE(onTheBus.isEditable);
    EXPECT_TRUE(onTheBus.isConfirmed);
    EXPECT_FALSE(onTheBus.isSecure);
    EXPECT_EQ(onTheBus.terminal, PasteKeys::controlShiftV);
    reader.focused.reset();
    reader.terminal = PasteKeys::shiftInsert;
    auto offTheBus = inspector.current();
    EXPECT_TRUE(offTheBus.isEditable);
    EXPECT_TRUE(offTheBus.isConfirmed);
    EXPECT_EQ(offTheBus.terminal, PasteKeys::shiftInsert);
    // Anything else that tells nothing stays unconfirmed.
    reader.terminal.reset();
    EXPECT_FALSE(inspector.current().isConfirmed);
}

}  // namespace
}  // namespace nelvo

#include "core/delivery/CaretLocator.h"
#include "fakes/VirtualMainLoop.h"

namespace nelvo {
namespace {

struct CaretReader final : AccessibilityReader {
    std::shared_ptr<AccessibleElement> focusedElement() override { return focused; }
    std::optional<std::string> value(const AccessibleElement&) override { return std::nullopt; }
    std::optional<std::pair<long, long>> selectedRange(const AccessibleElement&) override {
        return range;
    }
    std::optional<Rect> boundsForRange(const AccessibleElement&, long, long) override {
        return rect;
    }
    std::shared_ptr<AccessibleElement> focused = std::make_shared<Field>();
    std::optional<std::pair<long, long>> range = std::pair<long, long>{4, 0};
    std::optional<Rect> rect = Rect{100, 200, 10, 20};
};

/// Holds the jobs until the test lets the worker run them.
struct QueuedWorker final : Worker {
    void run(std::function<void()> job) override { jobs.push_back(std::move(job)); }
    void runAll() {
        auto now = std::move(jobs);
        jobs.clear();
        for (auto& job : now) job();
    }
    std::vector<std::function<void()>> jobs;
};

struct CaretLocatorTest : ::testing::Test {
    testing::VirtualMainLoop loop;
    QueuedWorker worker;
    CaretReader reader;
    static CaretLocator::Desktop twoMonitors() {
        return {800, {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}}};
    }
    std::optional<CaretLocator::Desktop> screen = twoMonitors();
    WorkPlace place;
    CaretLocator locator{loop, worker, reader, [this] { return screen; }, [this] { return place; }};

    /// One look-up answered; whether it reported a caret found.
    bool lookUp() {
        bool found = false;
        locator.lookUp([&] { found = true; });
        worker.runAll();
        loop.runUntilIdle();
        return found;
    }
};

TEST_F(CaretLocatorTest, BottomCentreOfTheSelectionFromTheBottomLeft) {
    EXPECT_FALSE(locator.caret().has_value());  // nothing until looked up
    ASSERT_TRUE(lookUp());
    auto point = locator.caret();
    ASSERT_TRUE(point.has_value());
    EXPECT_DOUBLE_EQ(point->x, 105);
    EXPECT_DOUBLE_EQ(point->y, 800 - 220);
    EXPECT_EQ(locator.mainScreenMidX(), 640);
    // Each case finds nothing, and forgets the caret of the look-up before.
    reader.rect.reset();
    EXPECT_FALSE(lookUp());
    EXPECT_FALSE(locator.caret().has_value());
    reader.rect = AccessibilityReader::Rect{1, 2, 3, 4};
    reader.range.reset();
    EXPECT_FALSE(lookUp());
    reader.range = std::pair<long, long>{0, 0};
    screen.reset();
    EXPECT_FALSE(lookUp());
    screen = twoMonitors();
    reader.focused.reset();
    EXPECT_FALSE(lookUp());
    EXPECT_FALSE(locator.caret().has_value());
}

TEST_F(CaretLocatorTest, TheMonitorOfTheWindowInFront) {
    // A window on the second monitor: the look-up says so even without a caret, and the glance's
    // middle is that monitor's.
    reader.focused.reset();
    place.window = DesktopRect{1500, 100, 600, 400};
    EXPECT_TRUE(lookUp());
    EXPECT_EQ(locator.workPlace(), place);
    EXPECT_EQ(locator.mainScreenMidX(), 1280 + 960);
    // The same place again brings nothing new.
    EXPECT_FALSE(lookUp());
    // Back on the primary.
    place.window = DesktopRect{10, 10, 300, 200};
    EXPECT_TRUE(lookUp());
    EXPECT_EQ(locator.mainScreenMidX(), 640);
}

TEST_F(CaretLocatorTest, OnlyTheLatestLookUpAnswers) {
    int first = 0, second = 0;
    locator.lookUp([&] { ++first; });
    locator.lookUp([&] { ++second; });
    EXPECT_FALSE(locator.caret().has_value());  // asked, not yet answered: the caller goes on
    worker.runAll();
    loop.runUntilIdle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(locator.caret().has_value());
}

}  // namespace
}  // namespace nelvo
