#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace nelvo {

class DictationController;
class LaunchAtLogin;
class Onboarding;
class Permissions;
class Settings;
class Updates;

/// The two windows the application opens on demand: settings ("Nelvo") and onboarding
/// ("Welcome to Nelvo"). Both are built on first request and kept.
class AppWindows {
  public:
    struct Parts {
        DictationController& controller;
        Settings& settings;
        Permissions& permissions;
        LaunchAtLogin& launchAtLogin;
        Updates& updates;
    };

    explicit AppWindows(Parts parts);
    ~AppWindows();

    void showWindow();
    void showOnboarding();
    /// Runs a user-initiated update check.
    std::function<void()> onCheckForUpdates;

    QWidget* settingsWindow() const { return window_; }
    QWidget* onboardingWindow() const { return onboarding_; }

  private:
    QWidget* buildSettings();
    QWidget* buildOnboarding();
    void finishOnboarding();

    Parts parts_;
    QPointer<QWidget> window_;
    QPointer<QWidget> onboarding_;
    std::unique_ptr<Onboarding> flow_;
};

/// The mark of the window headers, animated unless the desktop reduces motion.
class MarkWidget final : public QWidget {
  public:
    MarkWidget(double height, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double height_;
};

}  // namespace nelvo
