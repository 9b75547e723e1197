#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/evdev/LayoutKeys.h"

namespace nelvo {

/// Which of the session's keyboard layouts KWin has active, followed over the session bus
/// (`org.kde.keyboard`, which KWin serves): asked once at start and then told by its
/// `layoutChanged` signal, every call asynchronous. KWin gives the layouts by their display names
/// only, so their XKB names come from the session's own list, in KWin's order (`configured`: read
/// again when KWin says the list changed).
class KdeKeyboardLayouts final : public QObject {
    Q_OBJECT

  public:
    using Configured = std::function<std::vector<XkbNames>()>;
    KdeKeyboardLayouts(QDBusConnection bus, Configured configured);

    /// The active layout; none until KWin has answered, or where its index is not on the list.
    std::optional<XkbNames> current() const;
    /// Told on the main thread each time KWin says which layout is active.
    void setOnChange(std::function<void()> changed);

  private Q_SLOTS:
    void layoutChanged(uint index);
    void layoutListChanged();

  private:
    void ask();

    QDBusConnection bus_;
    Configured configured_;
    mutable std::mutex mutex_;  // the typing may ask from another thread
    std::vector<XkbNames> layouts_;
    std::optional<uint> index_;
    std::function<void()> changed_;
};

}  // namespace nelvo
