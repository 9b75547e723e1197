#include <QDBusConnection>

#include "platform/gnome/RemoteDesktopKeySynthesizer.h"
#include "session/SessionAdapters.h"
#include "support/Paths.h"

namespace nelvo {

// GNOME: a remote-desktop session types the layout's characters; it opens in the background (the
// portal asks the user once), and the paste goes through the X11 clipboard, which Xwayland shares
// with the Wayland applications. GNOME lets no application see a key it does not own.
void addGnomeParts(SessionParts& parts, const SessionContext& /*context*/) {
    if (parts.keys) return;
    auto keys = std::make_unique<RemoteDesktopKeySynthesizer>(
        QDBusConnection::sessionBus(), XkbNames::fromSession(),
        (Paths::configFolder() / "remote-desktop-token").string());
    keys->open();
    parts.keys = std::move(keys);
    parts.keysName = "GNOME remote desktop";
}

}  // namespace nelvo
