#include "platform/whisper/WhisperRecognizer.h"

#include <whisper.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/ggml/ComputeDevice.h"
#include "support/Cores.h"
#include "support/Log.h"
#include "support/Text.h"
#include "transcription/PauseFinder.h"

namespace nelvo {
namespace {

constexpr int kRate = 16000;
constexpr std::size_t kVolatileEvery = kRate * 2;  // provisional decode every 2 s of new audio
constexpr float kNever = -std::numeric_limits<float>::infinity();

std::string languageOf(const std::string& locale) {
    auto lower = Text::lowercased(locale);
    return lower.substr(0, lower.find_first_of("-_"));
}

// whisper.cpp's tokens of `text`.
std::vector<whisper_token> tokensOf(whisper_context* context, const std::string& text) {
    std::vector<whisper_token> tokens(text.size() + 8);
    int n = whisper_tokenize(context, text.c_str(), tokens.data(), static_cast<int>(tokens.size()));
    if (n < 0) {
        tokens.resize(static_cast<std::size_t>(-n));
        n = whisper_tokenize(context, text.c_str(), tokens.data(), static_cast<int>(tokens.size()));
    }
    tokens.resize(static_cast<std::size_t>(std::max(n, 0)));
    return tokens;
}

}  // namespace

// Decoding states are large (their buffers run to a hundred megabytes) and slow to make: they
// are kept between dictations, one per dictation that is analysed at the same time.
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

// What the decoder never writes in a transcript, found once per model: the text tokens that are
// not speech (symbols, music notes), as whisper.cpp leaves them out, and the space, which cannot
// open a text.
struct WhisperRecognizer::Vocabulary {
    std::vector<whisper_token> notSpeech;
    std::optional<whisper_token> space;

    explicit Vocabulary(whisper_context* context) {
        // The text tokens by their text (the last of equal ones, as whisper.cpp's lookup has it).
        std::unordered_map<std::string, whisper_token> tokens;
        for (whisper_token t = 0; t < whisper_token_eot(context); ++t)
            tokens[whisper_token_to_str(context, t)] = t;
        auto tokenFor = [&tokens](const std::string& text) -> std::optional<whisper_token> {
            auto found = tokens.find(text);
            if (found == tokens.end()) return std::nullopt;
            return found->second;
        };
        static const char* const kNotSpeech[] = {
            "\"", "#",  "(",   ")",   "*",  "+",  "/",   ":",   ";",   "<",  "=",
            ">",  "@",  "[",   "\\",  "]",  "^",  "_",   "`",   "{",   "|",  "}",
            "~",  "「", "」",  "『",  "』", "<<", ">>",  "<<<", ">>>", "--", "---",
            "-(", "-[", "('",  "(\"", "((", "))", "(((", ")))", "[[",  "]]", "{{",
            "}}", "♪♪", "♪♪♪", "♩",   "♪",  "♫",  "♬",   "♭",   "♮",   "♯"};
        for (const char* symbol : kNotSpeech) {
            for (const auto& text : {std::string(symbol), " " + std::string(symbol)}) {
                if (auto token = tokenFor(text)) notSpeech.push_back(*token);
            }
        }
        // Hyphens and apostrophes join words, but do not start one.
        for (const char* text : {" -", " '"}) {
            if (auto token = tokenFor(text)) notSpeech.push_back(*token);
        }
        space = tokenFor(" ");
    }
};

namespace {

// One dictation's analysis, shared by the transcribers of its locales, which hear the same audio.
// The audio is cut into parts at pauses; each part goes through the encoder once, and each locale
// decodes its text from that one encoding. Parts are decoded at the pause that ends them while
// the key is held, so that after the release only the last part is left.
class Analysis {
  public:
    struct Options {
        whisper_context* context;
        StatePool* pool;
        int threads;  // 0: as many as there are free cores, chosen for each part
        FreeCores* freeCores;
        bool decodeWhileHeld;
        WhisperRecognizer::TokenCount forcedCount;
        const WhisperRecognizer::Vocabulary* vocabulary;
        std::atomic<int>* encoderPasses;
    };

    Analysis(Options options, const std::vector<std::string>& languages, const std::string& prompt)
        : o_(std::move(options)), state_(o_.pool->acquire(o_.context)) {
        // whisper.cpp's initial prompt: the vocabulary, as text before the dictation.
        const auto promptTokens =
            prompt.empty() ? std::vector<whisper_token>{} : tokensOf(o_.context, prompt);
        for (const auto& language : languages) {
            auto locale = std::make_unique<Locale>();
            locale->language = language;
            locale->prompt = promptTokens;
            locale->task.push_back(whisper_token_sot(o_.context));
            if (whisper_is_multilingual(o_.context)) {
                locale->task.push_back(
                    whisper_token_lang(o_.context, whisper_lang_id(language.c_str())));
                locale->task.push_back(whisper_token_transcribe(o_.context));
            }
            locale->task.push_back(whisper_token_not(o_.context));
            locales_.push_back(std::move(locale));
        }
    }
    ~Analysis() { o_.pool->release(state_); }
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    void join(std::size_t index, LocaleTranscriber* transcriber) {
        locales_[index]->transcriber = transcriber;
    }
    void leave(std::size_t index) {
        locales_[index]->transcriber = nullptr;
        locales_[index]->aborted = true;
    }
    void abort(std::size_t index) { locales_[index]->aborted = true; }
    void audioEnded(std::size_t index) { locales_[index]->ended = true; }

    void accept(std::size_t index, const std::vector<float>& samples) {
        auto& locale = *locales_[index];
        locale.heard += samples.size();
        if (locale.heard > audio_.size()) {
            const auto fresh = std::min(samples.size(), locale.heard - audio_.size());
            audio_.insert(audio_.end(), samples.end() - long(fresh), samples.end());
        }
        // The audio is analysed once every locale has heard it.
        std::size_t everyone = audio_.size();
        for (const auto& l : locales_) {
            if (l->transcriber) everyone = std::min(everyone, l->heard);
        }
        if (everyone > read_) analyse(everyone);
    }

    void finish() {
        if (finished_) return;
        finished_ = true;
        if (audio_.size() > read_) analyse(audio_.size());
        if (pauses_.heardSpeech() && audio_.size() > pauses_.partStart())
            decode(pauses_.partStart(), audio_.size(), true);
    }

  private:
    struct Locale {
        LocaleTranscriber* transcriber = nullptr;
        std::string language;
        std::vector<whisper_token> prompt;  // the vocabulary
        std::vector<whisper_token> task;    // start, language, transcription, no time stamps
        std::size_t heard = 0;              // samples given to this locale's transcriber
        std::atomic<bool> aborted = false;
        std::atomic<bool> ended = false;
        RecognizedText result;
        std::vector<whisper_token> window;  // the text of the window last decoded
    };

    void analyse(std::size_t to) {
        const std::size_t from = read_;
        read_ = to;
        // A part is decoded at the pause that ends it, cut in the middle of the quiet.
        pauses_.read(audio_.data() + from, to - from,
                     [this](const PauseFinder::Pause& pause) -> std::optional<std::size_t> {
                         if (!o_.decodeWhileHeld) return std::nullopt;
                         std::size_t cut = pause.end - pause.length / 2;
                         decode(pauses_.partStart(), cut, true);
                         lastVolatile_ = cut;
                         return cut;
                     });
        if (o_.decodeWhileHeld && pauses_.heardSpeech() && volatileLocale() &&
            to - lastVolatile_ >= kVolatileEvery) {
            lastVolatile_ = to;
            decode(pauses_.partStart(), to, false);
        }
    }

    // The locale whose provisional results are wanted and still of use.
    Locale* volatileLocale() const {
        for (const auto& l : locales_) {
            if (l->transcriber && l->transcriber->reportsVolatile && !l->aborted && !l->ended)
                return l.get();
        }
        return nullptr;
    }

    bool stopped(const Locale& locale, bool isFinal) const {
        // Once the key is up, a provisional result would only delay the final one.
        return locale.aborted || !locale.transcriber || (!isFinal && locale.ended);
    }

    void decode(std::size_t from, std::size_t to, bool isFinal) {
        if (!state_) return;
        std::vector<Locale*> listeners;
        if (isFinal) {
            for (const auto& l : locales_) {
                if (!stopped(*l, true)) listeners.push_back(l.get());
            }
        } else if (auto* l = volatileLocale()) {
            listeners.push_back(l);
        }
        if (listeners.empty()) return;
        auto still = [&] {
            return std::any_of(listeners.begin(), listeners.end(),
                               [&](const Locale* l) { return !stopped(*l, isFinal); });
        };

        std::vector<float> samples(audio_.begin() + long(from), audio_.begin() + long(to));
        if (samples.size() < std::size_t(kRate)) samples.resize(kRate + kRate / 10, 0.f);
        // The encoder only needs as much context as the audio fills (50 frames a second).
        const int needed = static_cast<int>(samples.size() * 50 / kRate) + 64;
        const int audioContext = std::min(needed, whisper_n_audio_ctx(o_.context));
        threads_ = o_.threads > 0 ? o_.threads : o_.freeCores->now();
        using Clock = std::chrono::steady_clock;
        auto lap = Clock::now();
        auto since = [&lap] {
            const auto now = Clock::now();
            const double s = std::chrono::duration<double>(now - lap).count();
            lap = now;
            return s;
        };
        if (!prepare(samples, audioContext)) return;
        char line[160];
        std::snprintf(line, sizeof line, "timing: whisper %.2f s part (%s), %d threads: mel %.3fs",
                      double(to - from) / kRate, isFinal ? "final" : "provisional", threads_,
                      since());
        std::string trace = line;
        const int maxTokens = WhisperRecognizer::tokenLimit(samples.size());
        const int forced = o_.forcedCount ? o_.forcedCount(from, to) : -1;

        for (auto* l : listeners) {
            l->result = RecognizedText{{}, isFinal, {}};
            l->window.clear();  // each part is heard afresh
        }
        // Audio past the encoder's 30 s is heard window by window, each with the text before it.
        const int frames = whisper_n_len_from_state(state_);
        for (int offset = 0; offset + 10 < frames; offset += 2 * audioContext) {
            if (!still()) return;
            if (whisper_encode_with_state(o_.context, state_, offset, threads_) != 0) return;
            ++*o_.encoderPasses;
            std::snprintf(line, sizeof line, ", encoder %.3fs", since());
            trace += line;
            const bool lastFewSeconds = offset > 0 && offset + 500 >= frames;
            for (auto* l : listeners) {
                if (stopped(*l, isFinal)) continue;
                auto context = l->prompt;
                if (!lastFewSeconds)
                    context.insert(context.end(), l->window.begin(), l->window.end());
                l->window.clear();
                const int tokens = decodeWindow(*l, context, maxTokens, forced, isFinal);
                std::snprintf(line, sizeof line, ", %s %.3fs (%d tokens)", l->language.c_str(),
                              since(), tokens);
                trace += line;
            }
        }
        Log::debug(trace);
        for (auto* l : listeners) {
            if (!stopped(*l, isFinal) && l->transcriber->onResult)
                l->transcriber->onResult(l->result);
        }
    }

    // Computes the part's spectrogram and sets the encoder's context: whisper.cpp sets the context
    // only inside its full pass, which is stopped here just before its encoder.
    bool prepare(const std::vector<float>& samples, int audioContext) {
        auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = threads_;
        params.language = "en";
        params.greedy.best_of = 1;
        params.no_context = true;
        params.no_timestamps = true;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_special = false;
        params.print_timestamps = false;
        params.temperature_inc = 0;
        params.audio_ctx = audioContext;
        params.encoder_begin_callback = [](whisper_context*, whisper_state*, void*) {
            return false;
        };
        return whisper_full_with_state(o_.context, state_, params, samples.data(),
                                       static_cast<int>(samples.size())) == 0 &&
               whisper_n_len_from_state(state_) > 0;
    }

    // Greedy decoding of one window of the encoded audio in one locale, with whisper.cpp's rules
    // for a text without time stamps; appends it to the locale's result, unless it is stopped.
    // Returns how many tokens it decoded.
    int decodeWindow(Locale& locale, const std::vector<whisper_token>& context, int maxTokens,
                     int forced, bool isFinal) {
        whisper_context* ctx = o_.context;
        std::vector<whisper_token> prompt;
        if (!context.empty()) {
            // As much of the text before as whisper.cpp takes: its end.
            const auto most =
                std::min(context.size(), std::size_t(whisper_n_text_ctx(ctx) / 2 - 1));
            prompt.push_back(whisper_token_prev(ctx));
            prompt.insert(prompt.end(), context.end() - long(most), context.end());
        }
        prompt.insert(prompt.end(), locale.task.begin(), locale.task.end());
        if (whisper_decode_with_state(ctx, state_, prompt.data(), static_cast<int>(prompt.size()),
                                      0, threads_) != 0) {
            return 0;
        }
        const int vocabulary = whisper_n_vocab(ctx);
        const whisper_token eot = whisper_token_eot(ctx);
        const float* logits = whisper_get_logits_from_state(state_) +
                              std::size_t(prompt.size() - 1) * std::size_t(vocabulary);
        // How sure the model is that there is no speech, before any token is ruled out.
        const double noSpeech = std::exp(double(logits[whisper_token_nosp(ctx)]) -
                                         logSumExp(logits, std::size_t(vocabulary)));

        std::vector<float> work(static_cast<std::size_t>(vocabulary));
        std::vector<whisper_token> tokens;
        double sumLogP = 0, sumP = 0;
        int textTokens = 0;
        const int most = whisper_n_text_ctx(ctx) / 2 - 4;
        for (int i = 0; i < most; ++i) {
            std::copy(logits, logits + vocabulary, work.begin());
            // Only text: no special token (start, languages, tasks, time stamps) and no symbol.
            std::fill(work.begin() + eot + 1, work.end(), kNever);
            for (auto t : o_.vocabulary->notSpeech) work[std::size_t(t)] = kNever;
            if (i == 0) {
                work[std::size_t(eot)] = kNever;
                if (o_.vocabulary->space) work[std::size_t(*o_.vocabulary->space)] = kNever;
            }
            if (forced >= 0) {
                // One ordinary token after another, then the end of the text.
                const whisper_token next = i < forced ? 1000 + (i * 37) % 40000 : eot;
                const float kept =
                    std::isfinite(work[std::size_t(next)]) ? work[std::size_t(next)] : 0.f;
                std::fill(work.begin(), work.end(), kNever);
                work[std::size_t(next)] = kept;
            }
            const auto best = std::max_element(work.begin(), work.end());
            const auto token = static_cast<whisper_token>(best - work.begin());
            const double logP = double(*best) - logSumExp(work.data(), work.size());
            tokens.push_back(token);
            sumLogP += logP;
            if (token < eot) {
                sumP += std::exp(logP);
                ++textTokens;
            }
            if (token == eot || i >= maxTokens) break;
            if (stopped(locale, isFinal)) return int(tokens.size());
            const int past = static_cast<int>(prompt.size()) + i;
            if (whisper_decode_with_state(ctx, state_, &tokens.back(), 1, past, threads_) != 0)
                return int(tokens.size());
            logits = whisper_get_logits_from_state(state_);
        }
        // whisper.cpp's test for a window without speech, and a stricter one of ours.
        const double meanLogP = sumLogP / double(tokens.size());
        if ((noSpeech > 0.6 && meanLogP < -1) || noSpeech > 0.8 || textTokens == 0)
            return int(tokens.size());
        for (auto t : tokens) {
            if (t < eot) {
                locale.result.text += whisper_token_to_str(ctx, t);
                locale.window.push_back(t);
            }
        }
        locale.result.confidences.push_back(sumP / textTokens);
        return int(tokens.size());
    }

    // log Σ exp(l) over the logits that are not ruled out.
    static double logSumExp(const float* logits, std::size_t n) {
        float most = kNever;
        for (std::size_t i = 0; i < n; ++i) most = std::max(most, logits[i]);
        if (!std::isfinite(most)) return double(most);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (logits[i] != kNever) sum += std::exp(double(logits[i] - most));
        }
        return double(most) + std::log(sum);
    }

    Options o_;
    whisper_state* state_;
    int threads_ = 1;  // for the part under way
    std::vector<std::unique_ptr<Locale>> locales_;
    std::vector<float> audio_;
    std::size_t read_ = 0;  // how far the pauses have been looked for
    PauseFinder pauses_;
    std::size_t lastVolatile_ = 0;
    bool finished_ = false;
};

class WhisperTranscriber final : public LocaleTranscriber {
  public:
    WhisperTranscriber(std::shared_ptr<Analysis> analysis, std::size_t index)
        : analysis_(std::move(analysis)), index_(index) {
        analysis_->join(index_, this);
    }
    ~WhisperTranscriber() override { analysis_->leave(index_); }

    void accept(const std::vector<float>& samples) override { analysis_->accept(index_, samples); }
    void finish() override { analysis_->finish(); }
    void abort() override { analysis_->abort(index_); }
    void audioEnded() override { analysis_->audioEnded(index_); }

  private:
    std::shared_ptr<Analysis> analysis_;
    std::size_t index_;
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
            // An aborted decode is how a lost race ends, not a failure; the full pass that only
            // prepares a part's encoding says it stopped before the encoder.
            if (line.empty() || line.find("abort") != std::string::npos) return;
            Log::error("speech: whisper — " + line);
        },
        nullptr);
}

WhisperRecognizer::WhisperRecognizer(const std::filesystem::path& model, int threads)
    : pool_(std::make_unique<StatePool>()), threads_(std::max(threads, 0)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(model, ec)) {
        loadError_ = "no model at " + model.string();
        return;
    }
    // On the GPU when there is one; a GPU that cannot take the model leaves it to the CPU.
    auto device = computeDevice();
    if (!load(model, device) && device && !loadError_) {
        Log::error("speech: whisper cannot run on " + describe(device) + " — using the CPU");
        device.reset();
        load(model, device);
    }
    if (!context_) return;
    device_ = describe(device);
    Log::info("speech: whisper runs on " + device_);
    multilingual_ = whisper_is_multilingual(context_) != 0;
    vocabulary_ = std::make_unique<Vocabulary>(context_);
}

bool WhisperRecognizer::load(const std::filesystem::path& model,
                             const std::optional<ComputeDevice>& device) {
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
        return false;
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
    params.use_gpu = device.has_value();
    params.gpu_device = 0;  // the first GPU, as computeDevice picks it
    context_ = whisper_init_with_params(&loader, params);
    std::fclose(reader.file);
    if (context_ && reader.cut) {
        whisper_free(context_);
        context_ = nullptr;
        loadError_ = "the model at " + model.string() + " did not load: the file ends early";
        return false;
    }
    if (!context_) {
        // A GPU's failure is tried again on the CPU; only the CPU's tells about the file.
        if (!device) loadError_ = "the model at " + model.string() + " did not load";
        return false;
    }
    return true;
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
    auto made = makeTranscribers({locale}, vocabulary);
    return std::move(made.front());
}

std::vector<std::unique_ptr<LocaleTranscriber>> WhisperRecognizer::makeTranscribers(
    const std::vector<std::string>& locales, const std::vector<std::string>& vocabulary) {
    std::string prompt;
    for (const auto& term : vocabulary) prompt += (prompt.empty() ? "" : ", ") + term;
    std::vector<std::string> languages;
    for (const auto& locale : locales) languages.push_back(languageOf(locale));
    auto analysis = std::make_shared<Analysis>(
        Analysis::Options{context_, pool_.get(), threads_, &freeCores_, decodeWhileHeld_,
                          forcedCount_, vocabulary_.get(), &encoderPasses_},
        languages, prompt);
    std::vector<std::unique_ptr<LocaleTranscriber>> out;
    for (std::size_t i = 0; i < locales.size(); ++i)
        out.push_back(std::make_unique<WhisperTranscriber>(analysis, i));
    return out;
}

}  // namespace nelvo
