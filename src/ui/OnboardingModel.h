#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

#include "core/Onboarding.h"
#include "support/Signal.h"
#include "transcription/ModelDownloads.h"
#include "ui/Theme.h"

namespace nelvo {

class DictationController;
class Permissions;
class Settings;

/// The onboarding window for QML: the step, its texts, the permission rows and the footer's
/// buttons, all from `Onboarding`.
class OnboardingModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(QStringList welcomeLines READ welcomeLines NOTIFY changed)
    Q_PROPERTY(QString downloadLine READ downloadLine NOTIFY changed)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY changed)
    Q_PROPERTY(QString permissionsLead READ permissionsLead CONSTANT)
    Q_PROPERTY(QVariantList permissionRows READ permissionRows NOTIFY changed)
    Q_PROPERTY(QString accessibilityNote READ accessibilityNote NOTIFY changed)
    Q_PROPERTY(QStringList tryItLines READ tryItLines NOTIFY changed)
    Q_PROPERTY(QStringList triggers READ triggers CONSTANT)
    Q_PROPERTY(int triggerIndex READ triggerIndex NOTIFY changed)
    Q_PROPERTY(QStringList fnNotice READ fnNotice NOTIFY changed)
    Q_PROPERTY(bool heardSomething READ heardSomething NOTIFY changed)
    Q_PROPERTY(QString doneLine READ doneLine CONSTANT)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)

  public:
    struct Parts {
        Settings& settings;
        Permissions& permissions;
        /// Re-arms the trigger after it changed.
        std::function<void()> rearmHotkey;
        std::function<void()> openKeyboardSettings;
        /// Marks onboarding done and closes the window.
        std::function<void()> finish;
        /// The desktop's accessibility settings, for when turning the bus on was not enough.
        std::function<void()> openAccessibilitySettings = {};
        /// Whether a multilingual speech model is installed.
        std::function<bool()> multilingual = {};
        /// The model download, when there is one to show.
        ModelDownloads* downloads = nullptr;
        /// Whether the session lets Nelvo see the trigger key; none: it does.
        std::function<bool()> keySeen = {};
    };

    explicit OnboardingModel(Parts parts, QObject* parent = nullptr);

    Theme& theme() { return theme_; }

    int step() const { return static_cast<int>(flow_.step()); }
    QString counter() const;
    QStringList welcomeLines() const;
    /// What is being downloaded, how large it is and how far it got; empty when nothing is.
    QString downloadLine() const;
    /// 0…1 while downloading, −1 otherwise.
    double downloadProgress() const;
    QString permissionsLead() const;
    QVariantList permissionRows() const;
    QString accessibilityNote() const;
    QStringList tryItLines() const;
    QStringList triggers() const;
    int triggerIndex() const;
    QStringList fnNotice() const;
    bool heardSomething() const { return flow_.heardSomething(); }
    QString doneLine() const;
    QVariantList buttons() const;

    /// A footer button, by its place in `buttons`.
    Q_INVOKABLE void press(int index);
    /// The button of a permission row: 0 the microphone, 1 accessibility.
    Q_INVOKABLE void permissionAction(int row);
    Q_INVOKABLE void chooseTrigger(int index);
    Q_INVOKABLE void typed(const QString& text);
    Q_INVOKABLE void openKeyboardSettings();
    /// Reads the permissions again (the window is active again: the user may have granted one
    /// elsewhere).
    Q_INVOKABLE void recheck();

  Q_SIGNALS:
    void changed();

  private:
    void refreshPermissions();

    Parts parts_;
    Onboarding flow_;
    Theme theme_;
    Connection downloadsChanged_;
};

}  // namespace nelvo
