#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/Signal.h"

namespace nelvo {

class Permissions;
class Settings;

enum class Pane { general, placement, languages, vocabulary, stats, history };
inline constexpr std::array<Pane, 6> allPanes{Pane::general,    Pane::placement, Pane::languages,
                                              Pane::vocabulary, Pane::stats,     Pane::history};
std::string_view rawValue(Pane pane);
std::optional<Pane> paneFromRaw(std::string_view raw);
std::string_view title(Pane pane);
std::string_view headerLine(Pane pane);

/// The settings window's own state: the selected pane, the appearance it applies to itself and the
/// two grants its permissions block shows. Follows the notifications that select a pane and change
/// the appearance.
class SettingsView {
  public:
    enum class Scheme { system, light, dark };

    SettingsView(Settings& settings, Permissions& permissions);

    Pane pane() const { return pane_; }
    void select(Pane pane);
    bool accessibility() const { return accessibility_; }
    bool microphone() const { return microphone_; }
    const std::string& appearance() const { return appearance_; }
    Scheme scheme() const { return scheme(appearance_); }
    static Scheme scheme(std::string_view appearance);

    /// Reads both grants again: when the window is shown and on "Check again".
    void refreshPermissions();

    Signal<> changed;

  private:
    Settings& settings_;
    Permissions& permissions_;
    Pane pane_ = Pane::general;
    bool accessibility_ = false;
    bool microphone_ = false;
    std::string appearance_;
    Connection showPane_;
    Connection appearanceChanged_;
};

}  // namespace nelvo
