#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/delivery/TextInjector.h"
#include "platform/evdev/LayoutKeys.h"

namespace nelvo {

/// Typing on GNOME's Wayland session through a remote-desktop session: the desktop portal's
/// `org.freedesktop.portal.RemoteDesktop` (a keyboard only, remembered with a restore token, so
/// the user is asked once), or, where no portal offers it, mutter's own
/// `org.gnome.Mutter.RemoteDesktop`. Characters go as key symbols, which mutter types with the key
/// and the Shift or AltGr of its layout; a text with a character the layout lacks is not typed
/// (`canType`) and gets pasted instead, through the X11 clipboard that Xwayland shares.
///
/// The session opens in the background (`open`); until it is open, typing answers false. Every
/// call to the bus is asynchronous: the keys are sent and never waited on.
class RemoteDesktopKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT

  public:
    enum class Route { none, portal, mutter };

    /// `tokenFile` keeps the portal's restore token between runs.
    RemoteDesktopKeySynthesizer(QDBusConnection bus, const XkbNames& layout, std::string tokenFile);
    ~RemoteDesktopKeySynthesizer() override;

    /// Starts opening the session: through the portal where it offers remote desktop, else
    /// through mutter. `opened` runs on the main thread with the route taken (none: it failed).
    void open(std::function<void(Route)> opened = {});
    bool isOpen() const { return open_; }
    Route route() const { return route_; }

    bool typeChunk(const std::u16string& units) override;
    bool canType(const std::u16string& units) override;
    bool pasteShortcut(PasteKeys keys) override;
    void pause(Duration duration) override;

  private Q_SLOTS:
    void portalResponse(uint response, const QVariantMap& results);
    void sessionClosed();
    void selectionOwnerChanged(const QVariantMap& options);

  private:
    void openPortal();
    void portalCreated(uint response, const QVariantMap& results);
    void portalSelected(uint response);
    void portalStarted(uint response, const QVariantMap& results);
    void openMutter();
    void portalRequest(const QString& method, const QList<QVariant>& arguments,
                       const QString& token, std::function<void(uint, const QVariantMap&)> then);
    void finish(Route route);
    bool keysym(std::uint32_t symbol, bool down);
    void watchSelection();
    void sendPasteChord();

    QDBusConnection bus_;
    std::optional<LayoutKeys> keys_;
    std::string tokenFile_;
    std::function<void(Route)> opened_;
    Route route_ = Route::none;
    bool open_ = false;
    bool opening_ = false;
    QString session_;  // the portal's session handle, or mutter's session object
    QString requestPath_;
    std::function<void(uint, const QVariantMap&)> pending_;
    unsigned tokens_ = 0;
    bool selectionWatched_ = false;          // mutter reports each change of the selection's owner
    std::vector<std::uint32_t> pasteChord_;  // the paste keys, until the selection is handed over
    QTimer* pasteTimer_ = nullptr;
};

}  // namespace nelvo
