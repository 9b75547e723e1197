#include "platform/wayland/WaylandVirtualKeyboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "platform/wayland/WaylandConnection.h"
#include "support/Log.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace nelvo {
namespace {

constexpr auto kSetUpTimeout = std::chrono::milliseconds(1000);
constexpr auto kSettle = std::chrono::milliseconds(50);

std::uint32_t nowMilliseconds() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// A keymap's text in a sealed memory file, as the compositor wants it.
struct KeymapFile {
    int fd = -1;
    std::uint32_t size = 0;
    explicit KeymapFile(const std::string& text) {
        fd = memfd_create("nelvo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) return;
        size = static_cast<std::uint32_t>(text.size() + 1);
        if (::write(fd, text.c_str(), size) != static_cast<ssize_t>(size)) {
            ::close(fd);
            fd = -1;
            return;
        }
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    }
    ~KeymapFile() {
        if (fd >= 0) ::close(fd);
    }
    KeymapFile(const KeymapFile&) = delete;
    KeymapFile& operator=(const KeymapFile&) = delete;
};

struct Stroke {
    xkb_keycode_t code = 0;
    bool shift = false;
};

}  // namespace

struct WaylandVirtualKeyboard::State {
    WaylandConnection connection;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    std::string keymapText;
    std::unique_ptr<KeymapFile> standard;
    std::map<xkb_keysym_t, Stroke> strokes;  // what the standard keymap types, and how
    std::vector<std::string> spareKeys;      // names of key codes with no symbols
    // What the keymap last uploaded puts on each spare key (NoSymbol: nothing), and when it was
    // last typed (a count of typing runs). A symbol keeps its key for as long as it can: keys
    // already sent mean the same under the next keymap, whenever the application reads it.
    struct Slot {
        xkb_keycode_t code = 0;
        xkb_keysym_t sym = XKB_KEY_NoSymbol;
        std::uint64_t used = 0;
    };
    std::vector<Slot> slots;
    std::uint64_t clock = 0;
    bool standardUp = true;  // the compositor holds the standard keymap
    std::chrono::steady_clock::time_point lastOnSpareKeys;
    xkb_keycode_t shiftKey = 0;
    xkb_mod_mask_t shiftMask = 0, controlMask = 0;
    std::atomic<bool> ready = false;   // set up: typing may go on the connection
    std::atomic<bool> failed = false;  // the set-up gave up

    ~State() {
        if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (connection.display()) connection.flush();
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }

    void global(wl_registry* registry, std::uint32_t name, const char* interface) {
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
            seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
            manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }

    void learnKeymap() {
        // Every symbol the standard keymap types in its first group, without a modifier or with
        // Shift alone; and the keys it can lend to other symbols.
        const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        shiftMask = 1u << shiftIndex;
        controlMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
        for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap);
             k <= xkb_keymap_max_keycode(keymap) && k <= 255; ++k) {
            const char* name = xkb_keymap_key_get_name(keymap, k);
            if (!name) continue;
            if (xkb_keymap_num_layouts_for_key(keymap, k) == 0) {
                // Of the empty key codes, only the two that are character keys elsewhere: other
                // applications (Chromium) drop a key they have no name for, or take a keypad
                // key's symbol as a keypad function.
                if (std::strcmp(name, "AB11") == 0 || std::strcmp(name, "AE13") == 0)
                    spareKeys.emplace_back(name);
                continue;
            }
            for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, k, 0);
                 ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, level, &syms) != 1) continue;
                xkb_mod_mask_t masks[4];
                const std::size_t count =
                    xkb_keymap_key_get_mods_for_level(keymap, k, 0, level, masks, 4);
                for (std::size_t m = 0; m < count; ++m) {
                    if (masks[m] == 0 || masks[m] == shiftMask) {
                        strokes.try_emplace(syms[0], Stroke{k, masks[m] == shiftMask});
                        break;
                    }
                }
            }
        }
        if (auto found = strokes.find(XKB_KEY_Shift_L); found != strokes.end())
            shiftKey = found->second.code;
        // F13 to F24 too: every application knows them, text never needs them, and no browser
        // binds them (F1 to F12 reload pages, open menus and the like).
        for (int f = 13; f <= 24; ++f) {
            const std::string name = "FK" + std::to_string(f);
            if (xkb_keymap_key_by_name(keymap, name.c_str()) != XKB_KEYCODE_INVALID)
                spareKeys.push_back(name);
        }
    }

    void key(xkb_keycode_t code, bool down) {
        zwp_virtual_keyboard_v1_key(
            keyboard, nowMilliseconds(), code - 8,
            down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    void modifiers(xkb_mod_mask_t depressed) {
        zwp_virtual_keyboard_v1_modifiers(keyboard, depressed, 0, 0, 0);
    }
    void upload(const KeymapFile& file) {
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.fd,
                                       file.size);
    }
    // Some applications (Chromium) look a key's symbol up when they get round to the key, in
    // whatever keymap they hold by then: before a key sent on a spare code changes its meaning,
    // the application is given a moment to read it.
    void settle() {
        if (std::chrono::steady_clock::now() - lastOnSpareKeys > kSettle * 4) return;
        connection.flush();
        std::this_thread::sleep_for(kSettle);
    }
    // The standard keymap with the spare keys' symbols added.
    std::string keymapWithSlots() const {
        std::string lines;
        for (std::size_t k = 0; k < slots.size(); ++k) {
            if (slots[k].sym == XKB_KEY_NoSymbol) continue;
            char symbolName[64];
            xkb_keysym_get_name(slots[k].sym, symbolName, sizeof symbolName);
            lines += "\treplace key <" + spareKeys[k] + "> { type= \"ONE_LEVEL\", [ " +
                     std::string(symbolName) + " ] };\n";
        }
        std::string text = keymapText;
        // At the end of the symbols, where each replaces what the key had.
        const auto section = text.find("xkb_symbols");
        const auto close = section == std::string::npos ? section : text.find("\n};", section);
        if (close == std::string::npos) return {};
        text.insert(close + 1, lines);
        return text;
    }
};

WaylandVirtualKeyboard::WaylandVirtualKeyboard() : state_(std::make_unique<State>()) {
    if (!state_->connection.display()) {
        problem_ = "no Wayland compositor to connect to";
        return;
    }
    // The set-up waits for the compositor's answers: on a thread of its own, never on the main
    // thread. Typing uses the connection only once it is done.
    setUp_ = std::thread([this] {
        std::string problem = setUp();
        if (problem.empty()) {
            state_->ready = true;
            Log::info("typing: Wayland virtual keyboard ready, " +
                      std::to_string(state_->spareKeys.size()) + " spare key codes");
        } else {
            Log::error("typing: Wayland virtual keyboard — " + problem);
            std::lock_guard lock(problemMutex_);
            problem_ = problem;
            state_->failed = true;
        }
    });
}

std::string WaylandVirtualKeyboard::setUp() {
    auto& s = *state_;
    std::string problem =
        s.connection.bindGlobals([&s](wl_registry* r, std::uint32_t name, const char* interface,
                                      std::uint32_t) { s.global(r, name, interface); },
                                 kSetUpTimeout);
    if (!problem.empty()) return problem;
    if (!s.manager || !s.seat) {
        return "the compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)";
    }
    s.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{};  // the layout of XKB_DEFAULT_LAYOUT, else the library's (us)
    s.keymap = s.context ? xkb_keymap_new_from_names(s.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                         : nullptr;
    if (!s.keymap) return "no XKB keymap could be compiled";
    char* text = xkb_keymap_get_as_string(s.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    s.keymapText = text;
    std::free(text);
    s.standard = std::make_unique<KeymapFile>(s.keymapText);
    if (s.standard->fd < 0) return "no memory file for the keymap";
    s.learnKeymap();
    for (const auto& name : s.spareKeys)
        s.slots.push_back({xkb_keymap_key_by_name(s.keymap, name.c_str())});
    s.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(s.manager, s.seat);
    s.upload(*s.standard);
    if (!s.connection.roundtrip(kSetUpTimeout))
        return "the compositor refused the virtual keyboard";
    return {};
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard() {
    if (setUp_.joinable()) setUp_.join();
}

std::string WaylandVirtualKeyboard::problem() const {
    std::lock_guard lock(problemMutex_);
    return problem_;
}

bool WaylandVirtualKeyboard::isReady() const {
    return state_->ready && !state_->connection.broken();
}

bool WaylandVirtualKeyboard::isAvailable() const {
    return setUp_.joinable() && !state_->failed && !state_->connection.broken();
}

bool WaylandVirtualKeyboard::typeChunk(const std::u16string& units) {
    auto& s = *state_;
    if (!isReady()) return false;
    s.connection.dispatchPending();  // what the compositor sent is read, so it never piles up
    icu::UnicodeString text(false, units.data(), static_cast<int32_t>(units.size()));
    std::vector<Stroke> strokes;
    bool onSpareKeys = false;         // some of the strokes need the spare keys' symbols
    bool changed = false;             // a spare key was given a symbol since the last upload
    bool reused = false;              // ... in place of another one typed before
    std::uint64_t batch = ++s.clock;  // this run of strokes
    // Sends the strokes gathered so far, after the keymap they need.
    auto send = [&] {
        if (onSpareKeys && (changed || s.standardUp)) {
            // A key typed on a spare code that now changes its symbol must have been looked up
            // by the application first.
            if (reused) s.settle();
            KeymapFile keymap(s.keymapWithSlots());
            if (keymap.fd < 0) return false;
            s.upload(keymap);
            s.standardUp = false;
        }
        bool shifted = false;
        for (const auto& stroke : strokes) {
            if (stroke.shift != shifted) {
                s.key(s.shiftKey, stroke.shift);
                s.modifiers(stroke.shift ? s.shiftMask : 0);
                shifted = stroke.shift;
            }
            s.key(stroke.code, true);
            s.key(stroke.code, false);
        }
        if (shifted) {
            s.key(s.shiftKey, false);
            s.modifiers(0);
        }
        if (onSpareKeys) s.lastOnSpareKeys = std::chrono::steady_clock::now();
        strokes.clear();
        onSpareKeys = changed = reused = false;
        return true;
    };
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 cp = text.char32At(i);
        const xkb_keysym_t sym = cp == '\n'   ? XKB_KEY_Return
                                 : cp == '\t' ? XKB_KEY_Tab
                                              : xkb_utf32_to_keysym(static_cast<std::uint32_t>(cp));
        if (sym == XKB_KEY_NoSymbol) return false;
        if (auto found = s.strokes.find(sym);
            found != s.strokes.end() && (!found->second.shift || s.shiftKey)) {
            strokes.push_back(found->second);
            continue;
        }
        if (s.slots.empty()) return false;
        // The spare key that has the symbol already, else a free one, else the one used longest
        // ago — but none that this run of strokes still needs.
        std::size_t slot = s.slots.size();
        for (std::size_t k = 0; k < s.slots.size() && slot == s.slots.size(); ++k) {
            if (s.slots[k].sym == sym) slot = k;
        }
        auto leastRecent = [&] {
            std::size_t found = s.slots.size();
            for (std::size_t k = 0; k < s.slots.size(); ++k) {
                if (s.slots[k].used >= batch) continue;
                if (found == s.slots.size() || s.slots[k].used < s.slots[found].used) found = k;
            }
            return found;
        };
        if (slot == s.slots.size()) {
            slot = leastRecent();
            if (slot == s.slots.size()) {
                // More distinct symbols than spare keys: what is gathered goes first.
                if (!send()) return false;
                batch = ++s.clock;
                slot = leastRecent();
            }
            if (s.slots[slot].sym != XKB_KEY_NoSymbol) reused = true;
            s.slots[slot].sym = sym;
            changed = true;
        }
        s.slots[slot].used = batch;
        onSpareKeys = true;
        strokes.push_back({s.slots[slot].code, false});
    }
    if (!send()) return false;
    return s.connection.flush();
}

bool WaylandVirtualKeyboard::pasteShortcut(PasteKeys keys) {
    auto& s = *state_;
    if (!isReady()) return false;
    s.connection.dispatchPending();
    auto code = [&](xkb_keysym_t sym) -> xkb_keycode_t {
        auto found = s.strokes.find(sym);
        return found == s.strokes.end() ? 0 : found->second.code;
    };
    std::vector<std::pair<xkb_keycode_t, xkb_mod_mask_t>> chord;  // key, and the modifier it sets
    switch (keys) {
        case PasteKeys::controlV:
            chord = {{code(XKB_KEY_Control_L), s.controlMask}, {code(XKB_KEY_v), 0}};
            break;
        case PasteKeys::controlShiftV:
            chord = {{code(XKB_KEY_Control_L), s.controlMask},
                     {code(XKB_KEY_Shift_L), s.shiftMask},
                     {code(XKB_KEY_v), 0}};
            break;
        case PasteKeys::shiftInsert:
            chord = {{code(XKB_KEY_Shift_L), s.shiftMask}, {code(XKB_KEY_Insert), 0}};
            break;
    }
    for (const auto& [k, mask] : chord) {
        if (k == 0) return false;
    }
    if (!s.standardUp) {
        s.settle();
        s.upload(*s.standard);
        s.standardUp = true;
    }
    xkb_mod_mask_t held = 0;
    for (const auto& [k, mask] : chord) {
        s.key(k, true);
        if (mask) s.modifiers(held |= mask);
    }
    for (auto k = chord.rbegin(); k != chord.rend(); ++k) {
        s.key(k->first, false);
        if (k->second) s.modifiers(held &= ~k->second);
    }
    return s.connection.flush();
}

void WaylandVirtualKeyboard::pause(Duration duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace nelvo
