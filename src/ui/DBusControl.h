#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace nelvo {

/// Nelvo's name on the session bus, `app.brintor.nelvo`, with one method on `/app/brintor/nelvo`:
/// `app.brintor.nelvo.Control.Toggle`, which starts a hands-free dictation or ends the running
/// one — for desktops whose shortcuts call D-Bus methods.
class DBusControl final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.brintor.nelvo.Control")

  public:
    static constexpr const char* kService = "app.brintor.nelvo";
    static constexpr const char* kPath = "/app/brintor/nelvo";

    DBusControl(QDBusConnection bus, std::function<void()> toggle, QObject* parent = nullptr);
    ~DBusControl() override;

  public Q_SLOTS:
    Q_SCRIPTABLE void Toggle();

  private:
    QDBusConnection bus_;
    std::function<void()> toggle_;
    bool registered_ = false;
};

}  // namespace nelvo
