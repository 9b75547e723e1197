#include "platform/kde/FakeInputKeySynthesizer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "fake-input-client-protocol.h"
#include "support/Log.h"

namespace nelvo {
namespace {

long long nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto** fake = static_cast<org_kde_kwin_fake_input**>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !*fake) {
        *fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface,
                             std::min<std::uint32_t>(version, 4)));
    }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// Nelvo's own AltGr presses that kglobalaccel has still to report, and until when it may.
struct OwnAltGr {
    std::mutex mutex;
    int expected = 0;
    long long until = 0;
};
OwnAltGr& ownAltGr() {
    static OwnAltGr own;
    return own;
}
constexpr long long kOwnReportedWithinMs = 1000;

void expectOwnAltGr(int presses) {
    if (presses == 0) return;
    auto& own = ownAltGr();
    std::lock_guard lock(own.mutex);
    const auto now = nowMilliseconds();
    if (now >= own.until) own.expected = 0;
    own.expected += presses;
    own.until = now + kOwnReportedWithinMs;
}

}  // namespace

bool FakeInputKeySynthesizer::takeOwnAltGrPress() {
    auto& own = ownAltGr();
    std::lock_guard lock(own.mutex);
    if (own.expected == 0 || nowMilliseconds() >= own.until) {
        own.expected = 0;
        return false;
    }
    --own.expected;
    return true;
}

FakeInputKeySynthesizer::FakeInputKeySynthesizer(const XkbNames& layout,
                                                 ActiveLayoutKeys::Active active) {
    if (auto keys = LayoutKeys::load(layout)) keys_.emplace(std::move(*keys), std::move(active));
    if (!keys_) {
        problem_ = "the keyboard layout \"" + layout.layout + "\" is not known to xkbcommon";
        return;
    }
    if (!connection_.display()) {
        problem_ = "no Wayland display to connect to";
        return;
    }
    registry_ = wl_display_get_registry(connection_.display());
    wl_registry_add_listener(registry_, &registryListener, &fake_);
    static const wl_callback_listener answerListener{onAnswer};
    answer_ = wl_display_sync(connection_.display());
    wl_callback_add_listener(answer_, &answerListener, this);
    connection_.flush();
    events_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(connection_.display()),
                                                QSocketNotifier::Read);
    QObject::connect(events_.get(), &QSocketNotifier::activated, events_.get(), [this] {
        if (!connection_.dispatchPending()) events_->setEnabled(false);
    });
}

void FakeInputKeySynthesizer::onAnswer(void* data, wl_callback* callback, std::uint32_t) {
    wl_callback_destroy(callback);
    static_cast<FakeInputKeySynthesizer*>(data)->answered();
}

// Every global has been announced by the time the sync is answered.
void FakeInputKeySynthesizer::answered() {
    answer_ = nullptr;
    if (!fake_) {
        problem_ =
            "KWin offers its fake input only to a program whose desktop entry asks for it "
            "(X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input)";
        Log::error("typing: " + problem_ + " — the text stays on the clipboard");
        return;
    }
    org_kde_kwin_fake_input_authenticate(fake_, "Nelvo", "Types the text you dictate");
    connection_.flush();
    Log::info("typing: KWin granted its fake input");
}

FakeInputKeySynthesizer::~FakeInputKeySynthesizer() {
    events_.reset();
    if (answer_) wl_callback_destroy(answer_);
    if (fake_) org_kde_kwin_fake_input_destroy(fake_);
    if (registry_) wl_registry_destroy(registry_);
    connection_.flush();
}

bool FakeInputKeySynthesizer::isAvailable() const {
    return keys_.has_value() && registry_ != nullptr && (fake_ != nullptr || answer_ != nullptr) &&
           !connection_.broken();
}

bool FakeInputKeySynthesizer::canType(const std::u16string& units) {
    if (!keys_) return false;
    const LayoutKeys& keys = keys_->keys();
    for (const char32_t c : QString::fromStdU16String(units).toUcs4()) {
        if (!keys.strokeFor(c)) return false;
    }
    return true;
}

// Each stroke's modifiers go down only where they change from the stroke before: a run of capitals
// holds Shift once.
bool FakeInputKeySynthesizer::send(const std::vector<LayoutKeys::Stroke>& strokes) {
    if (connection_.broken()) return false;
    connection_.dispatchPending();
    if (!fake_) return false;  // KWin has not answered yet, or refused
    std::vector<std::uint16_t> held;
    const auto altGr = keys_ ? keys_->keys().thirdLevelKey() : std::nullopt;
    int altGrPresses = 0;
    auto key = [&](std::uint32_t code, bool down) {
        org_kde_kwin_fake_input_keyboard_key(fake_, code, down ? 1 : 0);
        if (down && altGr && code == *altGr) ++altGrPresses;
    };
    for (const auto& stroke : strokes) {
        for (auto m = held.rbegin(); m != held.rend(); ++m) {
            if (std::find(stroke.modifiers.begin(), stroke.modifiers.end(), *m) ==
                stroke.modifiers.end()) {
                key(*m, false);
            }
        }
        for (auto m : stroke.modifiers) {
            if (std::find(held.begin(), held.end(), m) == held.end()) key(m, true);
        }
        held = stroke.modifiers;
        key(stroke.key, true);
        key(stroke.key, false);
    }
    for (auto m = held.rbegin(); m != held.rend(); ++m) key(*m, false);
    expectOwnAltGr(altGrPresses);
    return connection_.flush();
}

bool FakeInputKeySynthesizer::typeChunk(const std::u16string& units) {
    if (!keys_) return false;
    const LayoutKeys& keys = keys_->keys();
    std::vector<LayoutKeys::Stroke> strokes;
    for (const char32_t c : QString::fromStdU16String(units).toUcs4()) {
        auto stroke = keys.strokeFor(c);
        if (!stroke) return false;
        strokes.push_back(*stroke);
    }
    return send(strokes);
}

bool FakeInputKeySynthesizer::pasteShortcut(PasteKeys keys) {
    if (!keys_) return false;
    // Shortcuts go by the key that carries "v" on the layout, as applications look them up.
    const auto v = keys_->keys().strokeFor(U'v');
    const std::uint16_t vKey = v ? v->key : KEY_V;
    switch (keys) {
        case PasteKeys::controlV:
            return send({{vKey, {KEY_LEFTCTRL}}});
        case PasteKeys::controlShiftV:
            return send({{vKey, {KEY_LEFTCTRL, KEY_LEFTSHIFT}}});
        case PasteKeys::shiftInsert:
            return send({{KEY_INSERT, {KEY_LEFTSHIFT}}});
    }
    return false;
}

void FakeInputKeySynthesizer::pause(Duration duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace nelvo
