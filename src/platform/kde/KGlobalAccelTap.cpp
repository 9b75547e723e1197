#include "platform/kde/KGlobalAccelTap.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include "platform/kde/FakeInputKeySynthesizer.h"
#include "support/Log.h"

namespace nelvo {
namespace {

const QString service = QStringLiteral("org.kde.kglobalaccel");
const QString accelPath = QStringLiteral("/kglobalaccel");
const QString accelInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString componentInterface = QStringLiteral("org.kde.kglobalaccel.Component");

constexpr std::uint16_t kRightAlt = 61;      // the hotkey logic's code for Right Alt
constexpr std::uint64_t kAltFlag = 0x80000;  // and the flag it sets while down
constexpr int kQtAltGr = 0x01001103;
// kglobalaccel's setShortcut flags: the shortcut is there now (SetPresent), and is the one given,
// not one loaded from the configuration (NoAutoloading).
constexpr unsigned kSetPresentNoAutoloading = 2 | 4;

QStringList actionId() {
    return {QString::fromLatin1(KGlobalAccelTap::component),
            QString::fromLatin1(KGlobalAccelTap::action), QStringLiteral("Nelvo"),
            QStringLiteral("Hold to dictate")};
}

QString componentPath() {
    return QStringLiteral("/component/") + QString::fromLatin1(KGlobalAccelTap::component);
}

// Whether Right Alt is AltGr on the layout, and the only key that is (xkeyboard-config's <LVL3>,
// which no keyboard sends, aside).
bool rightAltIsOnlyAltGr(const XkbNames& names) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) return false;
    const xkb_rule_names rules{"evdev", "pc105", names.layout.c_str(), names.variant.c_str(),
                               nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap) return false;
    bool rightAlt = false;
    int others = 0;
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap);
         ++k) {
        const xkb_keysym_t* symbols = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &symbols) < 1 ||
            symbols[0] != XKB_KEY_ISO_Level3_Shift) {
            continue;
        }
        const char* name = xkb_keymap_key_get_name(keymap, k);
        if (k == KEY_RIGHTALT + 8) {
            rightAlt = true;
        } else if (!name || std::strcmp(name, "LVL3") != 0) {
            ++others;
        }
    }
    xkb_keymap_unref(keymap);
    return rightAlt && others == 0;
}

}  // namespace

KGlobalAccelTap::KGlobalAccelTap(MainLoop& loop, QDBusConnection bus, std::vector<XkbNames> layouts)
    : loop_(loop),
      bus_(std::move(bus)),
      layouts_(layouts.empty() ? std::vector<XkbNames>{XkbNames{}} : std::move(layouts)),
      layout_(layouts_.front()) {}

KGlobalAccelTap::~KGlobalAccelTap() {
    uninstall();
}

std::optional<int> KGlobalAccelTap::qtKeyFor(std::uint16_t keyCode, const XkbNames& layout) {
    if (keyCode == kRightAlt && rightAltIsOnlyAltGr(layout)) return kQtAltGr;
    return std::nullopt;
}

bool KGlobalAccelTap::isTrusted() {
    const auto key = trigger_ ? trigger_ : kRightAlt;
    return std::any_of(layouts_.begin(), layouts_.end(),
                       [key](const XkbNames& layout) { return qtKeyFor(key, layout).has_value(); });
}

void KGlobalAccelTap::activeLayoutIs(const XkbNames& names) {
    if (names == layout_) return;
    layout_ = names;
    if (installed_) bind();
}

void KGlobalAccelTap::setTrigger(std::uint16_t keyCode) {
    if (keyCode == trigger_) return;
    trigger_ = keyCode;
    if (installed_) bind();
}

bool KGlobalAccelTap::install(Handler handler) {
    if (installed_) return true;
    if (!isTrusted()) {
        Log::error(
            "hotkey: KDE's global shortcuts cannot tell this trigger's key from the other hand's "
            "(only Right Alt on a layout where it is AltGr can be bound alone)");
        return false;
    }
    handler_ = std::move(handler);
    bus_.connect(service, componentPath(), componentInterface,
                 QStringLiteral("globalShortcutPressed"), this,
                 SLOT(shortcutPressed(QString, QString, qlonglong)));
    bus_.connect(service, componentPath(), componentInterface,
                 QStringLiteral("globalShortcutReleased"), this,
                 SLOT(shortcutReleased(QString, QString, qlonglong)));
    installed_ = true;
    down_ = false;
    auto reg = QDBusMessage::createMethodCall(service, accelPath, accelInterface,
                                              QStringLiteral("doRegister"));
    reg << actionId();
    bus_.asyncCall(reg);
    bind();
    return true;
}

// Asks kglobalaccel for the trigger's key, or for none when the trigger cannot be bound; messages
// to one peer arrive in order, so the registration is there first.
void KGlobalAccelTap::bind() {
    const auto key = qtKeyFor(trigger_, layout_);
    QList<int> keys;
    if (key) keys << *key;
    auto call = QDBusMessage::createMethodCall(service, accelPath, accelInterface,
                                               QStringLiteral("setShortcut"));
    call << actionId() << QVariant::fromValue(keys) << kSetPresentNoAutoloading;
    const unsigned binding = ++binding_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, binding, key](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                if (binding != binding_) return;
                QDBusPendingReply<QList<int>> reply = *answer;
                if (reply.isError()) {
                    Log::error("hotkey: KDE's global shortcuts did not answer: " +
                               reply.error().message().toStdString());
                } else if (key && !reply.value().contains(*key)) {
                    Log::error(
                        "hotkey: KDE's global shortcuts kept AltGr for another action — the "
                        "trigger is not seen");
                } else if (key) {
                    Log::info("hotkey: the trigger is KDE global shortcut AltGr");
                } else if (trigger_ == kRightAlt) {
                    Log::error("hotkey: on the layout " + layout_.layout +
                               (layout_.variant.empty() ? "" : "(" + layout_.variant + ")") +
                               " Right Alt is not AltGr — the trigger is not seen until a layout "
                               "where it is becomes active");
                } else {
                    Log::error(
                        "hotkey: KDE's global shortcuts cannot tell this trigger's key from the "
                        "other hand's — the trigger is not seen");
                }
            });
}

void KGlobalAccelTap::uninstall() {
    if (!installed_) return;
    installed_ = false;
    ++binding_;
    bus_.disconnect(service, componentPath(), componentInterface,
                    QStringLiteral("globalShortcutPressed"), this,
                    SLOT(shortcutPressed(QString, QString, qlonglong)));
    bus_.disconnect(service, componentPath(), componentInterface,
                    QStringLiteral("globalShortcutReleased"), this,
                    SLOT(shortcutReleased(QString, QString, qlonglong)));
    auto call = QDBusMessage::createMethodCall(service, accelPath, accelInterface,
                                               QStringLiteral("unRegister"));
    call << actionId();
    bus_.asyncCall(call);
    handler_ = nullptr;
}

void KGlobalAccelTap::shortcutPressed(const QString& componentName, const QString& actionName,
                                      qlonglong /*timestamp*/) {
    if (componentName != QLatin1String(component) || actionName != QLatin1String(action)) return;
    if (FakeInputKeySynthesizer::takeOwnAltGrPress()) return;  // typed by Nelvo, for a character
    if (!down_) report(down_ = true);
}

void KGlobalAccelTap::shortcutReleased(const QString& componentName, const QString& actionName,
                                       qlonglong /*timestamp*/) {
    if (componentName != QLatin1String(component) || actionName != QLatin1String(action)) return;
    if (down_) report(down_ = false);
}

void KGlobalAccelTap::report(bool down) {
    const Event event{EventType::flagsChanged, trigger_, down ? kAltFlag : 0};
    loop_.post(guarded(lifetime_.watch(), [this, event] {
        if (handler_) handler_(event);
    }));
}

}  // namespace nelvo
