#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/MainLoop.h"
#include "support/Signal.h"
#include "transcription/ModelDownloads.h"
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

    /// One row of the model list: a speech model, or the clean-up's language model.
    struct ModelRow {
        enum class Kind { inUse, installed, missing, downloading, damaged };
        std::string name;   // "base.en"
        std::string title;  // "whisper base.en · 142 MiB"
        std::string note;
        Kind kind = Kind::missing;
        double progress = 0;
        bool operator==(const ModelRow&) const = default;
    };

    LanguagesPane(MainLoop& loop, Settings& settings, ModelStore& store, ModelDownloads& downloads);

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
    std::optional<std::string> downloadError() const;

    /// Every speech model Nelvo offers, with what it is doing here.
    std::vector<ModelRow> speechModels() const;
    void downloadModel(std::string_view name);
    /// Deletes an installed speech model; the one in use is removed too, and the next best
    /// takes its place from the next start.
    void removeModel(std::string_view name);
    /// The clean-up's language model.
    ModelRow languageModel() const;
    void downloadLanguageModel();

    bool downloadsAutomatically() const;
    void setDownloadsAutomatically(bool on);

    Signal<> changed;

  private:
    std::optional<ModelStore::ModelInfo> modelFor(std::string_view code) const;
    ModelRow row(const ModelStore::ModelInfo& model, bool languageModel) const;

    MainLoop& loop_;
    Settings& settings_;
    ModelStore& store_;
    ModelDownloads& downloads_;
    std::set<std::string, std::less<>> selected_;
    std::optional<std::string> downloading_;  // the locale whose model is coming, if one is
    Connection watch_;
};

}  // namespace nelvo
