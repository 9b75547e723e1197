#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include "core/settings/GeneralPane.h"

namespace nelvo {

class Updates;

/// The general pane for QML: its rows' values, texts and enabling, from `GeneralPane`.
class GeneralModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList triggers READ triggers CONSTANT)
    Q_PROPERTY(int triggerIndex READ triggerIndex NOTIFY changed)
    Q_PROPERTY(QVariantList microphones READ microphones NOTIFY changed)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY changed)
    Q_PROPERTY(bool pinnedIsAway READ pinnedIsAway NOTIFY changed)
    Q_PROPERTY(QString microphoneExplanation READ microphoneExplanation NOTIFY changed)
    Q_PROPERTY(bool sound READ sound NOTIFY changed)
    Q_PROPERTY(bool cleanup READ cleanup NOTIFY changed)
    Q_PROPERTY(bool formatting READ formatting NOTIFY changed)
    Q_PROPERTY(bool fastMode READ fastMode NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(QString launchExplanation READ launchExplanation NOTIFY changed)
    Q_PROPERTY(int appearanceIndex READ appearanceIndex NOTIFY changed)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(QString checkUnavailable READ checkUnavailable NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)

  public:
    GeneralModel(GeneralPane::Parts parts, Updates& updates, std::function<void()> checkForUpdates,
                 QObject* parent = nullptr);

    GeneralPane& pane() { return pane_; }

    QStringList triggers() const;
    int triggerIndex() const;
    QVariantList microphones() const;
    int microphoneIndex() const;
    bool pinnedIsAway() const { return pane_.pinnedIsAway(); }
    QString microphoneExplanation() const;
    bool sound() const;
    bool cleanup() const;
    bool formatting() const;
    bool fastMode() const;
    bool launchAtLogin() const { return pane_.launchAtLogin(); }
    QString launchExplanation() const;
    int appearanceIndex() const;
    bool canCheck() const;
    /// Why the check for updates cannot start now; empty when it can.
    QString checkUnavailable() const;
    QString version() const;

    Q_INVOKABLE void shown() { pane_.shown(); }
    Q_INVOKABLE void chooseTrigger(int index);
    Q_INVOKABLE void chooseMicrophone(int index);
    Q_INVOKABLE void forgetMicrophone() { pane_.pin(std::nullopt); }
    Q_INVOKABLE void setSound(bool on) { pane_.setSound(on); }
    Q_INVOKABLE void setCleanup(bool on) { pane_.setCleanup(on); }
    Q_INVOKABLE void setFormatting(bool on) { pane_.setFormatting(on); }
    Q_INVOKABLE void setFastMode(bool on) { pane_.setFastMode(on); }
    Q_INVOKABLE void setLaunchAtLogin(bool on) { pane_.setLaunchAtLogin(on); }
    Q_INVOKABLE void chooseAppearance(int index);
    Q_INVOKABLE void checkForUpdates();

  Q_SIGNALS:
    void changed();

  private:
    Settings& settings_;
    Updates& updates_;
    std::function<void()> checkForUpdates_;
    GeneralPane pane_;
    Connection paneChanged_;
    Connection canCheckChanged_;
};

}  // namespace nelvo
