#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <optional>

namespace nelvo {

/// Whether the desktop shows tray items: a StatusNotifier host registered with the watcher
/// (org.kde.StatusNotifierWatcher) on the session bus, followed as it comes and goes. Every
/// question to the bus is asynchronous: the main thread never waits on the watcher.
class TrayHost final : public QObject {
    Q_OBJECT

  public:
    explicit TrayHost(QDBusConnection bus, QObject* parent = nullptr);

    /// The last answer; none until the first one arrives.
    std::optional<bool> present() const { return present_; }

  Q_SIGNALS:
    /// A first answer, or a change.
    void changed(bool present);

  private Q_SLOTS:
    void hostRegistered();
    void hostUnregistered();

  private:
    void ask();
    void set(bool present);

    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    std::optional<bool> present_;
    unsigned question_ = 0;
};

}  // namespace nelvo
