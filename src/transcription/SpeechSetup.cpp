#include "transcription/SpeechSetup.h"

#include "support/Log.h"
#include "support/Text.h"

namespace nelvo {
namespace {

// English through PocketSphinx needs no download; other languages wait for a whisper model.
class EnglishOnlyInventory final : public ModelInventory {
  public:
    explicit EnglishOnlyInventory(ModelStore& store) : store_(store) {}
    bool isInstalled(const std::string& locale) override {
        return Text::lowercased(locale).starts_with("en");
    }
    std::optional<std::string> install(const std::string& locale) override {
        return store_.install(locale);
    }
    bool isReserved(const std::string& locale) override { return isInstalled(locale); }
    void reserve(const std::string&) override {}

  private:
    ModelStore& store_;
};

}  // namespace

SpeechSetup SpeechSetup::choose(ModelStore& store, const std::vector<std::string>& locales,
                                const LoadModel& loadModel, const MakeEnglish& makeEnglish) {
    if (auto model = store.modelFile(locales)) {
        auto loaded = loadModel(*model);
        if (auto* recognizer = std::get_if<std::shared_ptr<Recognizer>>(&loaded)) {
            return {*recognizer, std::shared_ptr<ModelInventory>(&store, [](ModelInventory*) {})};
        }
        const auto& reason = std::get<std::string>(loaded);
        Log::error("speech: " + reason + " — English falls back to PocketSphinx");
        store.markDamaged(model->filename().string());
    }
    return {makeEnglish(), std::make_shared<EnglishOnlyInventory>(store)};
}

}  // namespace nelvo
