#include "ui/HUDModel.h"

#include "support/Settings.h"

namespace nelvo {
namespace {

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// The reveal: wait 0.36 s with the body hidden, shut the eyes, wait 0.07 s, then show the body
// and open them.
constexpr int kRevealWaitMs = 360;
constexpr int kBlinkMs = 70;

}  // namespace

HUDModel::HUDModel(HUDState& state, Settings& settings, bool reduceMotion, QObject* parent)
    : QObject(parent), state_(state), settings_(settings), reduceMotion_(reduceMotion) {
    frameClock_.setInterval(16);  // at most 60 frames a second
    connect(&frameClock_, &QTimer::timeout, this, &HUDModel::updateEyes);
    revealStep_.setSingleShot(true);
    connect(&revealStep_, &QTimer::timeout, this, &HUDModel::reveal);
    stateConnection_ = state_.changed.connect([this](const HUDState::Field& field) {
        switch (field) {
            case HUDState::Field::phase:
                phaseChanged();
                break;
            case HUDState::Field::level:
            case HUDState::Field::glance:
                updateEyes();
                break;
            case HUDState::Field::isHandsFree:
            case HUDState::Field::autoCloseAfter:
                Q_EMIT contentChanged();
                break;
            case HUDState::Field::partialText:
                break;  // the pill does not draw the live transcript
        }
    });
    phaseChanged();
}

void HUDModel::phaseChanged() {
    const auto& phase = state_.phase();
    auto panel = phase.panel();
    const bool expandedChanged = panel.has_value() != panel_.has_value();
    panel_ = std::move(panel);
    auto pose = phase.pose();
    if (pose != pose_) {
        pose_ = pose;
        enteredAt_ = std::chrono::steady_clock::now();
    }
    if (Mascot::isAnimated(pose_, reduceMotion_))
        frameClock_.start();
    else
        frameClock_.stop();
    if (expandedChanged) {
        revealStep_.stop();
        blinking_ = false;
        if (expanded() && !reduceMotion_) {
            revealed_ = false;
            revealStage_ = 0;
            revealStep_.start(kRevealWaitMs);
        } else {
            revealed_ = expanded();
        }
    }
    updateEyes();
    Q_EMIT contentChanged();
}

void HUDModel::reveal() {
    if (revealStage_ == 0) {
        blinking_ = true;
        revealStage_ = 1;
        revealStep_.start(kBlinkMs);
    } else {
        blinking_ = false;
        revealed_ = true;
        Q_EMIT contentChanged();
    }
    updateEyes();
}

void HUDModel::updateEyes() {
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - enteredAt_).count();
    eyes_ = Mascot::geometry(pose_, state_.level(), state_.glance(), blinking_, reduceMotion_, t);
    Q_EMIT eyesChanged();
}

QString HUDModel::title() const {
    return panel_ ? QString::fromStdString(panel_->title) : QString();
}
QString HUDModel::cause() const {
    return panel_ ? text(panel_->cause) : QString();
}
QString HUDModel::body() const {
    return panel_ ? text(panel_->body) : QString();
}
void HUDModel::setNotice(const QString& notice) {
    if (notice == notice_) return;
    notice_ = notice;
    Q_EMIT contentChanged();
}

QString HUDModel::hint() const {
    return panel_ ? text(panel_->hint) : QString();
}
QString HUDModel::actionLabel() const {
    return panel_ && panel_->action ? text(panel_->actionLabel) : QString();
}
QString HUDModel::secondaryLabel() const {
    return panel_ && panel_->secondaryAction ? text(panel_->secondaryLabel) : QString();
}
bool HUDModel::stopBadgeLight() const {
    return settings_.stopBadgeLight();
}

QString HUDModel::accessibleLabel() const {
    return QString::fromStdString(state_.phase().voiceOverLabel());
}

QColor HUDModel::eyeColor() const {
    return QColor::fromRgbF(
        static_cast<float>(eyes_.colour.red), static_cast<float>(eyes_.colour.green),
        static_cast<float>(eyes_.colour.blue), static_cast<float>(eyes_.colour.opacity));
}

double HUDModel::eyeTilt() const {
    return eyes_.rotation * 180.0 / 3.14159265358979323846;
}

void HUDModel::press(const std::optional<HUDState::PanelAction>& action) {
    if (!action) return;
    auto chosen = *action;
    if (state_.onAction) state_.onAction(chosen);
    if (state_.onDismiss)
        state_.onDismiss();
    else
        state_.setPhase(HUDState::Phase::idle());
}

void HUDModel::triggerAction() {
    if (panel_) press(panel_->action);
}

void HUDModel::triggerSecondary() {
    if (panel_) press(panel_->secondaryAction);
}

void HUDModel::dismiss() {
    if (state_.onDismiss) state_.onDismiss();
}

void HUDModel::confirmHandsFree() {
    if (state_.onConfirmHandsFree) state_.onConfirmHandsFree();
}

void HUDModel::cancelHandsFree() {
    if (state_.onCancelHandsFree) state_.onCancelHandsFree();
}

}  // namespace nelvo
