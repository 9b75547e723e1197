#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "core/keys/HotkeyMonitor.h"
#include "platform/evdev/LayoutKeys.h"

namespace nelvo {

/// The trigger key on KDE Plasma's Wayland session, seen through kglobalaccel (inside KWin 5.27)
/// on the session bus: Nelvo registers one global shortcut, and its pressed and released signals
/// become the same flags-changed events the X11 tap gives. Every call to the bus is asynchronous.
///
/// kglobalaccel knows keys by their Qt key, which is the same for both hands' Ctrl, Shift and Alt,
/// and a bound key's presses no longer reach applications; Meta alone never fires (KWin keeps it
/// for its launcher). So only a trigger whose key has a Qt key of its own can be bound without
/// taking another key: Right Alt where the layout makes it AltGr (ISO_Level3_Shift on that key
/// alone). AltGr's characters still type while it is bound. KWin matches shortcuts by the layout
/// it has active, so the binding follows that layout: on one where Right Alt is plain Alt nothing
/// is bound, and the key is seen again once a layout with AltGr is active. For every other trigger,
/// or where no layout of the session makes Right Alt AltGr, the tap is not trusted and does not
/// install.
class KGlobalAccelTap final : public QObject, public KeyboardTap {
    Q_OBJECT

  public:
    /// `layouts`: the session's layouts, the first active until `activeLayoutIs` says otherwise.
    KGlobalAccelTap(MainLoop& loop, QDBusConnection bus, std::vector<XkbNames> layouts);
    KGlobalAccelTap(MainLoop& loop, QDBusConnection bus, const XkbNames& names)
        : KGlobalAccelTap(loop, std::move(bus), std::vector<XkbNames>{names}) {}
    ~KGlobalAccelTap() override;

    /// Whether the trigger can be bound on one of the session's layouts (before a trigger is told:
    /// whether any can).
    bool isTrusted() override;
    bool install(Handler handler) override;
    void uninstall() override;
    void reenable() override {}
    void setTrigger(std::uint16_t keyCode) override;
    /// KWin turns keys into shortcuts by the layout it has active: the trigger is bound again for
    /// that layout, or let go where the layout gives it no key of its own.
    void activeLayoutIs(const XkbNames& names);

    /// The Qt key kglobalaccel can bind for a trigger's key code on a layout without taking any
    /// other key; none when there is none.
    static std::optional<int> qtKeyFor(std::uint16_t keyCode, const XkbNames& layout);

    static constexpr const char* component = "nelvo";
    static constexpr const char* action = "push-to-talk";

  private Q_SLOTS:
    void shortcutPressed(const QString& component, const QString& action, qlonglong timestamp);
    void shortcutReleased(const QString& component, const QString& action, qlonglong timestamp);

  private:
    void bind();
    void report(bool down);

    MainLoop& loop_;
    QDBusConnection bus_;
    std::vector<XkbNames> layouts_;
    XkbNames layout_;  // the active one
    std::uint16_t trigger_ = 0;
    Handler handler_;
    bool installed_ = false;
    bool down_ = false;
    unsigned binding_ = 0;  // the last bind asked for; older answers are stale
    Lifetime lifetime_;
};

}  // namespace nelvo
