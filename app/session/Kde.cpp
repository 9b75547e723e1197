#include <QDBusConnection>
#include <fstream>
#include <sstream>

#include "platform/kde/FakeInputKeySynthesizer.h"
#include "platform/kde/KGlobalAccelTap.h"
#include "session/SessionAdapters.h"
#include "support/Log.h"
#include "support/Paths.h"

namespace nelvo {
namespace {

// KWin builds its keymap from kxkbrc first, and from the environment only where kxkbrc is silent.
XkbNames kdeLayout() {
    std::ifstream file(Paths::configHome() / "kxkbrc");
    std::stringstream contents;
    contents << file.rdbuf();
    if (auto names = XkbNames::fromKxkbrc(contents.str())) return *names;
    return XkbNames::fromSession();
}

}  // namespace

// KDE Plasma: KWin's fake input types the layout's characters (KWin grants it through Nelvo's
// desktop entry), the clipboard is reached through data control, and kglobalaccel sees Right Alt
// where the layout makes it AltGr.
void addKdeParts(SessionParts& parts, const SessionContext& context) {
    const XkbNames layout = kdeLayout();
    const std::string layoutName =
        layout.layout + (layout.variant.empty() ? "" : "(" + layout.variant + ")");
    if (!parts.keys) {
        auto keys = std::make_unique<FakeInputKeySynthesizer>(layout);
        if (keys->isAvailable()) {
            parts.keys = std::move(keys);
            parts.keysName = "KWin fake input, layout " + layoutName;
        } else {
            Log::info("KWin fake input: " + keys->problem());
        }
    }
    addDataControlClipboard(parts, context);
    if (!parts.tap) {
        constexpr std::uint16_t rightAlt = 61;
        if (KGlobalAccelTap::qtKeyFor(rightAlt, layout)) {
            parts.tap = std::make_unique<KGlobalAccelTap>(context.loop,
                                                          QDBusConnection::sessionBus(), layout);
            parts.tapName = "KDE global shortcuts (Right Alt as AltGr)";
        } else {
            Log::info("KDE global shortcuts: on the layout " + layoutName +
                      " no trigger key differs from the other hand's, so none is bound");
        }
    }
}

}  // namespace nelvo
