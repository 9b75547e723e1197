#include "ui/TrayMenuModel.h"

#include <QVariantMap>

#include "support/Log.h"

namespace nelvo {

TrayMenuModel::TrayMenuModel(QAction* status, std::vector<QAction*> entries, QObject* parent)
    : QObject(parent), status_(status), entries_(std::move(entries)) {
    connect(status_, &QAction::changed, this, &TrayMenuModel::changed);
    for (QAction* entry : entries_)
        connect(entry, &QAction::changed, this, &TrayMenuModel::changed);
}

void TrayMenuModel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT changed();
}

QString TrayMenuModel::status() const {
    return status_->text();
}

QVariantList TrayMenuModel::entries() const {
    QVariantList out;
    for (const QAction* entry : entries_) {
        out << QVariantMap{{"text", entry->text()},
                           {"enabled", entry->isEnabled()},
                           {"detail", entry->isEnabled() ? QString() : entry->statusTip()}};
    }
    return out;
}

QString TrayMenuModel::advice() const {
    return advice(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QString TrayMenuModel::advice(const QString& desktop) {
    if (desktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive)) {
        return QStringLiteral(
            "For Nelvo's icon in the top bar, turn on the AppIndicator extension (Debian package "
            "gnome-shell-extension-appindicator).");
    }
    return QStringLiteral(
        "For Nelvo's icon in the panel, add a system tray that shows StatusNotifier items to "
        "it.");
}

void TrayMenuModel::trigger(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    QAction* entry = entries_[static_cast<std::size_t>(index)];
    if (!entry->isEnabled()) return;
    Log::info("window: \"" + entry->text().toStdString() +
              "\" chosen from the tray menu's entries");
    entry->trigger();
}

}  // namespace nelvo
