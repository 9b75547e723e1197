// Where the pill goes, what its eyes look like and how the status icon is drawn.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/hud/Mascot.h"
#include "core/hud/MenuBarGlyph.h"
#include "support/HUDPlacement.h"

namespace nelvo {
namespace {

const PlacementRect kVisible{0, 0, 1440, 875};

TEST(PillPlacement, FramesOfThePart) {
    struct Case {
        HUDPlacement placement;
        PlacementSize size;
        std::optional<PlacementPoint> caret;
        PlacementRect expected;
    };
    const std::vector<Case> cases{
        {HUDPlacement::bottomCenter, {64, 32}, std::nullopt, {688, 34, 64, 32}},
        {HUDPlacement::bottomCenter, {300, 32}, std::nullopt, {570, 34, 300, 32}},
        {HUDPlacement::bottomRight, {64, 32}, std::nullopt, {1342, 34, 64, 32}},
        {HUDPlacement::bottomRight, {300, 32}, std::nullopt, {1106, 34, 300, 32}},
        // No caret: as bottom centre.
        {HUDPlacement::atCaret, {64, 32}, std::nullopt, {688, 34, 64, 32}},
        // Caret near the left edge: held 34 inside; 12 below the caret.
        {HUDPlacement::atCaret, {64, 32}, PlacementPoint{20, 500}, {34, 456, 64, 32}},
        // Caret near the top: kept 34 below the top.
        {HUDPlacement::atCaret, {64, 32}, PlacementPoint{700, 870}, {668, 809, 64, 32}},
        // A tall pill is pushed down to stay 8 below the top.
        {HUDPlacement::atCaret, {300, 200}, PlacementPoint{700, 870}, {550, 667, 300, 200}},
        // A wide pill near an edge stays 8 inside.
        {HUDPlacement::atCaret, {400, 32}, PlacementPoint{20, 500}, {8, 456, 400, 32}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame(c.placement, c.size, kVisible, c.caret), c.expected)
            << rawValue(c.placement) << " " << c.size.width << "×" << c.size.height;
    }
    // The base pill's origin on its own.
    EXPECT_EQ(origin(HUDPlacement::bottomRight, {64, 32}, kVisible, std::nullopt),
              (PlacementPoint{1342, 34}));
    EXPECT_EQ(origin(HUDPlacement::atCaret, {64, 32}, kVisible, PlacementPoint{700, 870}),
              (PlacementPoint{668, 809}));
}

TEST(PillPlacement, TheMonitorTheUserWorksOn) {
    // The primary first; a second monitor to its right, taller and lower; a third above it.
    const std::vector<DesktopRect> monitors{
        {0, 0, 1920, 1080}, {1920, 200, 1280, 1024}, {1920, -800, 1280, 800}};
    struct Case {
        const char* what;
        WorkPlace place;
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {"nothing known", {}, 0},
        {"a window on the second", {DesktopRect{2000, 300, 800, 600}, std::nullopt}, 1},
        {"a window across two: the one holding most of it",
         {DesktopRect{1700, 300, 800, 600}, DesktopPoint{100, 100}},
         1},
        {"the window wins over the pointer",
         {DesktopRect{100, 100, 800, 600}, DesktopPoint{2500, -400}},
         0},
        {"a window on no monitor: the pointer's",
         {DesktopRect{5000, 5000, 100, 100}, DesktopPoint{2500, -400}},
         2},
        {"the pointer alone", {std::nullopt, DesktopPoint{1920, 200}}, 1},
        {"a pointer in the gap below the third, beside the primary: no monitor",
         {std::nullopt, DesktopPoint{2500, 100}},
         0},
        {"a window with no size", {DesktopRect{2000, 300, 0, 0}, std::nullopt}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(workScreen(monitors, c.place), c.expected) << c.what;
    EXPECT_EQ(workScreen({}, {DesktopRect{0, 0, 10, 10}, DesktopPoint{1, 1}}), 0u);
}

TEST(Mascot, EyesPerPoseAndTime) {
    using Mascot::Pose;
    using Glance = Tokens::Eye::Glance;
    struct Case {
        Pose pose;
        double level;
        bool reduceMotion;
        double t;
        double width, height, radius;
    };
    const std::vector<Case> cases{
        {Pose::listening, 0, false, 0, 14, 6, 3},
        {Pose::listening, 0.5, false, 0, 121 / 12.5, 12.5, 121 / 12.5 / 2},
        {Pose::listening, 1, false, 0, 121 / 19.0, 19, 121 / 19.0 / 2},
        {Pose::listening, 2, false, 0, 121 / 19.0, 19, 121 / 19.0 / 2},
        {Pose::listening, -1, false, 0, 14, 6, 3},
        {Pose::listening, 0.5, true, 0, 121 / 13.15, 13.15, 121 / 13.15 / 2},
        {Pose::thinking, 0, false, 0.05, 9, 1.6, 0.8},  // blinking
        {Pose::thinking, 0, false, 0.2, 9, 9, 4.5},     // open
        {Pose::thinking, 0, false, 1.45, 9, 1.6, 0.8},  // the next blink
        {Pose::injected, 0, false, 0.1, 11, 1.6, 0.8},
        {Pose::injected, 0, false, 0.2, 11, 11, 5.5},
        {Pose::muted, 0, false, 0, 12, 2.2, 1.1},
        {Pose::fault, 0, false, 0, 10.5, 10.5, 3},
    };
    for (const auto& c : cases) {
        auto g = Mascot::geometry(c.pose, c.level, Glance::left, false, c.reduceMotion, c.t);
        EXPECT_NEAR(g.width, c.width, 1e-9) << static_cast<int>(c.pose) << " t=" << c.t;
        EXPECT_NEAR(g.height, c.height, 1e-9) << static_cast<int>(c.pose) << " t=" << c.t;
        EXPECT_NEAR(g.radius, c.radius, 1e-9) << static_cast<int>(c.pose) << " t=" << c.t;
    }
    EXPECT_NEAR(Mascot::geometry(Pose::listening, 0.5, Glance::left, false, false, 0).width, 9.68,
                0.005);
    EXPECT_NEAR(Mascot::geometry(Pose::listening, 1, Glance::left, false, false, 0).width, 6.37,
                0.005);
}

TEST(Mascot, SwayHopTiltAndBlink) {
    using Mascot::Pose;
    using Glance = Tokens::Eye::Glance;
    // A quarter of the sway: σ = 1, so the eyes sit 3.2 towards the glance.
    const double quarter = 0.4138028520389279 * M_PI / 2;
    EXPECT_NEAR(Mascot::geometry(Pose::thinking, 0, Glance::right, false, false, quarter).dx, 3.2,
                1e-9);
    EXPECT_NEAR(Mascot::geometry(Pose::thinking, 0, Glance::left, false, false, quarter).dx, -3.2,
                1e-9);
    EXPECT_EQ(Mascot::geometry(Pose::thinking, 0, Glance::left, false, false, quarter).dy, -3);
    EXPECT_EQ(Mascot::geometry(Pose::injected, 0, Glance::left, false, false, 0.3).dy, -3);
    EXPECT_EQ(Mascot::geometry(Pose::injected, 0, Glance::left, false, false, 0.4).dy, 0);
    EXPECT_NEAR(Mascot::geometry(Pose::fault, 0, Glance::left, false, false, 0).rotation, 0.22689,
                1e-12);
    EXPECT_EQ(Mascot::geometry(Pose::noField, 0, Glance::left, false, false, 0).dx, 3.2);
    EXPECT_EQ(Mascot::geometry(Pose::idle, 0, Glance::left, false, false, 0).colour,
              Tokens::Palette::etch);
    // A forced blink shuts any pose, except under reduce motion.
    auto shut = Mascot::geometry(Pose::idle, 0, Glance::left, true, false, 0);
    EXPECT_EQ(shut.height, 1.6);
    EXPECT_EQ(shut.radius, 0.8);
    EXPECT_EQ(Mascot::geometry(Pose::idle, 0, Glance::left, true, true, 0).height, 11);
    // Under reduce motion nothing moves: t is ignored and no frame clock runs.
    EXPECT_EQ(Mascot::geometry(Pose::thinking, 0, Glance::left, false, true, 0.2).height, 1.6);
    EXPECT_FALSE(Mascot::isAnimated(Pose::thinking, true));
    EXPECT_TRUE(Mascot::isAnimated(Pose::thinking, false));
    EXPECT_FALSE(Mascot::isAnimated(Pose::listening, false));
}

TEST(MenuBarGlyph, ShapesOfEachState) {
    using MenuBarGlyph::Shape;
    using MenuBarGlyph::State;
    EXPECT_THAT(MenuBarGlyph::shapes(State::ready),
                ::testing::ElementsAre(Shape{2, 5.25, 5.5, 5.5, 2.75, 0, 0, 0},
                                       Shape{8.5, 5.25, 5.5, 5.5, 2.75, 0, 0, 0}));
    EXPECT_THAT(
        MenuBarGlyph::shapes(State::working),
        ::testing::ElementsAre(
            Shape{2.853448275862069, 4.0125, 3.793103448275862, 7.975, 1.896551724137931, 0, 0, 0},
            Shape{9.35344827586207, 4.0125, 3.793103448275862, 7.975, 1.896551724137931, 0, 0, 0}));
    EXPECT_THAT(MenuBarGlyph::shapes(State::muted),
                ::testing::ElementsAre(Shape{2, 7.2, 5.5, 1.6, 0.8, 0, 0, 0},
                                       Shape{8.5, 7.2, 5.5, 1.6, 0.8, 0, 0, 0}));
    EXPECT_THAT(MenuBarGlyph::shapes(State::fault),
                ::testing::ElementsAre(Shape{-2.53, -2.53, 5.06, 5.06, 0.9108, 20, 4.75, 9.4},
                                       Shape{-2.53, -2.53, 5.06, 5.06, 0.9108, -20, 11.25, 6.6}));
}

}  // namespace
}  // namespace nelvo
