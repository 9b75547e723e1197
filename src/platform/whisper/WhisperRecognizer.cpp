#include "platform/whisper/WhisperRecognizer.h"

#include <whisper.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "support/Log.h"
#include "support/Text.h"
#include "transcription/PauseFinder.h"

namespace nelvo {
namespace {

constexpr int kRate = 16000;
constexpr std::size_t kVolatileEvery = kRate * 2;  // provisional decode every 2 s of new audio

std::string languageOf(const std::string& locale) {
    auto lower = Text::lowercased(locale);
    return lower.substr(0, lower.find_first_of("-_"));
}

}  // namespace

// Decoding states are large (their buffers run to a hundred megabytes) and slow to make: they
// are kept between dictations, one per locale that decodes at the same time.
class StatePool {
  public:
    ~StatePool() {
        for (auto* s : free_) whisper_free_state(s);
    }
    whisper_state* acquire(whisper_context* context) {
        if (!context) return nullptr;
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            auto* s = free_.back();
            free_.pop_back();
            return s;
        }
        return whisper_init_state(context);
    }
    void release(whisper_state* state) {
        if (!state) return;
        std::lock_guard lock(mutex_);
        free_.push_back(state);
    }

  private:
    std::mutex mutex_;
    std::vector<whisper_state*> free_;
};

namespace {

class WhisperTranscriber final : public LocaleTranscriber {
  public:
    WhisperTranscriber(whisper_context* context, StatePool& pool, int threads, std::string language,
                       std::string prompt, bool decodeWhileHeld)
        : decodeWhileHeld_(decodeWhileHeld),
          context_(context),
          pool_(pool),
          state_(pool.acquire(context)),
          threads_(threads),
          language_(std::move(language)),
          prompt_(std::move(prompt)) {}
    ~WhisperTranscriber() override { pool_.release(state_); }

    void accept(const std::vector<float>& samples) override {
        audio_.insert(audio_.end(), samples.begin(), samples.end());
        // A part is decoded at the pause that ends it, cut in the middle of the quiet.
        pauses_.read(samples.data(), samples.size(),
                     [this](const PauseFinder::Pause& pause) -> std::optional<std::size_t> {
                         if (!decodeWhileHeld_) return std::nullopt;
                         std::size_t cut = pause.end - pause.length / 2;
                         decode(pauses_.partStart(), cut, true);
                         lastVolatile_ = cut;
                         return cut;
                     });
        if (decodeWhileHeld_ && reportsVolatile && pauses_.heardSpeech() &&
            audio_.size() - lastVolatile_ >= kVolatileEvery) {
            lastVolatile_ = audio_.size();
            decode(pauses_.partStart(), audio_.size(), false);
        }
    }

    void finish() override {
        if (pauses_.heardSpeech() && audio_.size() > pauses_.partStart())
            decode(pauses_.partStart(), audio_.size(), true);
    }

    void abort() override { aborted_ = true; }
    void audioEnded() override { ended_ = true; }

  private:
    void decode(std::size_t from, std::size_t to, bool isFinal) {
        if (aborted_ || !state_) return;
        // Once the key is up, a provisional result would only delay the final one.
        if (!isFinal && ended_) return;
        provisional_ = !isFinal;
        std::vector<float> samples(audio_.begin() + static_cast<long>(from),
                                   audio_.begin() + static_cast<long>(to));
        if (samples.size() < std::size_t(kRate)) samples.resize(kRate + kRate / 10, 0.f);

        auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = threads_;
        params.language = language_.c_str();
        params.translate = false;
        params.no_context = true;
        params.no_timestamps = true;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_special = false;
        params.print_timestamps = false;
        params.suppress_blank = true;
        params.suppress_nst = true;
        params.temperature_inc = 0;  // no retries at higher temperatures on hard audio
        params.initial_prompt = prompt_.empty() ? nullptr : prompt_.c_str();
        params.max_tokens = WhisperRecognizer::tokenLimit(samples.size());
        // The encoder only needs as much context as the audio fills (50 frames a second).
        int needed = static_cast<int>(samples.size() * 50 / kRate) + 64;
        params.audio_ctx = std::min(needed, whisper_n_audio_ctx(context_));
        params.abort_callback = [](void* data) {
            auto* self = static_cast<WhisperTranscriber*>(data);
            return self->aborted_.load() || (self->provisional_ && self->ended_.load());
        };
        params.abort_callback_user_data = this;

        if (whisper_full_with_state(context_, state_, params, samples.data(),
                                    static_cast<int>(samples.size())) != 0) {
            return;
        }
        RecognizedText result;
        result.isFinal = isFinal;
        const whisper_token eot = whisper_token_eot(context_);
        int segments = whisper_full_n_segments_from_state(state_);
        for (int s = 0; s < segments; ++s) {
            if (whisper_full_get_segment_no_speech_prob_from_state(state_, s) > 0.8f) continue;
            result.text += whisper_full_get_segment_text_from_state(state_, s);
            double sum = 0;
            int count = 0;
            for (int t = 0; t < whisper_full_n_tokens_from_state(state_, s); ++t) {
                if (whisper_full_get_token_id_from_state(state_, s, t) >= eot) continue;
                sum += whisper_full_get_token_p_from_state(state_, s, t);
                ++count;
            }
            if (count > 0) result.confidences.push_back(sum / count);
        }
        if (onResult) onResult(result);
    }

    bool decodeWhileHeld_;
    whisper_context* context_;
    StatePool& pool_;
    whisper_state* state_;
    int threads_;
    std::string language_;
    std::string prompt_;
    std::vector<float> audio_;
    PauseFinder pauses_;
    std::size_t lastVolatile_ = 0;
    std::atomic<bool> aborted_ = false;
    std::atomic<bool> ended_ = false;
    bool provisional_ = false;  // the decode under way is a provisional one
};

}  // namespace

int WhisperRecognizer::tokenLimit(std::size_t samples) {
    // Calm speech runs at about three tokens a second; fast speech full of figures and symbols
    // reaches ten or more, as a digit or a mark can be a token of its own. A decode far past that
    // is the model looping on noise, not dictation.
    return static_cast<int>(samples * 16 / kRate) + 16;
}

void WhisperRecognizer::routeLogs() {
    whisper_log_set(
        [](ggml_log_level level, const char* text, void*) {
            if (level != GGML_LOG_LEVEL_ERROR || !text) return;
            std::string line = Text::trimmed(text);
            // An aborted decode is how a lost race ends, not a failure.
            if (line.empty() || line.find("abort") != std::string::npos) return;
            Log::error("speech: whisper — " + line);
        },
        nullptr);
}

WhisperRecognizer::WhisperRecognizer(const std::filesystem::path& model, int threads)
    : pool_(std::make_unique<StatePool>()),
      threads_(threads > 0 ? threads
                           : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(model, ec)) {
        loadError_ = "no model at " + model.string();
        return;
    }
    // whisper.cpp's loader takes a short read for zeros: a file cut in its header or in a tensor
    // loads as a model of no size or with a part missing. Its only read past the end should be the
    // one that finds the end: three int32 fields of a tensor that is not there.
    struct Reader {
        std::FILE* file;
        int readsPastEnd = 0;
        bool cut = false;
    } reader{std::fopen(model.c_str(), "rb")};
    if (!reader.file) {
        loadError_ = "the model at " + model.string() + " cannot be read";
        return;
    }
    whisper_model_loader loader{};
    loader.context = &reader;
    loader.read = [](void* context, void* output, std::size_t size) {
        auto* r = static_cast<Reader*>(context);
        const std::size_t got = std::fread(output, 1, size, r->file);
        if (r->readsPastEnd > 0 || got < size) {
            ++r->readsPastEnd;
            if (got > 0 || size != sizeof(std::int32_t) || r->readsPastEnd > 3) r->cut = true;
        }
        return got;
    };
    loader.eof = [](void* context) { return std::feof(static_cast<Reader*>(context)->file) != 0; };
    loader.close = [](void*) {};
    auto params = whisper_context_default_params();
    params.use_gpu = false;
    context_ = whisper_init_with_params(&loader, params);
    std::fclose(reader.file);
    if (context_ && reader.cut) {
        whisper_free(context_);
        context_ = nullptr;
        loadError_ = "the model at " + model.string() + " did not load: the file ends early";
        return;
    }
    if (!context_) {
        loadError_ = "the model at " + model.string() + " did not load";
        return;
    }
    multilingual_ = whisper_is_multilingual(context_) != 0;
}

WhisperRecognizer::~WhisperRecognizer() {
    pool_.reset();  // the states go before their context
    if (context_) whisper_free(context_);
}

std::optional<std::string> WhisperRecognizer::supportedLocale(const std::string& identifier) {
    if (!context_) return std::nullopt;
    auto language = languageOf(identifier);
    if (language == "en") return identifier;
    if (language == "es" && multilingual_) return identifier;
    return std::nullopt;
}

std::optional<AudioFormat> WhisperRecognizer::bestAudioFormat(
    const std::vector<std::string>& locales) {
    if (!context_ || locales.empty()) return std::nullopt;
    return AudioFormat{kRate, 1};
}

std::unique_ptr<LocaleTranscriber> WhisperRecognizer::makeTranscriber(
    const std::string& locale, const std::vector<std::string>& vocabulary) {
    std::string prompt;
    for (const auto& term : vocabulary) prompt += (prompt.empty() ? "" : ", ") + term;
    return std::make_unique<WhisperTranscriber>(context_, *pool_, threads_, languageOf(locale),
                                                prompt, decodeWhileHeld_);
}

}  // namespace nelvo
