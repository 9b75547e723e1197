#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/MainLoop.h"
#include "support/Signal.h"
#include "transcription/ModelStore.h"

namespace nelvo {

/// The one model download at a time, whoever asked for it: the speech model that preparation
/// fetches for the chosen languages, a speech model or the clean-up model the user picks. Its
/// state is read on the main thread by everything that shows progress (the menu, the pill,
/// onboarding, the Languages pane); the transfer runs on a thread of its own.
class ModelDownloads {
  public:
    struct State {
        enum class Kind { idle, downloading, failed };
        Kind kind = Kind::idle;
        std::optional<ModelStore::ModelInfo> model;  // coming, or the one that failed
        bool languageModel = false;                  // the clean-up's, not a speech model
        bool automatic = false;                      // started by preparation
        double progress = 0;                         // 0…1
        std::optional<std::string> error;            // failed: why
    };

    ModelDownloads(MainLoop& loop, ModelStore& store);
    ~ModelDownloads();

    /// Called on the main thread once a verified model is in place.
    std::function<void(const ModelStore::ModelInfo&, bool languageModel)> onInstalled;

    /// Preparation's part: unless an installed model already covers every locale, fetches the
    /// recommended one, with the speech engine's log lines. Nothing when `automatic` is off.
    void prepare(const std::vector<std::string>& locales, bool automatic);
    /// A speech model the user asked for.
    void download(const ModelStore::ModelInfo& model);
    /// The clean-up's language model.
    void downloadLanguageModel(const ModelStore::ModelInfo& model);
    /// Stops the running download; what came is removed.
    void cancel();

    const State& state() const { return state_; }
    bool isDownloading() const { return state_.kind == State::Kind::downloading; }
    /// Whether the clean-up's model is on its way. Any thread.
    bool isFetchingLanguageModel() const { return fetchingLanguageModel_; }
    /// "Downloading the whisper base model (142 MiB) — 42%", while a download runs.
    std::optional<std::string> progressLine() const;
    /// The same in a few words, for the small pill: "Speech model 42%". Speech models only.
    std::optional<std::string> shortProgressLine() const;

    Signal<> changed;

  private:
    void start(const ModelStore::ModelInfo& model, bool languageModel, bool automatic,
               std::optional<std::string> locale);

    MainLoop& loop_;
    ModelStore& store_;
    State state_;
    std::atomic<bool> fetchingLanguageModel_{false};
    std::jthread worker_;
    Lifetime lifetime_;
};

}  // namespace nelvo
