#include "platform/evdev/LayoutKeys.h"

#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace nelvo {

namespace {

// X key codes are the Linux codes + 8 in the evdev keymap every Linux compositor uses.
constexpr xkb_keycode_t kXkbOffset = 8;

XkbNames split(const std::string& layouts, const std::string& variants) {
    XkbNames names;
    names.layout = layouts.substr(0, layouts.find(','));
    names.variant = variants.substr(0, variants.find(','));
    return names;
}

std::vector<std::string> fields(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream contents;
    if (file) contents << file.rdbuf();
    return contents.str();
}

std::optional<XkbNames> kdeLayout(const XkbNames::Environment& environment) {
    std::string folder;
    if (const char* config = environment("XDG_CONFIG_HOME"); config && *config) {
        folder = config;
    } else if (const char* home = environment("HOME"); home && *home) {
        folder = std::string(home) + "/.config";
    } else {
        return std::nullopt;
    }
    return XkbNames::fromKxkbrc(readFile(folder + "/kxkbrc"));
}

// The system's console and X default, which GNOME also starts from while it has no sources.
std::optional<XkbNames> systemLayout() {
    const std::string contents = readFile("/etc/default/keyboard");
    std::smatch layout, variant;
    static const std::regex layoutLine(R"((?:^|\n)\s*XKBLAYOUT\s*=\s*"?([^"\n]*))");
    static const std::regex variantLine(R"((?:^|\n)\s*XKBVARIANT\s*=\s*"?([^"\n]*))");
    if (!std::regex_search(contents, layout, layoutLine) || layout[1].str().empty()) {
        return std::nullopt;
    }
    std::regex_search(contents, variant, variantLine);
    return split(layout[1].str(), variant.empty() ? "" : variant[1].str());
}

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

// The first key whose symbol on the base level is one of `symbols`, preferring `preferred`.
std::optional<xkb_keycode_t> keyWithSymbol(xkb_keymap* keymap,
                                           std::initializer_list<xkb_keysym_t> symbols,
                                           xkb_keycode_t preferred) {
    std::optional<xkb_keycode_t> found;
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap);
         ++k) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms) != 1) continue;
        for (auto s : symbols) {
            if (syms[0] != s) continue;
            if (k == preferred) return k;
            // Key codes without a key on any keyboard (<LVL3>, <MDSW>) come last.
            if (!found) found = k;
        }
    }
    return found;
}

bool isKeypad(xkb_keysym_t sym) {
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
}

}  // namespace

// MARK: Names

std::optional<XkbNames> XkbNames::fromGnomeSources(const std::string& value) {
    static const std::regex source(R"(\(\s*'xkb'\s*,\s*'([^'+]+)(?:\+([^']*))?'\s*\))");
    std::smatch match;
    if (!std::regex_search(value, match, source)) return std::nullopt;
    return XkbNames{match[1].str(), match[2].str()};
}

std::optional<XkbNames> XkbNames::fromGnomeSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.input-sources", TRUE);
    if (!schema) return std::nullopt;
    g_settings_schema_unref(schema);
    GSettings* settings = g_settings_new("org.gnome.desktop.input-sources");
    std::optional<XkbNames> names;
    // The most recently used source first, where GNOME keeps that order.
    for (const char* key : {"mru-sources", "sources"}) {
        GVariant* value = g_settings_get_value(settings, key);
        gchar* text = g_variant_print(value, FALSE);
        names = XkbNames::fromGnomeSources(text);
        g_free(text);
        g_variant_unref(value);
        if (names) break;
    }
    g_object_unref(settings);
    return names;
}

std::optional<XkbNames> XkbNames::fromKxkbrc(const std::string& contents) {
    auto all = allFromKxkbrc(contents);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::vector<XkbNames> XkbNames::allFromKxkbrc(const std::string& contents) {
    std::istringstream lines(contents);
    std::string line, group, layouts, variants;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            group = line;
        } else if (group == "[Layout]" && line.rfind("LayoutList=", 0) == 0) {
            layouts = line.substr(11);
        } else if (group == "[Layout]" && line.rfind("VariantList=", 0) == 0) {
            variants = line.substr(12);
        }
    }
    return listOf(layouts, variants);
}

std::vector<XkbNames> XkbNames::listOf(const std::string& layouts, const std::string& variants) {
    std::vector<XkbNames> names;
    if (layouts.empty()) return names;
    const auto variantList = fields(variants);
    const auto layoutList = fields(layouts);
    for (std::size_t i = 0; i < layoutList.size(); ++i) {
        if (layoutList[i].empty()) break;  // what follows a gap is not taken either
        names.push_back({layoutList[i], i < variantList.size() ? variantList[i] : ""});
    }
    return names;
}

XkbNames XkbNames::fromSession(const Environment& environment) {
    if (const char* layout = environment("XKB_DEFAULT_LAYOUT"); layout && *layout) {
        const char* variant = environment("XKB_DEFAULT_VARIANT");
        return split(layout, variant ? variant : "");
    }
    if (auto names = fromGnomeSettings()) return *names;
    if (auto names = kdeLayout(environment)) return *names;
    if (auto names = systemLayout()) return *names;
    return XkbNames{};
}

XkbNames XkbNames::fromSession() {
    return fromSession([](const char* name) { return std::getenv(name); });
}

// MARK: Keys

std::optional<LayoutKeys> LayoutKeys::load(const XkbNames& names) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) return std::nullopt;
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);  // an unknown layout is logged once
    const xkb_rule_names rules{"evdev", "pc105", names.layout.c_str(), names.variant.c_str(),
                               nullptr};
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS));
    xkb_context_unref(context);
    if (!keymap) return std::nullopt;

    // The modifier keys the strokes may hold: Shift, and the third level's key (AltGr).
    std::vector<std::vector<xkb_keycode_t>> combinations{{}};
    const auto shift =
        keyWithSymbol(keymap.get(), {XKB_KEY_Shift_L, XKB_KEY_Shift_R}, KEY_LEFTSHIFT + kXkbOffset);
    const auto third =
        keyWithSymbol(keymap.get(), {XKB_KEY_ISO_Level3_Shift}, KEY_RIGHTALT + kXkbOffset);
    if (shift) combinations.push_back({*shift});
    if (third) combinations.push_back({*third});
    if (shift && third) combinations.push_back({*shift, *third});

    LayoutKeys keys;
    if (third) keys.thirdLevel_ = static_cast<std::uint16_t>(*third - kXkbOffset);
    // From the top of the range down, where keyboards have the fewest keys.
    for (xkb_keycode_t k = KEY_MICMUTE + kXkbOffset; k >= KEY_ESC + kXkbOffset && !keys.silent_;
         --k) {
        if (!xkb_keymap_key_get_name(keymap.get(), k)) continue;  // not on the keymap at all
        bool gives = false;
        const auto levels = xkb_keymap_num_levels_for_key(keymap.get(), k, 0);
        for (xkb_level_index_t level = 0; level < levels && !gives; ++level) {
            const xkb_keysym_t* symbols = nullptr;
            gives = xkb_keymap_key_get_syms_by_level(keymap.get(), k, 0, level, &symbols) > 0;
        }
        if (!gives) keys.silent_ = static_cast<std::uint16_t>(k - kXkbOffset);
    }
    keys.strokes_[U'\n'] = Stroke{KEY_ENTER, {}};
    keys.strokes_[U'\t'] = Stroke{KEY_TAB, {}};
    // The key between left Shift and Z exists only on ISO keyboards, and a keymap for another
    // model leaves it empty: it is used only for what no other key gives.
    for (const bool isoKey : {false, true}) {
        for (const auto& held : combinations) {
            std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap.get()));
            for (auto k : held) xkb_state_update_key(state.get(), k, XKB_KEY_DOWN);
            for (xkb_keycode_t k = KEY_ESC + kXkbOffset; k <= KEY_MICMUTE + kXkbOffset; ++k) {
                if ((k == KEY_102ND + kXkbOffset) != isoKey) continue;
                const char32_t character = xkb_state_key_get_utf32(state.get(), k);
                if (character < 0x20 || character == 0x7f ||
                    isKeypad(xkb_state_key_get_one_sym(state.get(), k))) {
                    continue;
                }
                Stroke stroke{static_cast<std::uint16_t>(k - kXkbOffset), {}};
                for (auto m : held)
                    stroke.modifiers.push_back(static_cast<std::uint16_t>(m - kXkbOffset));
                keys.strokes_.try_emplace(character, std::move(stroke));
            }
        }
    }
    return keys;
}

std::optional<LayoutKeys::Stroke> LayoutKeys::strokeFor(char32_t character) const {
    auto found = strokes_.find(character);
    if (found == strokes_.end()) return std::nullopt;
    return found->second;
}

// MARK: The active layout

ActiveLayoutKeys::ActiveLayoutKeys(LayoutKeys first, Active active)
    : first_(std::move(first)), active_(std::move(active)) {}

const LayoutKeys& ActiveLayoutKeys::keys() {
    const auto names = active_ ? active_() : std::nullopt;
    if (!names) return first_;
    auto [built, isNew] = built_.try_emplace({names->layout, names->variant});
    if (isNew) built->second = LayoutKeys::load(*names);
    return built->second ? *built->second : first_;
}

}  // namespace nelvo
