#include "platform/x11/X11Keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/keys/WatchedKeys.h"
#include "platform/x11/LinuxAccessibilityTrust.h"
#include "support/Log.h"

namespace nelvo {
namespace {

long long nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr unsigned long kFnKeysym = 0x100811D0UL;  // XF86Fn, where the keyboard reports it

// XInput 2.2: the server sends raw events to a 2.0 client only while no other client grabs the
// keyboard (an open menu, a window manager's binding, a virtual machine's window), and a release
// lost that way would leave a recording running.
bool announceInput(Display* display, int* opcode) {
    int event = 0, error = 0, major = 2, minor = 2;
    return XQueryExtension(display, "XInputExtension", opcode, &event, &error) &&
           XIQueryVersion(display, &major, &minor) == Success &&
           (major > 2 || (major == 2 && minor >= 2));
}

void selectRawKeys(Display* display) {
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask events{XIAllMasterDevices, sizeof mask, mask};
    XISelectEvents(display, DefaultRootWindow(display), &events, 1);
    XFlush(display);
}

// The lowest key code with no symbol on it (the typing binds characters to the highest ones);
// 0 when the keymap has none.
KeyCode keyWithoutSymbols(Display* display) {
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(display, &low, &high);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    if (!map) return 0;
    KeyCode found = 0;
    for (int k = std::max(low, 9); k <= high && found == 0; ++k) {
        bool empty = true;
        for (int j = 0; j < perCode; ++j) empty = empty && map[(k - low) * perCode + j] == NoSymbol;
        if (empty) found = static_cast<KeyCode>(k);
    }
    XFree(map);
    return found;
}

// The key codes Nelvo's typing pressed lately, and until when their events are its own.
struct OwnKeys {
    std::mutex mutex;
    std::bitset<256> codes;
    long long until = 0;
};
OwnKeys& ownKeys() {
    static OwnKeys own;
    return own;
}
void noteOwnKeys(const std::vector<KeyCode>& codes) {
    auto& own = ownKeys();
    std::lock_guard lock(own.mutex);
    const auto now = nowMilliseconds();
    if (now >= own.until) own.codes.reset();
    for (KeyCode k : codes) own.codes.set(k);
    own.until = now + 200;
}

}  // namespace

bool XTestKeySynthesizer::isOwnKey(unsigned keyCode) {
    auto& own = ownKeys();
    std::lock_guard lock(own.mutex);
    return keyCode < own.codes.size() && nowMilliseconds() < own.until && own.codes.test(keyCode);
}

// MARK: Key codes

std::uint16_t X11KeyboardTap::keyCodeFor(unsigned xKeyCode, unsigned long keysym) {
    // The key codes of the evdev keymap. Right Alt carries Alt_R, ISO_Level3_Shift, Multi_key or
    // a group switch depending on the layout and its options; it is the same key for all of them.
    // fn has no X key code of its own: it is known by its symbol.
    const std::uint16_t code = xKeyCode >= 8 ? WatchedKeys::keyCodeForLinux(xKeyCode - 8) : 0;
    if (code != 0 && code != WatchedKeys::fnKeyCode) return code;
    return keysym == kFnKeysym ? WatchedKeys::fnKeyCode : 0;
}

unsigned X11KeyboardTap::xKeyCodeFor(std::uint16_t keyCode) {
    if (keyCode == WatchedKeys::fnKeyCode) return 0;
    const unsigned linuxCode = WatchedKeys::linuxCodeFor(keyCode);
    return linuxCode == 0 ? 0 : linuxCode + 8;
}

std::uint64_t X11KeyboardTap::flagFor(std::uint16_t keyCode) {
    return WatchedKeys::flagFor(keyCode);
}

// MARK: The tap

struct X11KeyboardTap::Connection {
    Display* display = nullptr;
    int xiOpcode = 0;
    int xtestDevice = -1;
    KeyCode spareKey = 0;          // pressed while an Alt trigger is held; 0 when there is none
    std::set<std::uint16_t> held;  // modifier key codes down
};

X11KeyboardTap::X11KeyboardTap(MainLoop& loop) : loop_(loop) {}

X11KeyboardTap::~X11KeyboardTap() {
    uninstall();
}

bool X11KeyboardTap::serverOffersInput() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int opcode = 0, a, b, c, e;
    bool xi = announceInput(d, &opcode);
    bool xtest = XTestQueryExtension(d, &a, &b, &c, &e);
    XCloseDisplay(d);
    return xi && xtest;
}

bool X11KeyboardTap::isTrusted() {
    return serverOffersInput() && LinuxAccessibilityTrust::busEnabled().value_or(false);
}

void X11KeyboardTap::setTrigger(std::uint16_t keyCode) {
    trigger_ = keyCode;
}

bool X11KeyboardTap::install(Handler handler) {
    if (connection_) return true;
    auto c = std::make_unique<Connection>();
    c->display = XOpenDisplay(nullptr);
    if (!c->display) return false;
    if (!announceInput(c->display, &c->xiOpcode)) {
        XCloseDisplay(c->display);
        return false;
    }
    int count = 0;
    if (XIDeviceInfo* devices = XIQueryDevice(c->display, XIAllDevices, &count)) {
        for (int i = 0; i < count; ++i) {
            if (std::strstr(devices[i].name, "XTEST") && devices[i].use == XISlaveKeyboard) {
                c->xtestDevice = devices[i].deviceid;
            }
        }
        XIFreeDeviceInfo(devices);
    }
    c->spareKey = keyWithoutSymbols(c->display);
    selectRawKeys(c->display);
    handler_ = std::move(handler);
    connection_ = std::move(c);
    installation_ = std::make_shared<char>();
    stopping_ = false;
    thread_ = std::thread(
        [this, installation = std::weak_ptr<void>(installation_)] { run(installation); });
    return true;
}

void X11KeyboardTap::uninstall() {
    if (!connection_) return;
    installation_.reset();
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    XCloseDisplay(connection_->display);
    connection_.reset();
}

void X11KeyboardTap::reenable() {
    // X never disables a listener; selecting the events again is all there is to do.
    if (connection_) selectRawKeys(connection_->display);
}

void X11KeyboardTap::run(std::weak_ptr<void> installation) {
    auto* c = connection_.get();
    int fd = ConnectionNumber(c->display);
    while (!stopping_) {
        if (!XPending(c->display)) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        XEvent e;
        XNextEvent(c->display, &e);
        if (e.type != GenericEvent || e.xcookie.extension != c->xiOpcode ||
            !XGetEventData(c->display, &e.xcookie)) {
            continue;
        }
        auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
        bool press = e.xcookie.evtype == XI_RawKeyPress;
        bool ours = raw->sourceid == c->xtestDevice &&
                    (XTestKeySynthesizer::isOwnKey(static_cast<unsigned>(raw->detail)) ||
                     (c->spareKey != 0 && raw->detail == c->spareKey));
        const auto xKeyCode = static_cast<unsigned>(raw->detail);
        XFreeEventData(c->display, &e.xcookie);
        if (ours) continue;
        const KeySym keysym = XkbKeycodeToKeysym(c->display, static_cast<KeyCode>(xKeyCode), 0, 0);
        const std::uint16_t code = keyCodeFor(xKeyCode, keysym);
        if (code == 0) continue;

        KeyboardTap::Event event{KeyboardTap::EventType::keyDown, code, 0};
        if (flagFor(code) != 0) {
            if (press) {
                const bool first = c->held.insert(code).second;
                if (first && code == trigger_ && WatchedKeys::actsWhenAlone(code) &&
                    c->spareKey != 0) {
                    // Before the event is passed on: the application and the desktop see the
                    // other key while the trigger is still down.
                    XTestFakeKeyEvent(c->display, c->spareKey, True, CurrentTime);
                    XTestFakeKeyEvent(c->display, c->spareKey, False, CurrentTime);
                    XSync(c->display, False);
                }
            } else {
                c->held.erase(code);
            }
            event.type = KeyboardTap::EventType::flagsChanged;
        } else if (!press) {
            continue;  // only key-downs matter for other keys
        }
        for (auto h : c->held) event.flags |= flagFor(h);
        loop_.post(guarded(installation, [this, event] {
            if (handler_ && handler_(event) && !warnedSuppression_) {
                warnedSuppression_ = true;
                Log::error(
                    "hotkey: the trigger's own key events cannot be held back on X11 without "
                    "grabbing the keyboard — they still reach the focused application");
            }
        }));
    }
}

// MARK: Typing

struct XTestKeySynthesizer::Connection {
    Display* display = nullptr;
    std::vector<KeyCode> spare;  // key codes with no symbols, for characters the keymap lacks
};

XTestKeySynthesizer::XTestKeySynthesizer() : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(nullptr);
    if (!connection_->display) return;
    grabs_.start();
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(connection_->display, &low, &high);
    KeySym* map = XGetKeyboardMapping(connection_->display, static_cast<KeyCode>(low),
                                      high - low + 1, &perCode);
    for (int k = high; k >= low && connection_->spare.size() < 16; --k) {
        bool empty = true;
        for (int j = 0; j < perCode; ++j) empty = empty && map[(k - low) * perCode + j] == NoSymbol;
        if (empty) connection_->spare.push_back(static_cast<KeyCode>(k));
    }
    XFree(map);
}

XTestKeySynthesizer::~XTestKeySynthesizer() {
    if (connection_->display) XCloseDisplay(connection_->display);
}

bool XTestKeySynthesizer::isAvailable() const {
    return connection_->display != nullptr;
}

void XTestKeySynthesizer::waitForModifiersUp() {
    // A held Alt turns typed keys into shortcuts: wait (up to a second) for the trigger to go up.
    auto* d = connection_->display;
    XModifierKeymap* modifiers = XGetModifierMapping(d);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char keys[32];
        XQueryKeymap(d, keys);
        bool anyDown = false;
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
            KeyCode k = modifiers->modifiermap[i];
            if (k && (keys[k / 8] & (1 << (k % 8)))) anyDown = true;
        }
        if (!anyDown) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XFreeModifiermap(modifiers);
}

namespace {

struct Stroke {
    KeyCode code = 0;
    bool shift = false;
};

// The key, and whether Shift goes with it, that types each symbol with the layout group and the
// locks (Caps Lock, Num Lock) in force right now. Keypad keys and keys typed only with other
// modifiers are left to the spare key codes.
std::map<KeySym, Stroke> currentStrokes(Display* d) {
    std::map<KeySym, Stroke> strokes;
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return strokes;
    XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb) return strokes;
    for (bool shift : {false, true}) {
        const unsigned mods =
            XkbBuildCoreState(state.locked_mods | (shift ? ShiftMask : 0), state.group);
        for (int k = xkb->min_key_code; k <= xkb->max_key_code; ++k) {
            unsigned consumed = 0;
            KeySym sym = NoSymbol;
            if (!XkbTranslateKeyCode(xkb, static_cast<KeyCode>(k), mods, &consumed, &sym) ||
                sym == NoSymbol || IsKeypadKey(sym)) {
                continue;
            }
            strokes.try_emplace(sym, Stroke{static_cast<KeyCode>(k), shift});
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return strokes;
}

}  // namespace

bool XTestKeySynthesizer::typeChunk(const std::u16string& units) {
    auto* d = connection_->display;
    if (!d) return false;
    waitForModifiersUp();
    // Mapping notices (ours included) are read and dropped, so they do not pile up unread.
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
    }
    icu::UnicodeString text(false, units.data(), static_cast<int32_t>(units.size()));
    std::vector<KeySym> symbols;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        UChar32 cp = text.char32At(i);
        if (cp == '\n')
            symbols.push_back(XK_Return);
        else if (cp == '\t')
            symbols.push_back(XK_Tab);
        else if (cp < 0x100)
            symbols.push_back(static_cast<KeySym>(cp));
        else
            symbols.push_back(0x01000000UL | static_cast<KeySym>(cp));
    }
    // Symbols on the keyboard are typed with their own keys. Only the others are bound to spare key
    // codes for the chunk: every change of the keymap makes the window manager and each client
    // reload it, which costs far more than the typing.
    const auto strokes = currentStrokes(d);
    const KeyCode shiftKey = XKeysymToKeycode(d, XK_Shift_L);
    std::vector<Stroke> plan;
    std::map<KeySym, KeyCode> bound;
    std::size_t next = 0;
    for (KeySym sym : symbols) {
        if (auto found = strokes.find(sym);
            found != strokes.end() && (!found->second.shift || shiftKey)) {
            plan.push_back(found->second);
            continue;
        }
        if (auto found = bound.find(sym); found != bound.end()) {
            plan.push_back({found->second, false});
            continue;
        }
        if (next >= connection_->spare.size()) return false;
        const KeyCode k = connection_->spare[next++];
        bound.emplace(sym, k);
        plan.push_back({k, false});
    }
    // One change for each run of neighbouring spare codes.
    auto remap = [&](bool bind) {
        std::vector<std::pair<KeyCode, KeySym>> codes;
        for (const auto& [sym, k] : bound) codes.emplace_back(k, bind ? sym : NoSymbol);
        std::sort(codes.begin(), codes.end());
        for (std::size_t i = 0; i < codes.size();) {
            std::size_t j = i + 1;
            while (j < codes.size() && codes[j].first == codes[j - 1].first + 1) ++j;
            std::vector<KeySym> table;
            for (std::size_t m = i; m < j; ++m) table.insert(table.end(), 2, codes[m].second);
            XChangeKeyboardMapping(d, codes[i].first, 2, table.data(), static_cast<int>(j - i));
            i = j;
        }
        XSync(d, False);
    };
    if (!bound.empty()) {
        remap(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // clients pick it up
    }
    std::vector<KeyCode> typed{shiftKey};
    for (const auto& stroke : plan) typed.push_back(stroke.code);
    noteOwnKeys(typed);
    bool shifted = false;
    for (const auto& stroke : plan) {
        if (stroke.shift != shifted) {
            XTestFakeKeyEvent(d, shiftKey, stroke.shift ? True : False, CurrentTime);
            shifted = stroke.shift;
        }
        XTestFakeKeyEvent(d, stroke.code, True, CurrentTime);
        XTestFakeKeyEvent(d, stroke.code, False, CurrentTime);
    }
    if (shifted) XTestFakeKeyEvent(d, shiftKey, False, CurrentTime);
    XSync(d, False);
    noteOwnKeys(typed);
    if (!bound.empty()) {
        // The keys are read with the mapping they were pressed under before it goes again.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        remap(false);
    }
    return true;
}

bool XTestKeySynthesizer::pasteShortcut(PasteKeys keys) {
    auto* d = connection_->display;
    if (!d) return false;
    waitForModifiersUp();
    KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    KeyCode v = XKeysymToKeycode(d, XK_v);
    KeyCode insert = XKeysymToKeycode(d, XK_Insert);
    std::vector<KeyCode> chord;
    switch (keys) {
        case PasteKeys::controlV:
            chord = {control, v};
            break;
        case PasteKeys::controlShiftV:
            chord = {control, shift, v};
            break;
        case PasteKeys::shiftInsert:
            chord = {shift, insert};
            break;
    }
    if (std::find(chord.begin(), chord.end(), KeyCode{0}) != chord.end()) return false;
    noteOwnKeys(chord);
    for (KeyCode k : chord) XTestFakeKeyEvent(d, k, True, CurrentTime);
    for (auto k = chord.rbegin(); k != chord.rend(); ++k)
        XTestFakeKeyEvent(d, *k, False, CurrentTime);
    XSync(d, False);
    noteOwnKeys(chord);
    return true;
}

void XTestKeySynthesizer::pause(Duration duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace nelvo
