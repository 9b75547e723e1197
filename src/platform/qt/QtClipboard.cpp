#include "platform/qt/QtClipboard.h"

#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdlib>

namespace nelvo {
namespace {

QClipboard::Mode modeOf(ClipboardContents::Selection which) {
    return which == ClipboardContents::Selection::primary ? QClipboard::Selection
                                                          : QClipboard::Clipboard;
}

std::size_t indexOf(ClipboardContents::Selection which) {
    return which == ClipboardContents::Selection::primary ? 1 : 0;
}

unsigned intern(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return 0;
    unsigned atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

QtClipboard::QtClipboard(MainLoop& loop, Worker& worker, OutsideReader readOutside)
    : loop_(loop), worker_(worker), readOutside_(std::move(readOutside)) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        connection_ = x11->connection();
        clipboardAtom_ = intern(connection_, "CLIPBOARD");
        targetsAtom_ = intern(connection_, "TARGETS");
        activeWindowAtom_ = intern(connection_, "_NET_ACTIVE_WINDOW");
        idMask_ = xcb_get_setup(connection_)->resource_id_mask;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

unsigned QtClipboard::activeClient() {
    // A window's identifier carries its client's: the bits outside the resource mask.
    if (!connection_ || !activeWindowAtom_) return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    auto cookie = xcb_get_property(connection_, 0, root, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (!reply) return 0;
    unsigned client = 0;
    if (xcb_get_property_value_length(reply) >= 4) {
        const auto window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        if (window) client = window & ~idMask_;
    }
    std::free(reply);
    return client;
}

QtClipboard::~QtClipboard() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool QtClipboard::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || !requested_) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST) return false;
    auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
    // A request from another application than the one pasted into (a clipboard manager keeping a
    // copy, say) is not the paste. Asking which types there are is not taking the text yet; but
    // once the target has begun to take it, asking again says it is still at it (a browser asks
    // before each of its reads, and a restore between two of them makes it drop the paste).
    if (targetClient_ && (request->requestor & ~idMask_) != targetClient_) return false;
    if (request->target == targetsAtom_ && !taking_) return false;
    taking_ = true;
    if (request->selection == clipboardAtom_) {
        requested_(Selection::clipboard);
    } else if (request->selection == XCB_ATOM_PRIMARY) {
        requested_(Selection::primary);
    }
    return false;  // Qt answers the request as always
}

Task<std::optional<std::vector<ClipboardContents::Item>>> QtClipboard::items(Selection which) {
    // Nelvo's own content is read here; another application's on the worker, since asking it
    // means waiting for it.
    if (holdsOwnContent(which) || !readOutside_) co_return ownItems(which);
    OutsideReader& read = readOutside_;
    auto call = onWorker<std::optional<std::vector<Item>>>(
        loop_, worker_, [&read, which] { return read(which); }, std::chrono::milliseconds(1500));
    auto items = co_await call;
    co_return items.value_or(std::nullopt);
}

std::optional<std::vector<ClipboardContents::Item>> QtClipboard::ownItems(Selection which) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(modeOf(which));
    if (!data) return std::nullopt;
    Item item;
    for (const QString& format : data->formats()) {
        // Bookkeeping targets of the selection are not content.
        if (format == "TARGETS" || format == "MULTIPLE" || format == "TIMESTAMP" ||
            format == "SAVE_TARGETS") {
            continue;
        }
        QByteArray bytes = data->data(format);
        if (bytes.isNull()) continue;
        item.types.emplace_back(format.toStdString(),
                                std::string(bytes.constData(), std::size_t(bytes.size())));
    }
    if (item.types.empty()) return std::vector<Item>{};
    return std::vector<Item>{item};
}

void QtClipboard::setText(const std::string& text, Selection which) {
    targetClient_ = activeClient();
    taking_ = false;
    ++ownWrites_[indexOf(which)];
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), modeOf(which));
}

void QtClipboard::write(const std::vector<Item>& items, Selection which) {
    taking_ = false;
    ++ownWrites_[indexOf(which)];
    auto* data = new QMimeData();
    // X's own text types (UTF8_STRING, STRING, TEXT) are served by Qt from the "text/plain"
    // format alone: content read in those types only must come back as text, or Qt offers them
    // and answers each with nothing.
    std::optional<QString> text;
    for (const auto& item : items) {
        for (const auto& [type, bytes] : item.types) {
            const QByteArray value(bytes.data(), qsizetype(bytes.size()));
            data->setData(QString::fromStdString(type), value);
            if (text) continue;
            if (type == "UTF8_STRING" || type == "text/plain;charset=utf-8") {
                text = QString::fromUtf8(value);
            }
        }
    }
    if (!data->hasFormat(QStringLiteral("text/plain"))) {
        for (const auto& item : items) {
            for (const auto& [type, bytes] : item.types) {
                if (!text && (type == "STRING" || type == "TEXT")) {
                    text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
                }
            }
        }
        if (text) data->setText(*text);
    }
    QGuiApplication::clipboard()->setMimeData(data, modeOf(which));
}

bool QtClipboard::holdsOwnContent(Selection which) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return which == Selection::primary ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

std::uint64_t QtClipboard::ownWrites(Selection which) const {
    return ownWrites_[indexOf(which)];
}

void QtClipboard::onDataRequested(std::function<void(Selection)> requested) {
    requested_ = std::move(requested);
}

}  // namespace nelvo
