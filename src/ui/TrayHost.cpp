#include "ui/TrayHost.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "support/Log.h"

namespace nelvo {
namespace {

const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString path = QStringLiteral("/StatusNotifierWatcher");
const QString interface = QStringLiteral("org.kde.StatusNotifierWatcher");

}  // namespace

TrayHost::TrayHost(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      watcher_(service, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (owner.isEmpty()) {
                    ++question_;  // an answer still on its way is about the watcher that went
                    set(false);
                } else {
                    ask();
                }
            });
    bus_.connect(service, path, interface, QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(hostRegistered()));
    bus_.connect(service, path, interface, QStringLiteral("StatusNotifierHostUnregistered"), this,
                 SLOT(hostUnregistered()));
    ask();
}

void TrayHost::hostRegistered() {
    ++question_;
    set(true);
}

// Another host may still be there: only the watcher knows.
void TrayHost::hostUnregistered() {
    ask();
}

void TrayHost::ask() {
    const unsigned question = ++question_;
    auto call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                if (question != question_) return;  // a later question or signal settled it
                QDBusPendingReply<QDBusVariant> reply = *answer;
                // No watcher on the bus answers with an error: no host either.
                set(!reply.isError() && reply.value().variant().toBool());
            });
}

void TrayHost::set(bool present) {
    if (present_ == present) return;
    present_ = present;
    Log::info(present ? "tray: a StatusNotifier host is on the desktop"
                      : "tray: no StatusNotifier host on the desktop");
    Q_EMIT changed(present);
}

}  // namespace nelvo
