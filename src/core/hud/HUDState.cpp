#include "core/hud/HUDState.h"

#include <type_traits>

namespace nelvo {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const std::string kLeftQuote = "\u201C";
const std::string kRightQuote = "\u201D";

}  // namespace

std::string HUDState::Fault::title() const {
    return std::visit(Overloaded{
                          [](const AssetMissing& f) { return f.language + " isn't installed"; },
                          [](const Other& f) { return f.message; },
                          [](const NoInput&) { return std::string("No microphone"); },
                          [](const HeardNothing&) { return std::string("I didn't catch that"); },
                      },
                      value);
}

std::optional<HUDState::PanelContent> HUDState::Fault::panel() const {
    PanelContent content;
    content.title = title();
    return std::visit(
        Overloaded{
            [&](const AssetMissing& f) -> std::optional<PanelContent> {
                content.cause =
                    "I ran that one in English. The model downloads once, then works offline.";
                content.actionLabel = "Install " + f.language;
                content.action = PanelAction::installLanguage(f.language);
                content.isPrimary = true;
                return content;
            },
            [&](const Other& f) -> std::optional<PanelContent> {
                content.actionLabel = "Copy details";
                content.action = PanelAction::copyDetails(f.message);
                return content;
            },
            [&](const NoInput&) -> std::optional<PanelContent> {
                content.cause = "I didn't hear any of that.";
                content.actionLabel = "Open Sound settings";
                content.action = PanelAction::openSoundSettings();
                content.isPrimary = true;
                return content;
            },
            [](const HeardNothing&) -> std::optional<PanelContent> { return std::nullopt; },
        },
        value);
}

std::optional<HUDState::PanelContent> HUDState::Phase::panel() const {
    using Result = std::optional<PanelContent>;
    return std::visit(
        Overloaded{
            [](const Idle&) -> Result { return std::nullopt; },
            [](const Listening&) -> Result { return std::nullopt; },
            [](const Thinking&) -> Result { return std::nullopt; },
            [](const Injected&) -> Result { return std::nullopt; },
            [](const Muted&) -> Result { return std::nullopt; },
            [](const NoField& p) -> Result {
                PanelContent c;
                c.title = p.why ? "Copied, not typed" : "Nowhere to put it";
                c.cause = p.why;
                c.body = p.text;
                c.hint = "Copied · Ctrl+V to paste";
                c.actionLabel = "Show History";
                c.action = PanelAction::showInHistory();
                return c;
            },
            [](const Faulted& p) -> Result { return p.fault.panel(); },
            [](const DeviceOffer& p) -> Result {
                PanelContent c;
                c.title = p.name + " detected";
                c.body = "Use this microphone for Nelvo?";
                c.hint = "Ignore to keep current";
                c.actionLabel = "Switch";
                c.action = PanelAction::useDevice(p.uid, p.name);
                c.isPrimary = true;
                return c;
            },
            [](const Canceled& p) -> Result {
                PanelContent c;
                c.title = "Transcript canceled";
                c.cause = "Nothing was typed";
                c.body = p.text;
                c.actionLabel = "Insert";
                c.action = PanelAction::undoCancel(p.text);
                c.isPrimary = true;
                return c;
            },
            [](const Inserted& p) -> Result {
                PanelContent c;
                c.title = "Copied";
                c.cause = "Ctrl+V to paste it wherever you want it";
                c.body = p.text;
                c.isPrimary = true;
                return c;
            },
            [](const Learned& p) -> Result {
                PanelContent c;
                c.title = "Learned a word";
                c.cause = "Fixed next time you say it";
                c.body = kLeftQuote + p.heard + kRightQuote + " \u2192 " + p.correct;
                c.actionLabel = "Undo";
                c.action = PanelAction::forgetCorrection(
                    p.heard, p.termWasNew ? std::optional<std::string>(p.correct) : std::nullopt);
                return c;
            },
            [](const Kept& p) -> Result {
                PanelContent c;
                c.title = "Kept " + kLeftQuote + p.word + kRightQuote;
                c.cause = kLeftQuote + p.insteadOf + kRightQuote + " only where it fits";
                c.hint = "Nelvo learned this sentence is not one of those";
                c.isPrimary = true;
                return c;
            },
        },
        value);
}

Mascot::Pose HUDState::Phase::pose() const {
    using Mascot::Pose;
    return std::visit(Overloaded{
                          [](const Idle&) { return Pose::idle; },
                          [](const Listening&) { return Pose::listening; },
                          [](const Thinking&) { return Pose::thinking; },
                          [](const Injected&) { return Pose::injected; },
                          [](const Inserted&) { return Pose::injected; },
                          [](const Learned&) { return Pose::injected; },
                          [](const Kept&) { return Pose::injected; },
                          [](const NoField&) { return Pose::noField; },
                          [](const Canceled&) { return Pose::noField; },
                          [](const Faulted& p) {
                              return std::holds_alternative<Fault::AssetMissing>(p.fault.value)
                                         ? Pose::waiting
                                         : Pose::fault;
                          },
                          [](const Muted&) { return Pose::muted; },
                          [](const DeviceOffer&) { return Pose::waiting; },
                      },
                      value);
}

std::string HUDState::Phase::voiceOverLabel() const {
    return std::visit(
        Overloaded{
            [](const Idle&) -> std::string { return "Nelvo. Ready."; },
            [](const Listening&) -> std::string { return "Nelvo. Listening."; },
            [](const Thinking&) -> std::string { return "Nelvo. Working on it."; },
            [](const Injected& p) -> std::string {
                std::string label = "Nelvo. " + std::to_string(p.words) + " words delivered";
                if (p.app) label += " to " + *p.app;
                return label + ".";
            },
            [](const NoField& p) -> std::string {
                if (p.why) return "Nelvo. Copied, not typed. " + *p.why + ".";
                return "Nelvo. Nowhere to put it. Copied to the clipboard.";
            },
            [](const Faulted& p) -> std::string { return "Nelvo. " + p.fault.title(); },
            [](const Muted& p) -> std::string { return "Nelvo. Muted: " + p.reason + "."; },
            [](const DeviceOffer& p) -> std::string {
                return "Nelvo. " + p.name + " detected. Use this microphone?";
            },
            [](const Canceled&) -> std::string {
                return "Nelvo. Transcript canceled. Nothing was typed. Insert to place it after "
                       "all.";
            },
            [](const Inserted&) -> std::string {
                return "Nelvo. Inserted, and copied to the clipboard.";
            },
            [](const Learned& p) -> std::string {
                return "Nelvo. Learned: " + p.heard + " as " + p.correct + ". Undo to forget it.";
            },
            [](const Kept& p) -> std::string {
                return "Nelvo. Kept " + p.word + ". " + p.insteadOf +
                       " only in sentences like the ones you fixed.";
            },
        },
        value);
}

template <class T>
void HUDState::assign(Field field, T& slot, T value) {
    if (slot == value) return;
    slot = std::move(value);
    changed.emit(field);
}

void HUDState::setPhase(Phase phase) {
    assign(Field::phase, phase_, std::move(phase));
}
void HUDState::setLevel(float level) {
    assign(Field::level, level_, level);
}
void HUDState::setGlance(Tokens::Eye::Glance glance) {
    assign(Field::glance, glance_, glance);
}
void HUDState::setPartialText(std::string text) {
    assign(Field::partialText, partialText_, std::move(text));
}
void HUDState::setIsHandsFree(bool handsFree) {
    assign(Field::isHandsFree, isHandsFree_, handsFree);
}
void HUDState::setAutoCloseAfter(std::optional<double> seconds) {
    assign(Field::autoCloseAfter, autoCloseAfter_, seconds);
}

}  // namespace nelvo
