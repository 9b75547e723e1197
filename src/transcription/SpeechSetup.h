#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "transcription/ModelStore.h"
#include "transcription/Recognizer.h"

namespace nelvo {

/// The recogniser dictation uses and the inventory of its models: whisper when its model is
/// installed and loads, PocketSphinx's English otherwise. A model that is there but does not load
/// is logged with its reason and marked damaged in the store, so that the Languages pane offers it
/// again, and English goes on with PocketSphinx.
struct SpeechSetup {
    std::shared_ptr<Recognizer> recognizer;
    std::shared_ptr<ModelInventory> inventory;

    /// Loads the model file: the recogniser, or why it did not load.
    using LoadModel = std::function<std::variant<std::shared_ptr<Recognizer>, std::string>(
        const std::filesystem::path&)>;
    using MakeEnglish = std::function<std::shared_ptr<Recognizer>()>;

    /// `store` must outlive the setup: it is the inventory when its model is used.
    /// Of the installed models, the one that speaks most of `locales`.
    static SpeechSetup choose(ModelStore& store, const std::vector<std::string>& locales,
                              const LoadModel& loadModel, const MakeEnglish& makeEnglish);
};

}  // namespace nelvo
