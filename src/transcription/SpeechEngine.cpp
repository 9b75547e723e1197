#include "transcription/SpeechEngine.h"

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "support/Log.h"
#include "support/Text.h"

namespace nelvo {

std::string SpeechEngine::EngineError::description() const {
    switch (kind) {
        case Kind::unsupportedLocale:
            return "No on-device speech model is installed for " + payload + ".";
        case Kind::notPrepared:
            return "Speech engine not ready.";
        case Kind::noCompatibleAudioFormat:
            return "The selected languages have no shared audio format.";
    }
    return {};
}

SpeechEngine::SpeechEngine(MainLoop& loop, std::shared_ptr<Recognizer> recognizer,
                           std::shared_ptr<ModelInventory> inventory,
                           std::shared_ptr<const LanguageIdentifier> identifier)
    : loop_(loop),
      recognizer_(std::move(recognizer)),
      inventory_(std::move(inventory)),
      identifier_(std::move(identifier)) {}

SpeechEngine::SpeechEngine(MainLoop& loop, std::function<Parts()> load,
                           std::shared_ptr<const LanguageIdentifier> identifier)
    : loop_(loop), identifier_(std::move(identifier)) {
    // The executor runs one thing at a time, in order: every `prepare` comes after the load, and
    // a transcription only after a `prepare`.
    executor_.async([this, load = std::move(load)] {
        auto parts = load();
        std::lock_guard lock(mutex_);
        recognizer_ = std::move(parts.recognizer);
        inventory_ = std::move(parts.inventory);
    });
}

SpeechEngine::~SpeechEngine() {
    // A transcription thread reads the engine until its audio ends; wait for it rather than pull
    // the recognizer from under it.
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

std::optional<AudioFormat> SpeechEngine::audioFormat() const {
    std::lock_guard lock(mutex_);
    return audioFormat_;
}

std::vector<std::string> SpeechEngine::locales() const {
    std::lock_guard lock(mutex_);
    return locales_;
}

std::vector<SpeechResult> SpeechEngine::lastCandidates() const {
    std::lock_guard lock(mutex_);
    return lastCandidates_;
}

std::shared_ptr<Recognizer> SpeechEngine::recognizer() const {
    std::lock_guard lock(mutex_);
    return recognizer_;
}

bool SpeechEngine::isPrepared() const {
    std::lock_guard lock(mutex_);
    return isPrepared_;
}

std::string SpeechEngine::noCompatibleAudioFormatDescription() const {
    return EngineError{EngineError::Kind::noCompatibleAudioFormat, {}}.description();
}

Task<std::optional<UserError>> SpeechEngine::prepare(std::vector<std::string> localeIdentifiers) {
    Latch<std::optional<UserError>> done;
    executor_.async(
        [this, done, ids = std::move(localeIdentifiers)] { done.settle(prepareNow(ids)); });
    auto outcome = co_await done;
    co_return outcome;
}

Task<std::optional<UserError>> SpeechEngine::reload(std::function<Parts()> load) {
    Latch<std::optional<UserError>> done;
    executor_.async([this, done, load = std::move(load)] {
        auto parts = load();
        {
            std::lock_guard lock(mutex_);
            recognizer_ = std::move(parts.recognizer);
            inventory_ = std::move(parts.inventory);
        }
        done.settle(asked_ ? prepareNow(*asked_) : std::nullopt);
    });
    auto outcome = co_await done;
    co_return outcome;
}

std::optional<UserError> SpeechEngine::prepareNow(const std::vector<std::string>& identifiers) {
    asked_ = identifiers;
    std::vector<std::string> supported;
    for (const auto& id : identifiers) {
        auto locale = recognizer_->supportedLocale(id);
        if (!locale) {
            Log::error("speech: " + id + " has no on-device model — skipping");
            continue;
        }
        // Two identifiers of one model (en-US and en-GB for PocketSphinx) would give it two
        // transcribers of the same dictation, which share its decoder.
        if (std::find(supported.begin(), supported.end(), *locale) != supported.end()) continue;
        supported.push_back(*locale);
    }
    if (supported.empty()) {
        std::string payload;
        for (const auto& id : identifiers) payload += (payload.empty() ? "" : ", ") + id;
        return UserError{EngineError{EngineError::Kind::unsupportedLocale, payload}.description()};
    }
    {
        std::lock_guard lock(mutex_);
        locales_ = supported;
    }
    for (const auto& locale : supported) {
        if (!inventory_->isInstalled(locale)) {
            Log::info("speech: downloading model for " + locale + "…");
            if (auto failure = inventory_->install(locale)) return UserError{*failure};
            Log::info("speech: " + locale + " installed");
        }
        if (!inventory_->isReserved(locale)) inventory_->reserve(locale);
    }
    auto format = recognizer_->bestAudioFormat(supported);
    if (!format) return UserError{noCompatibleAudioFormatDescription()};
    {
        std::lock_guard lock(mutex_);
        audioFormat_ = format;
        isPrepared_ = true;
    }
    std::string joined;
    for (const auto& locale : supported) joined += (joined.empty() ? "" : " + ") + locale;
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.1f", format->sampleRate);
    Log::info("speech: ready — " + joined + ", " + rate + "Hz");
    return std::nullopt;
}

Task<std::variant<SpeechResult, UserError>> SpeechEngine::transcribe(
    std::shared_ptr<AudioStream> audio, std::vector<std::string> vocabulary,
    std::function<void(const SpeechTranscript&)> onUpdate) {
    if (!isPrepared())
        co_return UserError{EngineError{EngineError::Kind::notPrepared, {}}.description()};
    // The analysis waits for the end of the audio, so it runs on a thread of its own rather than
    // holding the engine's executor for the whole dictation.
    Latch<std::variant<SpeechResult, UserError>> done;
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    std::thread([this, done, audio, vocabulary = std::move(vocabulary),
                 onUpdate = std::move(onUpdate)] {
        done.settle(transcribeNow(audio, vocabulary, onUpdate));
        // What the analysis allocated on this thread's own heap is free now; give the memory
        // back rather than keep it for the next dictation (tens of megabytes for a long one).
        ::malloc_trim(0);
        std::lock_guard lock(mutex_);
        --running_;
        idle_.notify_all();
    }).detach();
    auto outcome = co_await done;
    co_return outcome;
}

std::variant<SpeechResult, UserError> SpeechEngine::transcribeNow(
    const std::shared_ptr<AudioStream>& audio, const std::vector<std::string>& vocabulary,
    const std::function<void(const SpeechTranscript&)>& onUpdate) {
    struct Reader {
        std::string locale;
        std::unique_ptr<LocaleTranscriber> transcriber;
        std::string finalised;
        std::string live;
        double sum = 0;
        int count = 0;
    };
    // The recogniser of this dictation stays with it, whatever a reload puts in its place.
    std::shared_ptr<Recognizer> recognizer;
    std::vector<std::string> chosen;
    {
        std::lock_guard lock(mutex_);
        recognizer = recognizer_;
        chosen = locales_;
    }
    std::vector<Reader> readers;
    auto transcribers = recognizer->makeTranscribers(chosen, vocabulary);
    for (std::size_t i = 0; i < chosen.size(); ++i)
        readers.push_back(Reader{chosen[i], std::move(transcribers[i]), {}, {}, 0, 0});
    for (std::size_t i = 0; i < readers.size(); ++i) {
        auto& r = readers[i];
        r.transcriber->reportsVolatile = i == 0;
        r.transcriber->onResult = [&r, i, &onUpdate](const RecognizedText& result) {
            if (result.isFinal) {
                r.finalised += result.text;
                for (double c : result.confidences) {
                    r.sum += c;
                    ++r.count;
                }
                r.live.clear();
            } else {
                r.live = result.text;
            }
            if (i == 0 && onUpdate) onUpdate({r.finalised + r.live, false, r.finalised, r.locale});
        };
    }
    // Told at the release, a transcriber busy with a provisional result can drop it and go on
    // to the final one.
    audio->onFinish([&readers] {
        for (auto& r : readers) r.transcriber->audioEnded();
    });
    struct Unhook {
        AudioStream& stream;
        ~Unhook() { stream.onFinish(nullptr); }
    };
    {
        Unhook unhook{*audio};
        // One pass over the audio: every locale hears the same buffers.
        while (auto buffer = audio->next()) {
            for (auto& r : readers) r.transcriber->accept(*buffer);
        }
    }
    const auto drained = std::chrono::steady_clock::now();
    for (auto& r : readers) r.transcriber->finish();
    char finalPass[64];
    std::snprintf(
        finalPass, sizeof finalPass, "timing: final pass %.3fs",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - drained).count());
    Log::debug(finalPass);

    std::vector<SpeechResult> kept;
    for (const auto& r : readers) {
        kept.push_back(SpeechResult{Text::trimmed(r.finalised), r.locale,
                                    r.count > 0 ? r.sum / r.count : 0.0});
    }
    auto winner = pick(kept, *identifier_);
    {
        std::lock_guard lock(mutex_);
        lastCandidates_ = kept;
    }
    if (kept.size() > 1) {
        std::string line = "speech: ";
        for (std::size_t i = 0; i < kept.size(); ++i) {
            char confidence[32];
            std::snprintf(confidence, sizeof confidence, "%.2f", kept[i].confidence);
            if (i) line += "  ";
            line += kept[i].locale + " " + confidence + "/" +
                    std::to_string(Text::length(kept[i].text)) + "c";
        }
        line += "  \u2192 " + winner.locale;
        Log::info(line);
    }
    if (onUpdate) onUpdate({winner.text, true, winner.text, winner.locale});
    return winner;
}

double SpeechEngine::agreement(const SpeechResult& result, std::size_t words,
                               const LanguageIdentifier& identifier) {
    if (words < 4) return 1;
    auto hypotheses = identifier.hypotheses(result.text, 3);
    bool claimsSpanish = Text::lowercased(result.locale).starts_with("es");
    double c = LanguageIdentifier::probability(hypotheses, claimsSpanish ? "es" : "en");
    double o = LanguageIdentifier::probability(hypotheses, claimsSpanish ? "en" : "es");
    if (c + o > 0.2) return 0.5 + 0.5 * c / (c + o);
    return 1;
}

SpeechResult SpeechEngine::pick(const std::vector<SpeechResult>& results,
                                const LanguageIdentifier& identifier) {
    std::vector<SpeechResult> candidates;
    for (const auto& r : results) {
        if (!r.text.empty()) candidates.push_back(r);
    }
    if (candidates.empty()) return results.empty() ? SpeechResult{} : results.front();
    if (candidates.size() == 1) return candidates.front();
    auto score = [&](const SpeechResult& r) {
        auto words = Text::splitOnWhitespace(r.text).size();
        return agreement(r, words, identifier) *
               (r.confidence * std::log(static_cast<double>(words) + 1));
    };
    std::size_t best = 0;
    double bestScore = score(candidates[0]);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        double s = score(candidates[i]);
        if (s > bestScore) {
            best = i;
            bestScore = s;
        }
    }
    return candidates[best];
}

}  // namespace nelvo
