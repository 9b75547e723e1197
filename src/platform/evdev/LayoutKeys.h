#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nelvo {

/// The keyboard layout a session types with, as XKB names.
struct XkbNames {
    std::string layout = "us";
    std::string variant;
    bool operator==(const XkbNames&) const = default;

    using Environment = std::function<const char*(const char*)>;
    /// The session's layout: `XKB_DEFAULT_LAYOUT`/`XKB_DEFAULT_VARIANT`, else GNOME's input
    /// sources (read through GSettings in this process), else KDE's `kxkbrc`, else the system's
    /// default (`/etc/default/keyboard`), else "us". Where several layouts are listed, the first.
    static XkbNames fromSession(const Environment& environment);
    static XkbNames fromSession();

    /// GNOME's input source in use: the first XKB source of `mru-sources` (GNOME Shell puts the
    /// one switched to first), else of `sources`; read anew on each call, from the settings'
    /// own files. None where GNOME's settings have no such schema or name no XKB source.
    static std::optional<XkbNames> fromGnomeSettings();
    /// The first XKB source of GNOME's `sources` value, e.g. "[('xkb', 'de+nodeadkeys')]".
    static std::optional<XkbNames> fromGnomeSources(const std::string& value);
    /// The first layout of a `kxkbrc` file's [Layout] group.
    static std::optional<XkbNames> fromKxkbrc(const std::string& contents);
    /// Every layout of a `kxkbrc` file's [Layout] group, in its order; empty when it lists none.
    static std::vector<XkbNames> allFromKxkbrc(const std::string& contents);
    /// The layouts of comma-separated lists, as `XKB_DEFAULT_LAYOUT` and `XKB_DEFAULT_VARIANT`
    /// give them: "de,us" and "nodeadkeys," are de+nodeadkeys and us.
    static std::vector<XkbNames> listOf(const std::string& layouts, const std::string& variants);
};

/// Which keys type each character on a layout: the Linux key code and the modifier keys held with
/// it (Shift, and AltGr where the layout has a third level), resolved with xkbcommon.
class LayoutKeys {
  public:
    struct Stroke {
        std::uint16_t key = 0;                 // Linux input key code
        std::vector<std::uint16_t> modifiers;  // Linux key codes held around it
        bool operator==(const Stroke&) const = default;
    };

    /// The layout's keys; none when xkbcommon knows no such layout.
    static std::optional<LayoutKeys> load(const XkbNames& names);

    /// The stroke that types `character` (newline and tab included), fewest modifiers first; none
    /// when the layout has no key for it (or only a dead key or a compose sequence).
    std::optional<Stroke> strokeFor(char32_t character) const;
    /// The key the strokes hold for the third level (AltGr), where the layout has one.
    std::optional<std::uint16_t> thirdLevelKey() const { return thirdLevel_; }
    /// A key that gives nothing on the layout, at any level: pressed beside a key that acts when
    /// pressed and released alone, it keeps that key from acting and types nothing.
    std::optional<std::uint16_t> silentKey() const { return silent_; }

  private:
    std::map<char32_t, Stroke> strokes_;
    std::optional<std::uint16_t> thirdLevel_;
    std::optional<std::uint16_t> silent_;
};

/// The keys of the layout the session has active now, where the desktop says which of its layouts
/// that is (`Active`); each layout's keys are built once. Where the desktop says nothing, or names
/// a layout xkbcommon does not know, the keys of the layout given first.
class ActiveLayoutKeys {
  public:
    using Active = std::function<std::optional<XkbNames>()>;
    ActiveLayoutKeys(LayoutKeys first, Active active);
    const LayoutKeys& keys();

  private:
    LayoutKeys first_;
    Active active_;
    std::map<std::pair<std::string, std::string>, std::optional<LayoutKeys>> built_;
};

}  // namespace nelvo
