#include "platform/gnome/RemoteDesktopKeySynthesizer.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QString>
#include <QTimer>

#include <fstream>
#include <thread>
#include <vector>

#include "support/AtomicFile.h"
#include "support/Log.h"

namespace nelvo {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString mutterService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString mutterPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString mutterInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString mutterSession = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

constexpr uint kKeyboard = 1;  // the portal's device type
constexpr uint kPersistUntilRevoked = 2;
constexpr uint kCancelled = 1;  // a portal response: the user said no
constexpr int kCallMilliseconds = 5000;
constexpr auto kPasteAfter = std::chrono::milliseconds(100);
constexpr auto kOwnerWait = std::chrono::milliseconds(500);

QString objectPath(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

std::string readToken(const std::string& file) {
    std::ifstream in(file);
    std::string token;
    std::getline(in, token);
    return token;
}

}  // namespace

RemoteDesktopKeySynthesizer::RemoteDesktopKeySynthesizer(QDBusConnection bus,
                                                         const XkbNames& layout,
                                                         std::string tokenFile)
    : bus_(std::move(bus)),
      keys_(LayoutKeys::load(layout)),
      tokenFile_(std::move(tokenFile)),
      pasteTimer_(new QTimer(this)) {
    pasteTimer_->setSingleShot(true);
    connect(pasteTimer_, &QTimer::timeout, this, [this] { sendPasteChord(); });
}

RemoteDesktopKeySynthesizer::~RemoteDesktopKeySynthesizer() {
    if (!open_) return;
    // Closing the session gives the desktop's keyboard back at once; the bus also closes it when
    // Nelvo's connection goes.
    const bool portal = route_ == Route::portal;
    auto stop =
        portal ? QDBusMessage::createMethodCall(portalService, session_,
                                                QStringLiteral("org.freedesktop.portal.Session"),
                                                QStringLiteral("Close"))
               : QDBusMessage::createMethodCall(mutterService, session_, mutterSession,
                                                QStringLiteral("Stop"));
    bus_.send(stop);
}

void RemoteDesktopKeySynthesizer::open(std::function<void(Route)> opened) {
    if (opening_ || open_) return;
    opening_ = true;
    opened_ = std::move(opened);
    // A portal that offers remote desktop says which devices it can give.
    auto ask = QDBusMessage::createMethodCall(portalService, portalPath,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
    ask << portalInterface << QStringLiteral("AvailableDeviceTypes");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask, kCallMilliseconds), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                QDBusPendingReply<QDBusVariant> reply = *answer;
                if (!reply.isError() && (reply.value().variant().toUInt() & kKeyboard) != 0) {
                    openPortal();
                } else {
                    Log::info("typing: no desktop portal offers a remote-desktop keyboard (" +
                              (reply.isError() ? reply.error().message().toStdString()
                                               : std::string("no keyboard")) +
                              ") — asking mutter");
                    openMutter();
                }
            });
}

// MARK: The portal

// A portal call answers with a request object whose Response signal carries the result; the
// signal is followed before the call goes out, at the path the portal will use.
void RemoteDesktopKeySynthesizer::portalRequest(
    const QString& method, const QList<QVariant>& arguments, const QString& token,
    std::function<void(uint, const QVariantMap&)> then) {
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!requestPath_.isEmpty()) {
        bus_.disconnect(portalService, requestPath_,
                        QStringLiteral("org.freedesktop.portal.Request"),
                        QStringLiteral("Response"), this, SLOT(portalResponse(uint, QVariantMap)));
    }
    requestPath_ = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    pending_ = std::move(then);
    bus_.connect(portalService, requestPath_, QStringLiteral("org.freedesktop.portal.Request"),
                 QStringLiteral("Response"), this, SLOT(portalResponse(uint, QVariantMap)));
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
    call.setArguments(arguments);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallMilliseconds), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                QDBusPendingReply<QDBusObjectPath> reply = *answer;
                if (!reply.isError()) return;
                Log::error("typing: the desktop portal's " + method.toStdString() + " failed: " +
                           reply.error().message().toStdString() + " — asking mutter");
                pending_ = nullptr;
                openMutter();
            });
}

void RemoteDesktopKeySynthesizer::portalResponse(uint response, const QVariantMap& results) {
    auto then = std::move(pending_);
    pending_ = nullptr;
    if (then) then(response, results);
}

void RemoteDesktopKeySynthesizer::openPortal() {
    const QString token = QStringLiteral("nelvo%1").arg(++tokens_);
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), token}};
    portalRequest(
        QStringLiteral("CreateSession"), {options}, token,
        [this](uint response, const QVariantMap& results) { portalCreated(response, results); });
}

// A keyboard only, kept until the user revokes it: the restore token from the last start spares
// the user the question.
void RemoteDesktopKeySynthesizer::portalCreated(uint response, const QVariantMap& results) {
    if (response != 0) {
        Log::error("typing: the desktop portal made no remote-desktop session");
        return finish(Route::none);
    }
    session_ = objectPath(results.value(QStringLiteral("session_handle")));
    bus_.connect(portalService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                 QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    const QString token = QStringLiteral("nelvo%1").arg(++tokens_);
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("types"), kKeyboard},
                        {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    if (const auto restore = readToken(tokenFile_); !restore.empty()) {
        options.insert(QStringLiteral("restore_token"), QString::fromStdString(restore));
    }
    portalRequest(QStringLiteral("SelectDevices"),
                  {QVariant::fromValue(QDBusObjectPath(session_)), options}, token,
                  [this](uint selected, const QVariantMap&) { portalSelected(selected); });
}

void RemoteDesktopKeySynthesizer::portalSelected(uint response) {
    if (response != 0) {
        Log::error("typing: the desktop portal gave no keyboard");
        return finish(Route::none);
    }
    const QString token = QStringLiteral("nelvo%1").arg(++tokens_);
    portalRequest(
        QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QString(),
         QVariantMap{{QStringLiteral("handle_token"), token}}},
        token, [this](uint started, const QVariantMap& given) { portalStarted(started, given); });
}

void RemoteDesktopKeySynthesizer::portalStarted(uint response, const QVariantMap& results) {
    if (response == kCancelled) {
        Log::error(
            "typing: remote control of the keyboard was declined — the text stays on the "
            "clipboard");
        return finish(Route::none);
    }
    if (response != 0 || (results.value(QStringLiteral("devices")).toUInt() & kKeyboard) == 0) {
        Log::error("typing: the desktop portal gave no keyboard");
        return finish(Route::none);
    }
    const auto restore = results.value(QStringLiteral("restore_token")).toString();
    if (!restore.isEmpty()) {
        if (auto error = AtomicFile::write(tokenFile_, restore.toStdString() + "\n")) {
            Log::error("typing: the portal's restore token was not kept: " + *error);
        }
    }
    finish(Route::portal);
}

// MARK: Mutter

void RemoteDesktopKeySynthesizer::openMutter() {
    auto create = QDBusMessage::createMethodCall(mutterService, mutterPath, mutterInterface,
                                                 QStringLiteral("CreateSession"));
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(create, kCallMilliseconds), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                QDBusPendingReply<QDBusObjectPath> created = *answer;
                if (created.isError()) {
                    Log::error("typing: mutter offers no remote-desktop session: " +
                               created.error().message().toStdString());
                    return finish(Route::none);
                }
                session_ = created.value().path();
                bus_.connect(mutterService, session_, mutterSession, QStringLiteral("Closed"), this,
                             SLOT(sessionClosed()));
                auto start = QDBusMessage::createMethodCall(mutterService, session_, mutterSession,
                                                            QStringLiteral("Start"));
                auto* started =
                    new QDBusPendingCallWatcher(bus_.asyncCall(start, kCallMilliseconds), this);
                connect(started, &QDBusPendingCallWatcher::finished, this,
                        [this](QDBusPendingCallWatcher* reply) {
                            reply->deleteLater();
                            if (reply->isError()) {
                                Log::error(
                                    "typing: mutter's remote-desktop session did not "
                                    "start: " +
                                    reply->error().message().toStdString());
                                return finish(Route::none);
                            }
                            watchSelection();
                            finish(Route::mutter);
                        });
            });
}

void RemoteDesktopKeySynthesizer::finish(Route route) {
    opening_ = false;
    route_ = route;
    open_ = route != Route::none;
    if (open_) {
        Log::info(route == Route::portal ? "typing: through the desktop portal's remote desktop"
                                         : "typing: through mutter's remote desktop");
    }
    if (opened_) opened_(route);
}

void RemoteDesktopKeySynthesizer::sessionClosed() {
    if (!open_) return;
    open_ = false;
    Log::error("typing: the remote-desktop session was closed — the text stays on the clipboard");
}

// MARK: Keys

bool RemoteDesktopKeySynthesizer::keysym(std::uint32_t symbol, bool down) {
    QDBusMessage call;
    if (route_ == Route::portal) {
        call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface,
                                              QStringLiteral("NotifyKeyboardKeysym"));
        call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap{}
             << static_cast<int>(symbol) << static_cast<uint>(down ? 1 : 0);
    } else {
        call = QDBusMessage::createMethodCall(mutterService, session_, mutterSession,
                                              QStringLiteral("NotifyKeyboardKeysym"));
        call << static_cast<uint>(symbol) << down;
    }
    // Sent, not waited on: the bus keeps the order, and a failure closes the session.
    return bus_.send(call);
}

bool RemoteDesktopKeySynthesizer::canType(const std::u16string& units) {
    if (!keys_) return false;
    for (const char32_t c : QString::fromStdU16String(units).toUcs4()) {
        if (!keys_->strokeFor(c)) return false;
    }
    return true;
}

bool RemoteDesktopKeySynthesizer::typeChunk(const std::u16string& units) {
    if (!open_ || !canType(units)) return false;
    std::vector<std::uint32_t> symbols;
    for (const char32_t c : QString::fromStdU16String(units).toUcs4()) {
        symbols.push_back(c == U'\n'   ? XKB_KEY_Return
                          : c == U'\t' ? XKB_KEY_Tab
                                       : xkb_utf32_to_keysym(c));
    }
    bool sent = true;
    for (auto symbol : symbols) sent = keysym(symbol, true) && keysym(symbol, false) && sent;
    return sent;
}

bool RemoteDesktopKeySynthesizer::pasteShortcut(PasteKeys keys) {
    if (!open_) return false;
    std::vector<std::uint32_t> chord;
    switch (keys) {
        case PasteKeys::controlV:
            chord = {XKB_KEY_Control_L, XKB_KEY_v};
            break;
        case PasteKeys::controlShiftV:
            chord = {XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_v};
            break;
        case PasteKeys::shiftInsert:
            chord = {XKB_KEY_Shift_L, XKB_KEY_Insert};
            break;
    }
    // mutter offers a new X11 selection to the Wayland applications only once it has asked the
    // owner, Nelvo, for its types, which Nelvo answers from its main loop: the keys wait until
    // mutter reports the new owner, so that the application pastes the text just put there and not
    // what was there before. Without those reports, they wait a moment after the loop is back.
    pasteChord_ = chord;
    pasteTimer_->start(selectionWatched_ ? kOwnerWait : kPasteAfter);
    return true;
}

void RemoteDesktopKeySynthesizer::sendPasteChord() {
    pasteTimer_->stop();
    auto chord = std::move(pasteChord_);
    pasteChord_.clear();
    if (!open_ || chord.empty()) return;
    for (auto symbol : chord) keysym(symbol, true);
    for (auto s = chord.rbegin(); s != chord.rend(); ++s) keysym(*s, false);
}

// mutter's remote-desktop clipboard reports each change of the selection's owner; Nelvo never
// takes the selection through it.
void RemoteDesktopKeySynthesizer::watchSelection() {
    bus_.connect(mutterService, session_, mutterSession, QStringLiteral("SelectionOwnerChanged"),
                 this, SLOT(selectionOwnerChanged(QVariantMap)));
    auto enable = QDBusMessage::createMethodCall(mutterService, session_, mutterSession,
                                                 QStringLiteral("EnableClipboard"));
    enable << QVariantMap{};
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(enable, kCallMilliseconds), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                selectionWatched_ = !answer->isError();
                if (answer->isError()) {
                    Log::info("typing: mutter does not report the clipboard's owner (" +
                              answer->error().message().toStdString() +
                              ") — pasting a moment after the text is put there");
                }
            });
}

void RemoteDesktopKeySynthesizer::selectionOwnerChanged(const QVariantMap& /*options*/) {
    if (!pasteChord_.empty()) sendPasteChord();
}

void RemoteDesktopKeySynthesizer::pause(Duration duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace nelvo
