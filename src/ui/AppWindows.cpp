#include "ui/AppWindows.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QScreen>

#include "core/controller/DictationController.h"
#include "support/Log.h"
#include "support/Settings.h"

namespace nelvo {
namespace {

void centre(QQuickWindow* window) {
    if (!window || !window->screen()) return;
    const QRect area = window->screen()->availableGeometry();
    window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

// The controls draw with the Fusion style, which takes its colours from the window's palette.
void useControlsStyle() {
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        return true;
    }();
    (void)styled;
}

// Loads one of the windows' QML with its model and theme; none (and a log line) when it fails.
QQuickWindow* load(QQmlApplicationEngine& engine, const char* file, const char* modelName,
                   QObject& model, QObject& theme) {
    useControlsStyle();
    engine.rootContext()->setContextProperty(QString::fromLatin1(modelName), &model);
    engine.rootContext()->setContextProperty(QStringLiteral("theme"), &theme);
    engine.load(QUrl(QStringLiteral("qrc:/nelvo/ui/settings/") + QString::fromLatin1(file)));
    if (engine.rootObjects().isEmpty()) {
        Log::error(std::string("windows: the view of ") + file + " did not load");
        return nullptr;
    }
    return qobject_cast<QQuickWindow*>(engine.rootObjects().front());
}

}  // namespace

AppWindows::AppWindows(Parts parts) : parts_(parts) {}

AppWindows::~AppWindows() {
    // The windows go with their engines, before their models.
    onboardingEngine_.reset();
    onboardingModel_.reset();
    engine_.reset();
    model_.reset();
}

void AppWindows::showWindow() {
    if (!window_) buildSettings();
    if (!window_) return;
    // A minimised window comes back as it was before; show() alone leaves it minimised.
    if (window_->windowStates() & Qt::WindowMinimized)
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void AppWindows::setTrayMenu(QObject* menu) {
    trayMenu_ = menu;
    if (model_) model_->setTrayMenu(menu);
}

QQuickWindow* AppWindows::buildSettingsWindow(SettingsWindowModel& model,
                                              QQmlApplicationEngine& engine) {
    return load(engine, "SettingsWindow.qml", "settingsModel", model, model.theme());
}

void AppWindows::buildSettings() {
    GeneralPane::Parts general{parts_.settings,
                               parts_.capture,
                               parts_.launchAtLogin,
                               parts_.cues,
                               [this] { return parts_.controller.isDictating(); },
                               [this] { parts_.controller.rearmHotkey(); }};
    model_ = std::make_unique<SettingsWindowModel>(SettingsWindowModel::Parts{
        parts_.loop, parts_.settings, parts_.permissions, general, parts_.updates,
        [this] {
            if (onCheckForUpdates) onCheckForUpdates();
        },
        parts_.store, parts_.downloads, parts_.database, parts_.vocabulary, parts_.pasteboard,
        [] {
            return QFileDialog::getOpenFileName(
                nullptr, QStringLiteral("Choose a Wispr Flow dictionary"), QString(),
                QStringLiteral("Wispr Flow dictionary (*.sqlite);;All files (*)"));
        },
        parts_.openAccessibilitySettings});
    model_->setTrayMenu(trayMenu_);
    engine_ = std::make_unique<QQmlApplicationEngine>();
    window_ = buildSettingsWindow(*model_, *engine_);
    centre(window_);
    // Closed, the window gives its scene back (tens of megabytes of QML): it is built again the
    // next time it is asked for. Not from inside the close itself: on the next turn.
    if (window_) {
        QObject::connect(window_, &QWindow::visibleChanged, window_, [this](bool visible) {
            if (visible) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { releaseSettings(); }, Qt::QueuedConnection);
        });
    }
}

void AppWindows::releaseSettings() {
    if (!engine_ || (window_ && window_->isVisible())) return;
    engine_.reset();
    model_.reset();
    // The allocator keeps freed pages for later unless asked to hand them back.
    malloc_trim(0);
    Log::info("settings window closed \u2014 its scene is released");
}

void AppWindows::showOnboarding() {
    if (!onboarding_) buildOnboarding();
    if (!onboarding_) return;
    onboarding_->show();
    onboarding_->raise();
    onboarding_->requestActivate();
}

void AppWindows::finishOnboarding() {
    parts_.settings.setHasOnboarded(true);
    if (onboarding_) onboarding_->close();
    Log::info("onboarding complete");
    // Not from inside the button's own click: the window and its engine go on the next turn.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            onboardingEngine_.reset();
            onboardingModel_.reset();
        },
        Qt::QueuedConnection);
}

QQuickWindow* AppWindows::buildOnboardingWindow(OnboardingModel& model,
                                                QQmlApplicationEngine& engine) {
    return load(engine, "OnboardingWindow.qml", "onboardingModel", model, model.theme());
}

void AppWindows::buildOnboarding() {
    onboardingModel_ = std::make_unique<OnboardingModel>(OnboardingModel::Parts{
        parts_.settings, parts_.permissions, [this] { parts_.controller.rearmHotkey(); },
        parts_.openKeyboardSettings, [this] { finishOnboarding(); },
        parts_.openAccessibilitySettings,
        [this] {
            auto model = parts_.store.installedModel();
            return model && model->languages.size() > 1;
        },
        &parts_.downloads, parts_.keySeen});
    onboardingEngine_ = std::make_unique<QQmlApplicationEngine>();
    onboarding_ = buildOnboardingWindow(*onboardingModel_, *onboardingEngine_);
    centre(onboarding_);
}

}  // namespace nelvo
