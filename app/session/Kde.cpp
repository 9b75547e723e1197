#include <QDBusConnection>
#include <QPointer>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/kde/FakeInputKeySynthesizer.h"
#include "platform/kde/KGlobalAccelTap.h"
#include "platform/kde/KdeKeyboardLayouts.h"
#include "session/SessionAdapters.h"
#include "support/Log.h"
#include "support/Paths.h"

namespace nelvo {
namespace {

// KWin builds its keymap from kxkbrc first, and from the environment only where kxkbrc is silent.
std::vector<XkbNames> kdeLayouts() {
    std::ifstream file(Paths::configHome() / "kxkbrc");
    std::stringstream contents;
    contents << file.rdbuf();
    if (auto names = XkbNames::allFromKxkbrc(contents.str()); !names.empty()) return names;
    const char* layouts = std::getenv("XKB_DEFAULT_LAYOUT");
    const char* variants = std::getenv("XKB_DEFAULT_VARIANT");
    if (auto names = XkbNames::listOf(layouts ? layouts : "", variants ? variants : "");
        !names.empty()) {
        return names;
    }
    return {XkbNames::fromSession()};
}

// One watch of KWin's active layout for the typing and the trigger alike.
std::shared_ptr<KdeKeyboardLayouts> activeLayoutWatch() {
    static std::weak_ptr<KdeKeyboardLayouts> shared;
    auto layouts = shared.lock();
    if (!layouts) {
        layouts = std::make_shared<KdeKeyboardLayouts>(QDBusConnection::sessionBus(), kdeLayouts);
        shared = layouts;
    }
    return layouts;
}

}  // namespace

ActiveLayoutKeys::Active kdeActiveLayout() {
    auto layouts = activeLayoutWatch();
    return [layouts] { return layouts->current(); };
}

// KDE Plasma: KWin's fake input types the layout's characters (KWin grants it through Nelvo's
// desktop entry), the clipboard is reached through data control, and kglobalaccel sees Right Alt
// where the layout makes it AltGr.
void addKdeParts(SessionParts& parts, const SessionContext& context) {
    const XkbNames layout = kdeLayouts().front();
    const std::string layoutName =
        layout.layout + (layout.variant.empty() ? "" : "(" + layout.variant + ")");
    if (!parts.keys) {
        auto keys = std::make_unique<FakeInputKeySynthesizer>(layout, parts.activeLayout);
        if (keys->isAvailable()) {
            parts.keys = std::move(keys);
            parts.keysName = "KWin fake input, layout " + layoutName;
        } else {
            Log::info("KWin fake input: " + keys->problem());
        }
    }
    addDataControlClipboard(parts, context);
    if (!parts.tap) {
        auto tap = std::make_unique<KGlobalAccelTap>(context.loop, QDBusConnection::sessionBus(),
                                                     kdeLayouts());
        if (tap->isTrusted()) {
            // Bound for the layout KWin has active, and again whenever it switches.
            auto layouts = activeLayoutWatch();
            layouts->setOnChange([layouts, target = QPointer<KGlobalAccelTap>(tap.get())] {
                auto active = layouts->current();
                if (target && active) target->activeLayoutIs(*active);
            });
            if (auto active = layouts->current()) tap->activeLayoutIs(*active);
            parts.tap = std::move(tap);
            parts.tapName = "KDE global shortcuts (Right Alt as AltGr)";
        } else {
            Log::info("KDE global shortcuts: on the layout " + layoutName +
                      " no trigger key differs from the other hand's, so none is bound");
        }
    }
}

}  // namespace nelvo
