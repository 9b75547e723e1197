#include "ui/DBusControl.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "support/Log.h"

namespace nelvo {

DBusControl::DBusControl(QDBusConnection bus, std::function<void()> toggle, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), toggle_(std::move(toggle)) {
    if (!bus_.isConnected()) return;
    // Registering the object is local; the name is asked for without waiting on the bus.
    registered_ = bus_.registerObject(QString::fromLatin1(kPath), this,
                                      QDBusConnection::ExportScriptableSlots);
    if (!registered_) {
        Log::error(std::string("dbus: could not export ") + kPath);
        return;
    }
    auto request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << QString::fromLatin1(kService) << 4u;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<unsigned> reply = *w;
        // 1: the primary owner now.
        if (reply.isError() || reply.value() != 1) {
            Log::error(std::string("dbus: could not take the name ") + kService);
        }
        w->deleteLater();
    });
}

DBusControl::~DBusControl() {
    if (!registered_) return;
    // The name goes with the connection when the process ends.
    bus_.unregisterObject(QString::fromLatin1(kPath));
}

void DBusControl::Toggle() {
    if (toggle_) toggle_();
}

}  // namespace nelvo
