#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/SerialQueue.h"
#include "transcription/LanguageIdentifier.h"
#include "transcription/Recognizer.h"
#include "transcription/SpeechTypes.h"

namespace nelvo {

/// Turns one dictation's audio into text in every chosen language at once: one pass over the
/// audio feeds every locale's transcriber, and the most confident result, weighted by length and
/// by whether it reads as its language, wins. Operations run one at a time on the engine's own
/// executor; the analysis of a dictation runs on a thread of its own.
class SpeechEngine final : public Transcriber {
  public:
    struct EngineError {
        enum class Kind { unsupportedLocale, notPrepared, noCompatibleAudioFormat };
        Kind kind;
        std::string payload;  // unsupportedLocale: the requested identifiers
        std::string description() const;
    };

    SpeechEngine(MainLoop& loop, std::shared_ptr<Recognizer> recognizer,
                 std::shared_ptr<ModelInventory> inventory,
                 std::shared_ptr<const LanguageIdentifier> identifier);

    /// The recogniser and its inventory, made by a loader.
    struct Parts {
        std::shared_ptr<Recognizer> recognizer;
        std::shared_ptr<ModelInventory> inventory;
    };
    /// Loads the models on the engine's executor rather than the caller's thread (a whisper model
    /// takes a while); `prepare` waits for the load.
    SpeechEngine(MainLoop& loop, std::function<Parts()> load,
                 std::shared_ptr<const LanguageIdentifier> identifier);
    ~SpeechEngine() override;

    /// Loads the models again on the engine's executor (a new one is in place) and prepares once
    /// more for the locales last asked for; the next dictation uses what loaded, and one in
    /// progress finishes with what it began with.
    Task<std::optional<UserError>> reload(std::function<Parts()> load);

    Task<std::optional<UserError>> prepare(std::vector<std::string> localeIdentifiers) override;
    std::optional<AudioFormat> audioFormat() const override;
    std::string noCompatibleAudioFormatDescription() const override;
    Task<std::variant<SpeechResult, UserError>> transcribe(
        std::shared_ptr<AudioStream> audio, std::vector<std::string> vocabulary,
        std::function<void(const SpeechTranscript&)> onUpdate) override;

    std::vector<std::string> locales() const;
    bool isPrepared() const;
    /// The recogniser the next dictation uses.
    std::shared_ptr<Recognizer> recognizer() const;
    /// Every locale's result of the last dictation, in locale order.
    std::vector<SpeechResult> lastCandidates() const;

    /// The winner among the locales' results.
    static SpeechResult pick(const std::vector<SpeechResult>& results,
                             const LanguageIdentifier& identifier);
    /// 0.5…1: lower when the text reads as the other language than its locale claims.
    static double agreement(const SpeechResult& result, std::size_t words,
                            const LanguageIdentifier& identifier);

  private:
    std::optional<UserError> prepareNow(const std::vector<std::string>& identifiers);
    std::variant<SpeechResult, UserError> transcribeNow(
        const std::shared_ptr<AudioStream>& audio, const std::vector<std::string>& vocabulary,
        const std::function<void(const SpeechTranscript&)>& onUpdate);

    MainLoop& loop_;
    std::shared_ptr<Recognizer> recognizer_;
    std::shared_ptr<ModelInventory> inventory_;
    std::shared_ptr<const LanguageIdentifier> identifier_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;  // transcription threads still using the engine
    std::optional<AudioFormat> audioFormat_;
    std::vector<std::string> locales_;
    std::optional<std::vector<std::string>> asked_;  // the identifiers of the last `prepare`
    bool isPrepared_ = false;
    std::vector<SpeechResult> lastCandidates_;
    SerialQueue executor_{"app.brintor.nelvo.speech"};
};

}  // namespace nelvo
