#pragma once

#include <QObject>
#include <QVariantMap>

#include "support/Signal.h"

namespace nelvo {

class Settings;

/// The look of Nelvo's windows for QML: the colours of the user's appearance ("light", "dark", or
/// following the desktop's palette for anything else) and the product mark's eyes. The pill does
/// not use it: it looks the same over any background.
class Theme final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)

  public:
    explicit Theme(Settings& settings, QObject* parent = nullptr);

    bool dark() const;
    QVariantMap colors() const;
    bool reduceMotion() const;
    /// The mark's eyes, `height` points tall, at `seconds` of wall-clock time (still under reduced
    /// motion): {frameWidth, eyeWidth, eyeHeight, radius, gap, offset}.
    Q_INVOKABLE QVariantMap mark(double height, double seconds) const;

  Q_SIGNALS:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Settings& settings_;
    Connection appearanceChanged_;
};

}  // namespace nelvo
