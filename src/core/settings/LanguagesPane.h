#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/MainLoop.h"
#include "support/Signal.h"
#include "transcription/ModelStore.h"

namespace nelvo {

class Settings;

/// The languages pane: which languages recognition listens for, and the speech model each needs —
/// installed, missing (with a download), damaged (with a download again), or downloading (with
/// progress and a cancel).
class LanguagesPane {
  public:
    struct Language {
        std::string_view code, name, note;
    };
    static constexpr std::array<Language, 2> offered{{
        {"en-US", "English", "en-US"},
        {"es-US", "Spanish", "es-US \u2014 tuned for bilingual speakers who mix English terms in"},
    }};

    struct ModelState {
        enum class Kind { installed, missing, downloading, damaged };
        Kind kind = Kind::missing;
        std::string line;     // what is installed, or what a download would fetch
        double progress = 0;  // downloading: 0…1
        bool operator==(const ModelState&) const = default;
    };

    LanguagesPane(MainLoop& loop, Settings& settings, ModelStore& store);
    ~LanguagesPane();

    bool isSelected(std::string_view code) const;
    /// Switches a language on or off; the last one selected stays on. Stores the codes in the
    /// order of `offered`.
    void set(std::string_view code, bool on);
    /// Whether the switch can be turned off.
    bool canSwitchOff(std::string_view code) const;

    ModelState modelState(std::string_view code) const;
    /// Downloads the model that `code` needs; progress arrives on the main loop.
    void download(std::string_view code);
    void cancelDownload();
    /// The last download's failure, until the next one starts.
    const std::optional<std::string>& downloadError() const { return downloadError_; }

    Signal<> changed;

  private:
    std::optional<ModelStore::ModelInfo> modelFor(std::string_view code) const;

    MainLoop& loop_;
    Settings& settings_;
    ModelStore& store_;
    std::set<std::string, std::less<>> selected_;
    // The running download, if any; its thread reports back through `loop_`.
    std::optional<std::string> downloading_;  // the locale whose model is coming
    double progress_ = 0;
    std::optional<std::string> downloadError_;
    bool downloadedNow_ = false;  // the recogniser picks its model at start
    std::jthread worker_;
    Lifetime lifetime_;
};

}  // namespace nelvo
