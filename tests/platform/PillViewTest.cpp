// The pill's window and view under Qt's offscreen platform: its size, whether it takes clicks,
// the badges and the countdown ring per phase, its placement, and the status icon's drawing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QScreen>
#include <QTest>

#include "core/hud/HUDState.h"
#include "fakes/FakeControllerPorts.h"
#include "fakes/MemoryPreferenceStore.h"
#include "support/Settings.h"
#include "ui/HUDModel.h"
#include "ui/HUDPanel.h"
#include "ui/StatusItem.h"

namespace nelvo {
namespace {

using Phase = HUDState::Phase;

class PillViewTest : public ::testing::Test {
  protected:
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    testing::FakeCaretLocation caret;
    HUDState state;
    HUDPanel panel{settings, caret};

    void SetUp() override {
        panel.attach(state);
        panel.build();
        panel.resizeToFit();
        panel.orderFront();
    }

    // Lets the view settle, as the next turns of the event loop would.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        panel.resizeToFit();
    }
    QQuickItem* child(const char* name) {
        return panel.view()->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // The panel body appears after the reveal (a pause and a blink).
    void waitForReveal() {
        for (int i = 0; i < 200 && !panel.model()->revealed(); ++i) QTest::qWait(10);
        settle();
    }
    bool takesClicks() { return !panel.view()->flags().testFlag(Qt::WindowTransparentForInput); }
};

TEST_F(PillViewTest, SizeAndClicksFollowThePhase) {
    ASSERT_NE(panel.view()->rootObject(), nullptr) << "the QML view did not load";
    state.setPhase(Phase::listening());
    settle();
    EXPECT_EQ(panel.view()->size(), QSize(64, 32));
    EXPECT_FALSE(takesClicks());

    state.setPhase(Phase::canceled("we ship on friday"));
    settle();
    EXPECT_GT(panel.view()->width(), 64);
    EXPECT_GT(panel.view()->height(), 32);
    EXPECT_TRUE(takesClicks());

    state.setPhase(Phase::idle());
    state.setIsHandsFree(true);
    settle();
    EXPECT_TRUE(takesClicks());  // the badges are buttons
    EXPECT_TRUE(child("confirmBadge")->isVisible());
    EXPECT_TRUE(child("stopBadge")->isVisible());

    // A panel hides the badges.
    state.setPhase(Phase::canceled("we ship on friday"));
    settle();
    EXPECT_FALSE(child("confirmBadge")->isVisible());
    EXPECT_FALSE(child("stopBadge")->isVisible());
}

// While the speech model downloads, the small pill says how far it got beside its eyes, and
// still takes no clicks; a message panel has the room to itself.
TEST_F(PillViewTest, TheSmallPillCarriesANotice) {
    state.setPhase(Phase::listening());
    panel.setNotice("Speech model 42%");
    settle();
    ASSERT_TRUE(child("notice")->isVisible());
    EXPECT_EQ(child("notice")->property("text").toString(), "Speech model 42%");
    EXPECT_GT(panel.view()->width(), 64 + child("notice")->width());
    EXPECT_EQ(panel.view()->height(), 32);
    EXPECT_FALSE(takesClicks());

    state.setPhase(Phase::canceled("we ship on friday"));
    settle();
    EXPECT_FALSE(child("notice")->isVisible());

    state.setPhase(Phase::listening());
    panel.setNotice("");
    settle();
    EXPECT_EQ(panel.view()->size(), QSize(64, 32));
}

TEST_F(PillViewTest, RingOnlyWithAutoClose) {
    state.setPhase(Phase::canceled("we ship on friday"));
    EXPECT_FALSE(panel.model()->revealed());  // the body waits for the reveal
    waitForReveal();
    ASSERT_TRUE(panel.model()->revealed());
    EXPECT_TRUE(child("dismiss")->isVisible());
    EXPECT_FALSE(child("ring")->isVisible());
    state.setAutoCloseAfter(6.0);
    settle();
    EXPECT_TRUE(child("ring")->isVisible());
    EXPECT_EQ(panel.model()->ringSeconds(), 6.0);
}

TEST_F(PillViewTest, ActionCallsBackThenDismisses) {
    std::vector<HUDState::PanelAction> actions;
    state.onAction = [&](const HUDState::PanelAction& a) { actions.push_back(a); };
    state.setPhase(Phase::canceled("we ship on friday"));
    settle();
    panel.model()->triggerAction();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], HUDState::PanelAction::undoCancel("we ship on friday"));
    EXPECT_TRUE(state.phase().is<Phase::Idle>());
    EXPECT_FALSE(panel.view()->isVisible());
}

TEST_F(PillViewTest, PlacedOnTheScreenWithTheBottomLeftOriginConverted) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    const int h = screen->geometry().height();
    state.setPhase(Phase::listening());
    settle();
    EXPECT_EQ(panel.view()->geometry(),
              QRect(available.x() + available.width() / 2 - 32,
                    available.y() + available.height() - 34 - 32, 64, 32));
    // At the caret: 12 below the caret's bottom edge (given bottom-left, y upward).
    settings.setHudPlacement(HUDPlacement::atCaret);
    caret.caretPoint = ScreenPoint{300, static_cast<double>(h) - 200};
    caret.answer();  // the dictation's look-up found it
    settle();
    EXPECT_EQ(panel.view()->geometry(), QRect(268, 200 + 12, 64, 32));
    EXPECT_EQ(HUDPanel::toQt(HUDPanel::toPlacement(QRect(10, 20, 30, 40), h), h),
              QRect(10, 20, 30, 40));
}

TEST(StatusIcon, GlyphsAreDrawnWithTheOriginAtTheBottomLeft) {
    const QColor ink(Qt::black);
    auto ready = StatusItem::glyphImage(MenuBarGlyph::State::ready, ink, 4);
    ASSERT_EQ(ready.size(), QSize(64, 64));
    auto filled = [](const QImage& image, double x, double y) {  // points, y upward
        return qAlpha(image.pixel(static_cast<int>(x * 4), static_cast<int>((16 - y) * 4))) > 128;
    };
    EXPECT_TRUE(filled(ready, 4.75, 8));    // left oval's centre
    EXPECT_TRUE(filled(ready, 11.25, 8));   // right oval's centre
    EXPECT_FALSE(filled(ready, 8, 8));      // between them
    EXPECT_FALSE(filled(ready, 4.75, 12));  // above them
    auto muted = StatusItem::glyphImage(MenuBarGlyph::State::muted, ink, 4);
    EXPECT_TRUE(filled(muted, 4.75, 8));
    EXPECT_FALSE(filled(muted, 4.75, 9.5));
    // Fault: the left square sits high (centre y 9.4), the right one low (6.6).
    auto fault = StatusItem::glyphImage(MenuBarGlyph::State::fault, ink, 4);
    EXPECT_TRUE(filled(fault, 4.75, 11));
    EXPECT_FALSE(filled(fault, 4.75, 5));
    EXPECT_TRUE(filled(fault, 11.25, 5));
    EXPECT_FALSE(filled(fault, 11.25, 11));
}

// The glyph follows the application's palette: its ink stands out from a light panel and from a
// dark one, and changes as soon as the palette does.
TEST(StatusIcon, GlyphInkFollowsThePalette) {
    auto luminance = [](const QColor& c) {
        return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    };
    auto palette = [](const QColor& window, const QColor& text) {
        QPalette p(window);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        return p;
    };
    const QPalette before = QGuiApplication::palette();
    const QPalette light = palette(QColor(0xf6, 0xf5, 0xf4), QColor(0x24, 0x1f, 0x31));
    const QPalette dark = palette(QColor(0x24, 0x24, 0x24), QColor(0xee, 0xee, 0xee));
    int changes = 0;
    QGuiApplication::setPalette(light);
    GlyphInk ink([&] { ++changes; });
    EXPECT_LT(luminance(ink.colour()), 0.3);  // dark ink on a light panel
    auto ready = StatusItem::glyphImage(MenuBarGlyph::State::ready, ink.colour(), 4);
    EXPECT_EQ(QColor(ready.pixel(19, 32)).rgb(), ink.colour().rgb());  // left oval's centre

    QGuiApplication::setPalette(dark);
    EXPECT_EQ(changes, 1);
    EXPECT_GT(luminance(ink.colour()), 0.7);  // light ink on a dark panel
    ready = StatusItem::glyphImage(MenuBarGlyph::State::ready, ink.colour(), 4);
    EXPECT_EQ(QColor(ready.pixel(19, 32)).rgb(), ink.colour().rgb());

    // A theme whose text colour would vanish into its panel: black or white instead.
    QGuiApplication::setPalette(palette(QColor(0x30, 0x30, 0x30), QColor(0x40, 0x40, 0x40)));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(ink.colour(), QColor(Qt::white));
    EXPECT_EQ(GlyphInk::of(palette(QColor(0xe0, 0xe0, 0xe0), QColor(0xd0, 0xd0, 0xd0))),
              QColor(Qt::black));
    QGuiApplication::setPalette(before);
}

TEST(StatusIcon, StatusLine) {
    EXPECT_EQ(StatusItem::statusLine(true, std::nullopt, "Right Alt"), "Hold Right Alt to dictate");
    EXPECT_EQ(StatusItem::statusLine(false, "Accessibility permission required.", "fn"),
              "Accessibility permission required.");
    EXPECT_EQ(StatusItem::statusLine(false, std::nullopt, "fn"), "Not ready");
    // A session that cannot see the key: the command that works, and that the key needs a step.
    EXPECT_EQ(StatusItem::statusLine(true, std::nullopt, "Right Ctrl", false),
              "Start dictation with nelvo --toggle \u2014 Right Ctrl needs a step in Settings");
    EXPECT_EQ(StatusItem::statusLine(false, "No microphone available.", "Right Ctrl", false),
              "No microphone available.");
}

}  // namespace
}  // namespace nelvo
