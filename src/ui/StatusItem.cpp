#include "ui/StatusItem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

#include "core/Updates.h"
#include "core/controller/DictationController.h"
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "support/Settings.h"

namespace nelvo {

StatusItem::StatusItem(DictationController& controller, Settings& settings, Updates& updates,
                       Pasteboard& pasteboard, Actions actions)
    : controller_(controller),
      settings_(settings),
      updates_(updates),
      pasteboard_(pasteboard),
      actions_(std::move(actions)) {
    status_ = menu_.addAction(QString());
    status_->setEnabled(false);
    menu_.addSeparator();
    copy_ = menu_.addAction(QStringLiteral("Copy Last Dictation"));
    QObject::connect(copy_, &QAction::triggered, [this] { copyLastDictation(); });
    fix_ = menu_.addAction(QStringLiteral("Fix Last Dictation…"));
    QObject::connect(fix_, &QAction::triggered, [this] { fixLastDictation(); });
    QAction* open = menu_.addAction(QStringLiteral("Open Nelvo…"));
    QObject::connect(open, &QAction::triggered, [this] {
        if (actions_.openDiagnostics) actions_.openDiagnostics();
    });
    check_ = menu_.addAction(QStringLiteral("Check for Updates…"));
    menu_.setToolTipsVisible(true);
    QObject::connect(check_, &QAction::triggered, [this] {
        Log::info("updates: user asked for a check");
        if (actions_.checkForUpdates) actions_.checkForUpdates();
    });
    menu_.addSeparator();
    quit_ = menu_.addAction(QStringLiteral("Quit Nelvo"));
    quit_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit_->setShortcutVisibleInContextMenu(true);
    QObject::connect(quit_, &QAction::triggered, [this] {
        if (actions_.quit) actions_.quit();
    });

    connections_.push_back(controller_.changed.connect([this](const auto&) { refresh(); }));
    connections_.push_back(controller_.hud().changed.connect([this](const HUDState::Field& f) {
        if (f == HUDState::Field::phase) refresh();
    }));
    connections_.push_back(settings_.changed.connect([this](const auto&) { refresh(); }));
    connections_.push_back(updates_.canCheckChanged.connect([this](const bool&) { refresh(); }));
    refresh();
}

void StatusItem::setHostPresent(bool present) {
    if (present && !tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setContextMenu(&menu_);
        tray_->setToolTip(QStringLiteral("Nelvo"));
        drawGlyph();
    }
    if (tray_) tray_->setVisible(present);
}

std::string StatusItem::statusLine(bool isReady, const std::optional<std::string>& lastError,
                                   std::string_view triggerLabel, bool keySeen) {
    if (isReady && !keySeen) {
        return "Start dictation with nelvo --toggle \u2014 " + std::string(triggerLabel) +
               " needs a step in Settings";
    }
    if (isReady) return "Hold " + std::string(triggerLabel) + " to dictate";
    return lastError.value_or("Not ready");
}

void StatusItem::showDownloads(ModelDownloads& downloads) {
    downloads_ = &downloads;
    download_ = new QAction(&menu_);
    download_->setEnabled(false);
    download_->setVisible(false);
    menu_.insertAction(copy_, download_);
    connections_.push_back(downloads.changed.connect([this] { refresh(); }));
    refresh();
}

void StatusItem::refresh() {
    if (download_) {
        const auto line = downloads_->progressLine();
        download_->setText(QString::fromStdString(line.value_or("")));
        download_->setVisible(line.has_value());
    }
    status_->setText(
        QString::fromStdString(statusLine(controller_.isReady(), controller_.lastError(),
                                          label(settings_.trigger()), !keySeen_ || keySeen_())));
    const bool hasLast = controller_.lastDictation().has_value();
    copy_->setEnabled(hasLast);
    fix_->setEnabled(hasLast);
    check_->setEnabled(updates_.canCheck());
    // Greyed, the entry says why: as its tip in the menu, and beside it where the settings window
    // stands in for the tray.
    const QString why = QString::fromStdString(updates_.unavailableReason());
    check_->setToolTip(why);
    check_->setStatusTip(why);
    if (controller_.glyphState() != shownGlyph_) drawGlyph();
}

void StatusItem::drawGlyph() {
    const auto glyph = controller_.glyphState();
    shownGlyph_ = glyph;
    QIcon icon;
    for (qreal scale : {1.0, 1.5, 2.0})
        icon.addPixmap(QPixmap::fromImage(glyphImage(glyph, ink_.colour(), scale)));
    if (tray_) tray_->setIcon(icon);
}

namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& colour) {
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

GlyphInk::GlyphInk(std::function<void()> onChange)
    : onChange_(std::move(onChange)), colour_(of(QGuiApplication::palette())) {
    // A change of theme or colour scheme reaches the application as a new palette.
    QCoreApplication::instance()->installEventFilter(this);
}

QColor GlyphInk::of(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    if (contrast(text, window) >= 3) return text;
    return contrast(Qt::black, window) >= contrast(Qt::white, window) ? QColor(Qt::black)
                                                                      : QColor(Qt::white);
}

bool GlyphInk::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        const QColor now = of(QGuiApplication::palette());
        if (now != colour_) {
            colour_ = now;
            if (onChange_) onChange_();
        }
    }
    return false;
}

QImage StatusItem::glyphImage(MenuBarGlyph::State state, const QColor& colour, qreal scale) {
    const int pixels = static_cast<int>(std::lround(MenuBarGlyph::side * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are given with y growing upward from the bottom left.
    painter.translate(0, pixels);
    painter.scale(scale, -scale);
    for (const auto& shape : MenuBarGlyph::shapes(state)) {
        painter.save();
        painter.translate(shape.translateX, shape.translateY);
        painter.rotate(shape.rotationDegrees);  // counter-clockwise in the y-up frame
        QPainterPath path;
        path.addRoundedRect(QRectF(shape.x, shape.y, shape.width, shape.height), shape.radius,
                            shape.radius);
        painter.fillPath(path, colour);
        painter.restore();
    }
    return image;
}

void StatusItem::copyLastDictation() {
    const auto& last = controller_.lastDictation();
    if (!last) return;
    pasteboard_.setText(*last);
    Log::info("controller: last dictation copied to clipboard");
}

void StatusItem::fixLastDictation() {
    if (!controller_.lastDictation()) return;
    HistoryIntent::shared().fixLatest = true;
    if (actions_.openDiagnostics) actions_.openDiagnostics();
    NotificationCenter::shared().post(Notifications::nelvoShowPane, "history");
    NotificationCenter::shared().post(Notifications::nelvoFixLastDictation);
}

}  // namespace nelvo
