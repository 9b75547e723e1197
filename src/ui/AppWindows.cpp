#include "ui/AppWindows.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Onboarding.h"
#include "core/Permissions.h"
#include "core/Updates.h"
#include "core/controller/DictationController.h"
#include "support/BuildVersion.h"
#include "support/Log.h"
#include "support/Settings.h"
#include "ui/ReducedMotion.h"

namespace nelvo {
namespace {

QLabel* wrapped(const std::string& text, QWidget* parent, bool quiet = false) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setWordWrap(true);
    if (quiet) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void centre(QWidget* window) {
    if (QScreen* screen = window->screen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
}

void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

bool darkAppearance(const QWidget* widget) {
    return widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

}  // namespace

MarkWidget::MarkWidget(double height, QWidget* parent) : QWidget(parent), height_(height) {
    auto e = NelvoMark::eyes(height_, 0, true);
    setFixedSize(static_cast<int>(std::ceil(e.frameWidth + 2 * 3.2 * 0.45 * height_ / 16.4)),
                 static_cast<int>(std::ceil(height_)));
    // Still under reduced motion: no timeline at all.
    if (desktopReducesMotion()) return;
    auto* clock = new QTimer(this);
    clock->setInterval(1000 / 60);
    connect(clock, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock->start();
}

void MarkWidget::paintEvent(QPaintEvent*) {
    const double seconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    auto e = NelvoMark::eyes(height_, seconds, desktopReducesMotion());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = darkAppearance(this) ? QColor::fromRgbF(0.902f, 0.91f, 0.918f)
                                            : QColor::fromRgbF(0.106f, 0.114f, 0.122f);
    for (int x : {-1, 1}) {
        const double cx = width() / 2.0 + e.offset + e.gap * x / 2;
        QPainterPath eye;
        eye.addRoundedRect(
            QRectF(cx - e.eyeWidth / 2, (height() - e.eyeHeight) / 2, e.eyeWidth, e.eyeHeight),
            e.radius, e.radius);
        painter.fillPath(eye, ink);
    }
}

AppWindows::AppWindows(Parts parts) : parts_(parts) {}

AppWindows::~AppWindows() {
    delete onboarding_.data();
    engine_.reset();  // the settings window with it, before its model
    model_.reset();
}

void AppWindows::showWindow() {
    if (!window_) buildSettings();
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->requestActivate();
}

QQuickWindow* AppWindows::buildSettingsWindow(SettingsWindowModel& model,
                                              QQmlApplicationEngine& engine) {
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        return true;
    }();
    (void)styled;
    engine.rootContext()->setContextProperty(QStringLiteral("settingsModel"), &model);
    engine.rootContext()->setContextProperty(QStringLiteral("theme"), &model.theme());
    engine.load(QUrl(QStringLiteral("qrc:/nelvo/ui/settings/SettingsWindow.qml")));
    if (engine.rootObjects().isEmpty()) {
        Log::error("settings: the window's view did not load");
        return nullptr;
    }
    return qobject_cast<QQuickWindow*>(engine.rootObjects().front());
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
        parts_.store, parts_.database, parts_.vocabulary, parts_.pasteboard,
        [] {
            return QFileDialog::getOpenFileName(
                nullptr, QStringLiteral("Choose a Wispr Flow dictionary"), QString(),
                QStringLiteral("Wispr Flow dictionary (*.sqlite);;All files (*)"));
        },
        parts_.openAccessibilitySettings});
    engine_ = std::make_unique<QQmlApplicationEngine>();
    window_ = buildSettingsWindow(*model_, *engine_);
    if (window_ && window_->screen()) {
        const QRect area = window_->screen()->availableGeometry();
        window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
}

void AppWindows::showOnboarding() {
    if (!onboarding_) {
        onboarding_ = buildOnboarding();
        centre(onboarding_);
    }
    bringToFront(onboarding_);
}

void AppWindows::finishOnboarding() {
    parts_.settings.setHasOnboarded(true);
    if (onboarding_) {
        onboarding_->close();
        onboarding_->deleteLater();
    }
    onboarding_ = nullptr;
    flow_.reset();
    Log::info("onboarding complete");
}

QWidget* AppWindows::buildOnboarding() {
    flow_ = std::make_unique<Onboarding>(parts_.permissions.accessibilityGranted(),
                                         parts_.permissions.microphoneGranted());
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("Welcome to Nelvo"));
    window->setFixedSize(520, 460);
    auto* layout = new QVBoxLayout(window);

    auto* header = new QHBoxLayout;
    header->addWidget(new MarkWidget(22, window));
    header->addWidget(new QLabel(QStringLiteral("Nelvo"), window));
    header->addStretch();
    auto* counter = new QLabel(window);
    counter->setFont(QFont(QStringLiteral("monospace")));
    header->addWidget(counter);
    layout->addLayout(header);

    auto* pages = new QStackedWidget(window);
    layout->addWidget(pages, 1);

    // Welcome.
    auto* welcome = new QWidget(pages);
    auto* welcomeLayout = new QVBoxLayout(welcome);
    for (const auto& line : Onboarding::welcomeLines())
        welcomeLayout->addWidget(wrapped(line, welcome));
    welcomeLayout->addStretch();
    pages->addWidget(welcome);

    // Permissions.
    auto* permissionsPage = new QWidget(pages);
    auto* permissionsLayout = new QVBoxLayout(permissionsPage);
    permissionsLayout->addWidget(wrapped(Onboarding::permissionsLead(), permissionsPage));
    std::vector<std::pair<QLabel*, QPushButton*>> rows;
    for (int i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        auto* text = wrapped({}, permissionsPage);
        auto* button = new QPushButton(permissionsPage);
        row->addWidget(text, 1);
        row->addWidget(button);
        permissionsLayout->addLayout(row);
        rows.emplace_back(text, button);
    }
    auto* note = wrapped({}, permissionsPage, true);
    permissionsLayout->addWidget(note);
    permissionsLayout->addStretch();
    pages->addWidget(permissionsPage);

    // Try it.
    auto* tryIt = new QWidget(pages);
    auto* tryLayout = new QVBoxLayout(tryIt);
    auto* tryLines = wrapped({}, tryIt);
    tryLayout->addWidget(tryLines);
    auto* picker = new QComboBox(tryIt);
    for (auto t : allHotkeyTriggers) {
        picker->addItem(QString::fromStdString(std::string(label(t))), static_cast<int>(t));
    }
    tryLayout->addWidget(picker, 0, Qt::AlignLeft);
    auto* area = new QPlainTextEdit(tryIt);
    area->setAccessibleName(QStringLiteral("Try it"));
    tryLayout->addWidget(area, 1);
    auto* fnNotice = wrapped({}, tryIt, true);
    tryLayout->addWidget(fnNotice);
    auto* done = wrapped(Onboarding::doneLine(), tryIt);
    tryLayout->addWidget(done);
    pages->addWidget(tryIt);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    layout->addLayout(footer);

    auto render = std::make_shared<std::function<void()>>();
    *render = [this, window, counter, pages, rows, note, tryLines, picker, fnNotice, done, footer,
               weak = std::weak_ptr(render)] {
        auto self = weak.lock();
        if (!flow_ || !self) return;
        counter->setText(QString::fromStdString(flow_->counter()));
        pages->setCurrentIndex(static_cast<int>(flow_->step()));
        auto permissionRows = flow_->permissionRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& row = permissionRows[i];
            rows[i].first->setText(QString::fromStdString((row.granted ? "✓ " : "○ ") + row.title +
                                                          "\n" + row.detail));
            rows[i].second->setText(QString::fromStdString(row.button));
            rows[i].second->setVisible(!row.granted);
        }
        auto accessibilityNote = flow_->accessibilityNote();
        note->setVisible(accessibilityNote.has_value());
        note->setText(QString::fromStdString(accessibilityNote.value_or("")));
        auto trigger = parts_.settings.trigger();
        auto lines = Onboarding::tryItLines(trigger);
        tryLines->setText(QString::fromStdString(lines[0] + "\n" + lines[1]));
        picker->setCurrentIndex(picker->findData(static_cast<int>(trigger)));
        auto notice = Onboarding::fnNotice(trigger, Permissions::fnSystemAction(),
                                           parts_.settings.fnNoticePreview());
        fnNotice->setVisible(notice.has_value());
        if (notice) fnNotice->setText(QString::fromStdString((*notice)[0] + " " + (*notice)[1]));
        done->setVisible(flow_->heardSomething());

        while (footer->count() > 1) {
            auto* item = footer->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const auto& button : flow_->buttons()) {
            auto* push = new QPushButton(QString::fromStdString(button.label), window);
            push->setDefault(button.primary);
            push->setAutoDefault(button.returnKey);
            footer->addWidget(push);
            QObject::connect(push, &QPushButton::clicked, window, [this, button, self] {
                if (!flow_) return;
                auto effect = flow_->press(button);
                if (effect == Onboarding::Button::Effect::finish) {
                    finishOnboarding();
                    return;
                }
                if (effect == Onboarding::Button::Effect::refreshAndNext) {
                    flow_->setPermissions(parts_.permissions.accessibilityGranted(),
                                          parts_.permissions.microphoneGranted());
                }
                (*self)();
            });
        }
    };
    QObject::connect(rows[0].second, &QPushButton::clicked, window, [this, render] {
        parts_.permissions.requestMicrophone();
        flow_->setPermissions(parts_.permissions.accessibilityGranted(),
                              parts_.permissions.microphoneGranted());
        (*render)();
    });
    QObject::connect(rows[1].second, &QPushButton::clicked, window,
                     [this] { parts_.permissions.requestAccessibilityIfNeeded(); });
    QObject::connect(picker, &QComboBox::activated, window, [this, picker, render](int index) {
        parts_.settings.setTrigger(static_cast<HotkeyTrigger>(picker->itemData(index).toInt()));
        parts_.controller.rearmHotkey();
        (*render)();
    });
    QObject::connect(area, &QPlainTextEdit::textChanged, window, [this, area, render] {
        if (!flow_) return;
        flow_->typed(area->toPlainText().toStdString());
        (*render)();
    });
    (*render)();
    return window;
}

}  // namespace nelvo
