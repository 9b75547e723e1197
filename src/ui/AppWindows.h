#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <memory>

#include "ui/OnboardingModel.h"
#include "ui/SettingsWindowModel.h"

class QQmlApplicationEngine;

namespace nelvo {

class AudioCapture;
class Cues;
class DictationController;
class LaunchAtLogin;
class Permissions;
class Settings;
class Updates;

/// The two windows the application opens on demand: settings ("Nelvo") and onboarding
/// ("Welcome to Nelvo"). Both are built on first request and kept.
class AppWindows {
  public:
    struct Parts {
        MainLoop& loop;
        DictationController& controller;
        Settings& settings;
        Permissions& permissions;
        LaunchAtLogin& launchAtLogin;
        Updates& updates;
        AudioCapture& capture;
        Cues& cues;
        ModelStore& store;
        ModelDownloads& downloads;
        Database& database;
        Vocabulary& vocabulary;
        Pasteboard& pasteboard;
        /// Opens the desktop's accessibility and keyboard settings.
        std::function<void()> openAccessibilitySettings;
        std::function<void()> openKeyboardSettings;
        /// Whether the session lets Nelvo see the trigger key; none: it does.
        std::function<bool()> keySeen = {};
    };

    explicit AppWindows(Parts parts);
    ~AppWindows();

    void showWindow();
    void showOnboarding();
    /// The tray menu's commands for the settings window (see SettingsWindowModel::trayMenu).
    void setTrayMenu(QObject* menu);
    /// Runs a user-initiated update check.
    std::function<void()> onCheckForUpdates;

    /// The settings window's view and its model, built on their own (the application builds them
    /// on first request; tests build them directly).
    static QQuickWindow* buildSettingsWindow(SettingsWindowModel& model,
                                             QQmlApplicationEngine& engine);
    static QQuickWindow* buildOnboardingWindow(OnboardingModel& model,
                                               QQmlApplicationEngine& engine);

  private:
    void buildSettings();
    void releaseSettings();
    void buildOnboarding();
    void finishOnboarding();

    Parts parts_;
    std::unique_ptr<SettingsWindowModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    QObject* trayMenu_ = nullptr;
    std::unique_ptr<OnboardingModel> onboardingModel_;
    std::unique_ptr<QQmlApplicationEngine> onboardingEngine_;
    QPointer<QQuickWindow> onboarding_;
};

}  // namespace nelvo
