#include "platform/kde/KdeKeyboardLayouts.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "support/Log.h"

namespace nelvo {
namespace {

const QString service = QStringLiteral("org.kde.keyboard");
const QString path = QStringLiteral("/Layouts");
const QString interface = QStringLiteral("org.kde.KeyboardLayouts");

std::string describe(const XkbNames& names) {
    return names.layout + (names.variant.empty() ? "" : "(" + names.variant + ")");
}

}  // namespace

KdeKeyboardLayouts::KdeKeyboardLayouts(QDBusConnection bus, Configured configured)
    : bus_(std::move(bus)), configured_(std::move(configured)), layouts_(configured_()) {
    bus_.connect(service, path, interface, QStringLiteral("layoutChanged"), this,
                 SLOT(layoutChanged(uint)));
    bus_.connect(service, path, interface, QStringLiteral("layoutListChanged"), this,
                 SLOT(layoutListChanged()));
    ask();
}

void KdeKeyboardLayouts::ask() {
    auto call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("getLayout"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            Log::info("keyboard: KWin does not say which layout is active (" +
                      reply.error().message().toStdString() + ")");
            return;
        }
        layoutChanged(reply.value());
    });
}

std::optional<XkbNames> KdeKeyboardLayouts::current() const {
    std::lock_guard lock(mutex_);
    if (!index_ || *index_ >= layouts_.size()) return std::nullopt;
    return layouts_[*index_];
}

void KdeKeyboardLayouts::layoutChanged(uint index) {
    std::optional<XkbNames> now;
    {
        std::lock_guard lock(mutex_);
        index_ = index;
        if (index < layouts_.size()) now = layouts_[index];
    }
    if (now) {
        Log::info("keyboard: typing with the layout " + describe(*now));
    } else {
        Log::info("keyboard: KWin's layout " + std::to_string(index) +
                  " is not on the session's list; typing with the first");
    }
    if (changed_) changed_();
}

void KdeKeyboardLayouts::setOnChange(std::function<void()> changed) {
    changed_ = std::move(changed);
}

void KdeKeyboardLayouts::layoutListChanged() {
    auto layouts = configured_();
    {
        std::lock_guard lock(mutex_);
        layouts_ = std::move(layouts);
        index_.reset();
    }
    ask();
}

}  // namespace nelvo
