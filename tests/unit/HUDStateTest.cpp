#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/hud/HUDState.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using Phase = HUDState::Phase;
using Fault = HUDState::Fault;
using PanelAction = HUDState::PanelAction;
using PanelContent = HUDState::PanelContent;
using Mascot::Pose;

PanelContent panel(std::string title, std::optional<std::string> cause,
                   std::optional<std::string> body, std::optional<std::string> hint,
                   std::optional<std::string> actionLabel, std::optional<PanelAction> action,
                   bool isPrimary) {
    return PanelContent{std::move(title), std::move(cause),       std::move(body),
                        std::move(hint),  std::move(actionLabel), std::move(action),
                        isPrimary,        std::nullopt,           std::nullopt};
}

struct CatalogueRow {
    const char* name;
    Phase phase;
    std::optional<PanelContent> panel;
    Pose pose;
    std::string label;
    friend void PrintTo(const CatalogueRow& r, std::ostream* os) { *os << r.name; }
};

class Catalogue : public ::testing::TestWithParam<CatalogueRow> {};

TEST_P(Catalogue, PanelPoseAndLabel) {
    const auto& row = GetParam();
    EXPECT_EQ(row.phase.panel(), row.panel);
    EXPECT_EQ(row.phase.pose(), row.pose);
    EXPECT_EQ(row.phase.voiceOverLabel(), row.label);
}

const std::nullopt_t none = std::nullopt;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Phases, Catalogue, ::testing::Values(
    CatalogueRow{"idle", Phase::idle(), none, Pose::idle, "Nelvo. Ready."},
    CatalogueRow{"listening", Phase::listening(), none, Pose::listening, "Nelvo. Listening."},
    CatalogueRow{"thinking", Phase::thinking(), none, Pose::thinking, "Nelvo. Working on it."},
    CatalogueRow{"injectedWithApp", Phase::injected(12, "gedit"), none, Pose::injected,
                 "Nelvo. 12 words delivered to gedit."},
    CatalogueRow{"injectedOneWordNoApp", Phase::injected(1, none), none, Pose::injected,
                 "Nelvo. 1 words delivered."},
    CatalogueRow{"noField", Phase::noField("hello there"),
                 panel("Nowhere to put it", none, "hello there", "Copied · Ctrl+V to paste",
                       "Show History", PanelAction::showInHistory(), false),
                 Pose::noField, "Nelvo. Nowhere to put it. Copied to the clipboard."},
    CatalogueRow{"noFieldByChoice", Phase::noField("hunter", "The field may hide it"),
                 panel("Copied, not typed", "The field may hide it", "hunter",
                       "Copied · Ctrl+V to paste", "Show History", PanelAction::showInHistory(),
                       false),
                 Pose::noField, "Nelvo. Copied, not typed. The field may hide it."},
    CatalogueRow{"faultAssetMissing", Phase::fault(Fault::assetMissing("Spanish")),
                 panel("Spanish isn't installed",
                       "I ran that one in English. The model downloads once, then works offline.",
                       none, none, "Install Spanish", PanelAction::installLanguage("Spanish"), true),
                 Pose::waiting, "Nelvo. Spanish isn't installed"},
    CatalogueRow{"faultOther", Phase::fault(Fault::other("Speech stalled.")),
                 panel("Speech stalled.", none, none, none, "Copy details",
                       PanelAction::copyDetails("Speech stalled."), false),
                 Pose::fault, "Nelvo. Speech stalled."},
    CatalogueRow{"faultNoInput", Phase::fault(Fault::noInput()),
                 panel("No microphone", "I didn't hear any of that.", none, none,
                       "Open Sound settings", PanelAction::openSoundSettings(), true),
                 Pose::fault, "Nelvo. No microphone"},
    CatalogueRow{"faultHeardNothing", Phase::fault(Fault::heardNothing()), none, Pose::fault,
                 "Nelvo. I didn't catch that"},
    CatalogueRow{"muted", Phase::muted("password field"), none, Pose::muted,
                 "Nelvo. Muted: password field."},
    CatalogueRow{"deviceOffer", Phase::deviceOffer("USB Mic", "alsa_input.usb"),
                 panel("USB Mic detected", none, "Use this microphone for Nelvo?",
                       "Ignore to keep current", "Switch",
                       PanelAction::useDevice("alsa_input.usb", "USB Mic"), true),
                 Pose::waiting, "Nelvo. USB Mic detected. Use this microphone?"},
    CatalogueRow{"canceled", Phase::canceled("call me later"),
                 panel("Transcript canceled", "Nothing was typed", "call me later", none, "Insert",
                       PanelAction::undoCancel("call me later"), true),
                 Pose::noField,
                 "Nelvo. Transcript canceled. Nothing was typed. Insert to place it after all."},
    CatalogueRow{"inserted", Phase::inserted("call me later"),
                 panel("Copied", "Ctrl+V to paste it wherever you want it", "call me later", none,
                       none, none, true),
                 Pose::injected, "Nelvo. Inserted, and copied to the clipboard."},
    CatalogueRow{"learnedKnownTerm", Phase::learned("teh", "the", false),
                 panel("Learned a word", "Fixed next time you say it",
                       "\u201Cteh\u201D \u2192 the", none, "Undo",
                       PanelAction::forgetCorrection("teh", none), false),
                 Pose::injected, "Nelvo. Learned: teh as the. Undo to forget it."},
    CatalogueRow{"learnedNewTerm", Phase::learned("cooper netes", "Kubernetes", true),
                 panel("Learned a word", "Fixed next time you say it",
                       "\u201Ccooper netes\u201D \u2192 Kubernetes", none, "Undo",
                       PanelAction::forgetCorrection("cooper netes", "Kubernetes"), false),
                 Pose::injected,
                 "Nelvo. Learned: cooper netes as Kubernetes. Undo to forget it."},
    CatalogueRow{"kept", Phase::kept("their", "there"),
                 panel("Kept \u201Ctheir\u201D", "\u201Cthere\u201D only where it fits", none,
                       "Nelvo learned this sentence is not one of those", none, none, true),
                 Pose::injected,
                 "Nelvo. Kept their. there only in sentences like the ones you fixed."}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(HUDState, NotifiesOnlyOnARealChange) {
    HUDState state;
    std::vector<HUDState::Field> changes;
    auto connection = state.changed.connect([&](HUDState::Field f) { changes.push_back(f); });

    state.setPhase(Phase::idle());
    state.setLevel(0);
    state.setPhase(Phase::injected(3, "gedit"));
    state.setPhase(Phase::injected(3, "gedit"));
    state.setPhase(Phase::injected(3, std::nullopt));  // same case, other payload
    state.setLevel(0.5f);
    state.setLevel(0.5f);
    state.setGlance(Tokens::Eye::Glance::left);
    state.setGlance(Tokens::Eye::Glance::right);
    state.setPartialText("");
    state.setPartialText("hel");
    state.setIsHandsFree(true);
    state.setAutoCloseAfter(std::nullopt);
    state.setAutoCloseAfter(14.0);

    using F = HUDState::Field;
    EXPECT_THAT(changes, ElementsAre(F::phase, F::phase, F::level, F::glance, F::partialText,
                                     F::isHandsFree, F::autoCloseAfter));
    EXPECT_EQ(state.phase(), Phase::injected(3, std::nullopt));
}

TEST(HUDState, FaultTitlesAndAssetMissingPose) {
    EXPECT_EQ(Fault::heardNothing().title(), "I didn't catch that");
    EXPECT_EQ(Fault::heardNothing().panel(), std::nullopt);
    EXPECT_EQ(Fault::other("Microphone busy").title(), "Microphone busy");
    EXPECT_NE(Phase::fault(Fault::assetMissing("English")).pose(),
              Phase::fault(Fault::other("x")).pose());
}

}  // namespace
}  // namespace nelvo
