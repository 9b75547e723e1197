#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

#include "core/hud/HUDState.h"
#include "core/hud/Mascot.h"
#include "support/Signal.h"

namespace nelvo {

class Settings;

/// What the pill's QML view shows, computed from `HUDState`: the panel texts, the eyes at this
/// moment, the badges, the countdown ring and the reveal sequence. The view only lays it out.
class HUDModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool expanded READ expanded NOTIFY contentChanged)
    Q_PROPERTY(bool revealed READ revealed NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString cause READ cause NOTIFY contentChanged)
    Q_PROPERTY(QString body READ body NOTIFY contentChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY contentChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY contentChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY contentChanged)
    Q_PROPERTY(bool actionIsPrimary READ actionIsPrimary NOTIFY contentChanged)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY contentChanged)
    Q_PROPERTY(bool badgesVisible READ badgesVisible NOTIFY contentChanged)
    Q_PROPERTY(bool stopBadgeLight READ stopBadgeLight NOTIFY contentChanged)
    Q_PROPERTY(double ringSeconds READ ringSeconds NOTIFY contentChanged)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY contentChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY contentChanged)
    Q_PROPERTY(double eyeWidth READ eyeWidth NOTIFY eyesChanged)
    Q_PROPERTY(double eyeHeight READ eyeHeight NOTIFY eyesChanged)
    Q_PROPERTY(double eyeRadius READ eyeRadius NOTIFY eyesChanged)
    Q_PROPERTY(QColor eyeColor READ eyeColor NOTIFY eyesChanged)
    Q_PROPERTY(double eyeDx READ eyeDx NOTIFY eyesChanged)
    Q_PROPERTY(double eyeDy READ eyeDy NOTIFY eyesChanged)
    Q_PROPERTY(double eyeTilt READ eyeTilt NOTIFY eyesChanged)

  public:
    HUDModel(HUDState& state, Settings& settings, bool reduceMotion, QObject* parent = nullptr);

    bool expanded() const { return panel_.has_value(); }
    bool revealed() const { return revealed_; }
    QString title() const;
    QString cause() const;
    QString body() const;
    QString hint() const;
    /// A short line beside the eyes of the small pill, such as a model download's progress.
    QString notice() const { return notice_; }
    void setNotice(const QString& notice);
    QString actionLabel() const;
    bool actionIsPrimary() const { return panel_ && panel_->isPrimary; }
    QString secondaryLabel() const;
    bool badgesVisible() const { return state_.isHandsFree() && !expanded(); }
    bool stopBadgeLight() const;
    /// Seconds over which the dismiss button's ring drains; 0 for no ring.
    double ringSeconds() const { return state_.autoCloseAfter().value_or(0); }
    QString accessibleLabel() const;
    bool reduceMotion() const { return reduceMotion_; }
    /// Whether the window should receive clicks: only when it shows buttons.
    bool acceptsClicks() const { return expanded() || state_.isHandsFree(); }

    double eyeWidth() const { return eyes_.width; }
    double eyeHeight() const { return eyes_.height; }
    double eyeRadius() const { return eyes_.radius; }
    QColor eyeColor() const;
    double eyeDx() const { return eyes_.dx; }
    double eyeDy() const { return eyes_.dy; }
    /// Degrees; the left eye turns by minus this.
    double eyeTilt() const;

    Q_INVOKABLE void triggerAction();
    Q_INVOKABLE void triggerSecondary();
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void confirmHandsFree();
    Q_INVOKABLE void cancelHandsFree();

  Q_SIGNALS:
    void contentChanged();
    void eyesChanged();

  private:
    QString notice_;
    void phaseChanged();
    void updateEyes();
    void reveal();
    void press(const std::optional<HUDState::PanelAction>& action);

    HUDState& state_;
    Settings& settings_;
    bool reduceMotion_;
    std::optional<HUDState::PanelContent> panel_;
    Mascot::Pose pose_ = Mascot::Pose::idle;
    std::chrono::steady_clock::time_point enteredAt_;
    Mascot::Geometry eyes_;
    bool revealed_ = false;
    bool blinking_ = false;
    QTimer frameClock_;
    QTimer revealStep_;
    int revealStage_ = 0;
    Connection stateConnection_;
};

}  // namespace nelvo
