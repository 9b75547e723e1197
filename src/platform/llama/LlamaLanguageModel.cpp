#include "platform/llama/LlamaLanguageModel.h"

#include <ggml-backend.h>
#include <gguf.h>
#include <llama.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ggml/ComputeDevice.h"
#include "support/Cores.h"
#include "support/Log.h"
#include "support/Text.h"
#include "transcription/ModelStore.h"

namespace nelvo {
namespace {

// Instruction states kept: the two languages' clean-up and punctuation texts, with room for a
// formatting switch.
constexpr std::size_t kSavedStates = 6;
// Answers are short; this bounds a request that names no budget.
constexpr int kDefaultBudget = 512;
// Tokens a prefill evaluates at a time: what a request coming in meanwhile may wait for.
constexpr std::size_t kPrefillBatch = 16;

void routeLogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(
            [](ggml_log_level level, const char* text, void*) {
                if (level != GGML_LOG_LEVEL_ERROR || !text) return;
                std::string line = Text::trimmed(text);
                // Decode failures are reported by the request itself, which knows whether it was
                // told to stop (how a lost race ends) or really failed.
                if (line.empty() || line.find("decode") != std::string::npos ||
                    line.find("compute") != std::string::npos) {
                    return;
                }
                Log::error("polish: llama — " + line);
            },
            nullptr);
        llama_backend_init();
    });
}

std::optional<long long> availableMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    long long kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") return kib * 1024;
    }
    return std::nullopt;
}

// A model file as last seen: a replaced file, or one expected to have another checksum, is tried
// afresh after a failure.
std::string identity(const LlamaModelFile& file) {
    std::error_code ec;
    auto written = std::filesystem::last_write_time(file.path, ec);
    return file.path.string() + '\n' + file.sha256 + '\n' +
           std::to_string(ec ? 0 : written.time_since_epoch().count());
}

// The languages a model declares in "general.languages"; empty when it declares none.
std::vector<std::string> declaredLanguages(const std::filesystem::path& file) {
    std::vector<std::string> languages;
    gguf_init_params params{true, nullptr};
    gguf_context* gguf = gguf_init_from_file(file.c_str(), params);
    if (!gguf) return languages;
    auto key = gguf_find_key(gguf, "general.languages");
    if (key >= 0 && gguf_get_kv_type(gguf, key) == GGUF_TYPE_ARRAY &&
        gguf_get_arr_type(gguf, key) == GGUF_TYPE_STRING) {
        for (std::size_t i = 0; i < gguf_get_arr_n(gguf, key); ++i) {
            languages.push_back(Text::lowercased(gguf_get_arr_str(gguf, key, i)));
        }
    }
    gguf_free(gguf);
    return languages;
}

std::optional<std::string> applyTemplate(const char* tmpl,
                                         const std::vector<llama_chat_message>& chat,
                                         bool addAssistant) {
    std::size_t total = 0;
    for (const auto& m : chat) total += std::strlen(m.content);
    std::vector<char> buffer(2 * total + 256);
    int n = llama_chat_apply_template(tmpl, chat.data(), chat.size(), addAssistant, buffer.data(),
                                      static_cast<int32_t>(buffer.size()));
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) > buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        n = llama_chat_apply_template(tmpl, chat.data(), chat.size(), addAssistant, buffer.data(),
                                      static_cast<int32_t>(buffer.size()));
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Drafts of the answer, looked up in the prompt: a clean-up mostly repeats the transcript with
// sentences capitalised and closed, so the answer is matched to the transcript by its words alone
// (in lower case, punctuation left out), and the tokens that follow the match there are proposed;
// after a sentence's end the first of them is capitalised.
class Drafter {
  public:
    using Tokenize = std::function<std::vector<llama_token>(const std::string&)>;

    Drafter(const llama_vocab* vocab, const std::vector<llama_token>& prompt, Tokenize tokenize)
        : vocab_(vocab), prompt_(prompt), tokenize_(std::move(tokenize)) {
        for (std::size_t at = 0; at < prompt_.size(); ++at) {
            if (auto word = wordOf(prompt_[at]); !word.empty()) words_.push_back({at, word});
        }
    }

    // Up to `most` tokens that may come after `said`.
    std::vector<llama_token> next(const std::vector<llama_token>& said, int most) {
        if (most <= 0) return {};
        // The answer's last words, newest last.
        std::vector<std::string> tail;
        for (auto it = said.rbegin(); it != said.rend() && tail.size() < kKey; ++it) {
            if (auto word = wordOf(*it); !word.empty()) tail.insert(tail.begin(), word);
        }
        for (std::size_t n = tail.size(); n > 0; --n) {
            auto match = find({tail.end() - static_cast<std::ptrdiff_t>(n), tail.end()});
            if (!match) continue;
            const std::size_t from = words_[*match + n - 1].at + 1;
            cursor_ = *match + n;
            const auto count =
                std::min<std::size_t>(static_cast<std::size_t>(most), prompt_.size() - from);
            std::vector<llama_token> draft(
                prompt_.begin() + static_cast<std::ptrdiff_t>(from),
                prompt_.begin() + static_cast<std::ptrdiff_t>(from + count));
            if (endsSentence(said)) {
                auto first = std::find_if(draft.begin(), draft.end(), [this](llama_token token) {
                    return pieceOf(token).find_first_not_of(' ') != std::string::npos;
                });
                if (first != draft.end()) *first = capitalised(*first);
            }
            return draft;
        }
        return {};
    }

  private:
    static constexpr std::size_t kKey = 3;
    struct Word {
        std::size_t at;  // in the prompt
        std::string text;
    };

    // Where in the prompt's words `key` occurs: the first place from the last match on, or else
    // the first anywhere.
    std::optional<std::size_t> find(const std::vector<std::string>& key) const {
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i + key.size() <= words_.size(); ++i) {
            bool equal = true;
            for (std::size_t k = 0; k < key.size() && equal; ++k)
                equal = words_[i + k].text == key[k];
            if (!equal) continue;
            if (i >= cursor_) return i;
            if (!first) first = i;
        }
        return first;
    }

    const std::string& pieceOf(llama_token token) {
        auto [it, added] = pieces_.try_emplace(token);
        if (added) {
            char piece[256];
            const int n = llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, false);
            if (n > 0) it->second.assign(piece, static_cast<std::size_t>(n));
        }
        return it->second;
    }

    std::string wordOf(llama_token token) {
        std::string word;
        for (unsigned char c : pieceOf(token)) {
            if (c >= 0x80 || std::isalnum(c)) word += static_cast<char>(std::tolower(c));
        }
        return word;
    }

    bool endsSentence(const std::vector<llama_token>& said) {
        for (auto it = said.rbegin(); it != said.rend(); ++it) {
            const auto& piece = pieceOf(*it);
            const auto last = piece.find_last_not_of(" \n");
            if (last != std::string::npos) return std::strchr(".?!", piece[last]) != nullptr;
        }
        return false;
    }

    llama_token capitalised(llama_token token) {
        std::string piece = pieceOf(token);
        const auto letter = piece.find_first_not_of(" ");
        if (letter == std::string::npos || !std::islower(static_cast<unsigned char>(piece[letter])))
            return token;
        piece[letter] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[letter])));
        const auto tokens = tokenize_(piece);
        return tokens.size() == 1 ? tokens.front() : token;
    }

    const llama_vocab* vocab_;
    const std::vector<llama_token>& prompt_;
    Tokenize tokenize_;
    std::vector<Word> words_;
    std::size_t cursor_ = 0;  // in words_, after the last match
    std::unordered_map<llama_token, std::string> pieces_;
};

}  // namespace

/// The shared engine: the loaded model, its one context and the saved instruction states. Sessions
/// and their threads hold it, so it outlives any request still finishing.
class LlamaEngine {
  public:
    explicit LlamaEngine(LlamaLanguageModel::Options options) : options_(std::move(options)) {
        routeLogs();
    }

    ~LlamaEngine() { unload(); }

    // --- availability, on the main thread; never loads ---

    LanguageModel::Availability availability() {
        if (options_.downloading && options_.downloading()) {
            return LanguageModel::Availability::notReady();
        }
        auto file = locate();
        std::error_code ec;
        if (!file || !std::filesystem::is_regular_file(file->path, ec)) {
            return LanguageModel::Availability::unavailable("no model installed");
        }
        {
            std::lock_guard lock(stateMutex_);
            if (failure_ && failedFile_ == identity(*file)) {
                return LanguageModel::Availability::unavailable(*failure_);
            }
        }
        if (!ModelStore::isGguf(file->path)) {
            return LanguageModel::Availability::unavailable("the file is not a GGUF model");
        }
        return LanguageModel::Availability::available();
    }

    bool supportsLocale(const std::string& identifier) {
        auto file = locate();
        if (!file) return false;
        std::lock_guard lock(stateMutex_);
        if (languagesPath_ != file->path) {
            languages_ = declaredLanguages(file->path);
            languagesPath_ = file->path;
        }
        // Multilingual instruct models seldom declare their languages; assume they speak both.
        if (languages_.empty()) return true;
        auto lower = Text::lowercased(identifier);
        auto language = lower.substr(0, lower.find_first_of("-_"));
        return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
    }

    // --- loading, off the main thread ---

    std::optional<std::string> load() {
        std::lock_guard lock(workMutex_);
        return loadLocked();
    }

    // --- work, off the main thread ---

    void prewarm(const std::string& instructions) {
        std::lock_guard lock(workMutex_);
        if (stopping_ || loadLocked() || saved_.contains(instructions)) return;
        activeStop_ = {};
        instructionState(instructions);
    }

    // Evaluates, after the instructions, the prompt known so far up to its last word break (a
    // token there is the same whatever follows), in short batches: a request that comes in
    // meanwhile waits for one batch at most, and keeps whatever was evaluated.
    void prefill(const std::string& instructions, const std::string& promptSoFar) {
        std::lock_guard lock(workMutex_);
        if (stopping_ || loadLocked()) return;
        activeStop_ = {};
        if (heldInstructions_ != instructions) {
            auto prefix = instructionState(instructions);
            if (!prefix || prefix->tokens == 0) return;  // nothing kept to build on
            heldInstructions_ = instructions;
            heldPrefix_ = prefix->tokens;
        }
        auto text = promptText(instructions, promptSoFar, true);
        if (!text) return;
        const auto end = text->rfind(promptSoFar);
        if (end == std::string::npos) return;
        const auto cut = text->find_last_of(" \n", end + promptSoFar.size());
        if (cut == std::string::npos || cut < end) return;
        const auto tokens = tokenize(text->substr(0, cut), false);
        if (static_cast<int>(tokens.size()) + heldPrefix_ + kDefaultBudget >=
            static_cast<int>(llama_n_ctx(context_))) {
            return;
        }
        keepCommonStart(tokens);
        // One thread: the recogniser works on the other core while the user speaks.
        const int threads = options_.threads > 0 ? options_.threads : 1;
        llama_set_n_threads(context_, threads, threads);
        for (std::size_t at = held_.size(); at < tokens.size() && waiting_ == 0 && !stopping_;) {
            const std::size_t n = std::min<std::size_t>(kPrefillBatch, tokens.size() - at);
            std::vector<llama_token> batch(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                                           tokens.begin() + static_cast<std::ptrdiff_t>(at + n));
            if (!decode(batch)) {
                abortedOrNone();
                return;
            }
            held_.insert(held_.end(), batch.begin(), batch.end());
            at += n;
            std::lock_guard stateLock(stateMutex_);
            counters_.prefilledTokens += static_cast<int>(n);
        }
    }

    std::optional<std::string> respond(const std::string& instructions, const std::string& prompt,
                                       const GenerationOptions& options, std::stop_token stop) {
        ++waiting_;
        std::unique_lock lock(workMutex_);
        --waiting_;
        if (stopping_ || stop.stop_requested() || loadLocked()) return std::nullopt;
        activeStop_ = stop;
        // The context already holds these instructions and the start of this prompt when a
        // prefill came first: only the rest is evaluated.
        std::optional<Saved> prefix;
        const bool prefilled = heldInstructions_ == instructions && heldPrefix_ > 0;
        if (prefilled) {
            prefix = Saved{{}, heldPrefix_};
        } else {
            prefix = instructionState(instructions);
        }
        if (!prefix) return abortedOrNone();

        auto suffixText = promptText(instructions, prompt, prefix->tokens > 0);
        if (!suffixText) {
            Log::error("polish: the model's chat template cannot be applied");
            return std::nullopt;
        }
        auto suffix = tokenize(*suffixText, prefix->tokens == 0);
        std::size_t known = 0;
        if (prefilled) {
            keepCommonStart(suffix);
            known = std::min(held_.size(), suffix.size() - (suffix.empty() ? 0 : 1));
            if (known < held_.size()) {
                llama_memory_seq_rm(llama_get_memory(context_), 0,
                                    heldPrefix_ + static_cast<llama_pos>(known), -1);
            }
            std::lock_guard stateLock(stateMutex_);
            counters_.prefillTokensUsed += static_cast<int>(known);
        }
        // From here on the context holds this request's answer as well.
        heldInstructions_.clear();
        held_.clear();
        const int room = static_cast<int>(llama_n_ctx(context_)) - prefix->tokens -
                         static_cast<int>(suffix.size());
        if (suffix.empty() || room < 1) {
            Log::error("polish: the transcript does not fit the model's context");
            return std::nullopt;
        }
        int budget =
            options.maximumResponseTokens > 0 ? options.maximumResponseTokens : kDefaultBudget;
        budget = std::min(budget, room);

        // The cores other processes left free since the last request: a look at one moment
        // takes any thread that happens to run then (a kernel worker, a tool) for a busy core,
        // and halves a request on two cores for it.
        const int threads = options_.threads > 0 ? options_.threads : freeCores_.now();
        llama_set_n_threads(context_, threads, threads);

        if (!decode({suffix.begin() + static_cast<std::ptrdiff_t>(known), suffix.end()}))
            return abortedOrNone();

        llama_sampler* sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
        if (options_.grammar) {
            auto grammar = options_.grammar(instructions);
            if (!grammar.empty()) {
                llama_sampler* constrained =
                    llama_sampler_init_grammar(vocab_, grammar.c_str(), "root");
                if (!constrained) {
                    llama_sampler_free(sampler);
                    Log::error("polish: the answer's grammar does not parse");
                    return std::nullopt;
                }
                llama_sampler_chain_add(sampler, constrained);
            }
        }
        llama_sampler_chain_add(sampler, llama_sampler_init_greedy());

        std::vector<llama_token> forced;
        if (options_.forcedAnswer) {
            forced = tokenize(options_.forcedAnswer(instructions), false);
            forced.push_back(llama_vocab_eot(vocab_) != LLAMA_TOKEN_NULL ? llama_vocab_eot(vocab_)
                                                                         : llama_vocab_eos(vocab_));
        }

        // Greedy decoding with drafts looked up in the prompt: a clean-up mostly repeats the
        // transcript, so the tokens that followed the last few in the prompt are checked all at
        // once, and every one the model agrees with costs no decode of its own. The answer is the
        // one plain greedy decoding gives.
        std::string answer;
        std::vector<llama_token> said;
        int produced = 0;
        auto pick = [&](int index) {
            llama_token token = llama_sampler_sample(sampler, context_, index);
            if (!forced.empty()) {
                token = forced[std::min<std::size_t>(static_cast<std::size_t>(produced),
                                                     forced.size() - 1)];
            }
            return token;
        };
        auto take = [&](llama_token token) {
            char piece[256];
            int n = llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, false);
            if (n > 0) answer.append(piece, static_cast<std::size_t>(n));
            said.push_back(token);
            ++produced;
        };
        Drafter drafter(vocab_, suffix,
                        [this](const std::string& text) { return tokenize(text, false); });
        llama_token next = pick(-1);
        bool failed = false;
        std::vector<llama_token> rejected;
        int acceptedDrafts = 0, offeredDrafts = 0, steps = 0;
        while (!llama_vocab_is_eog(vocab_, next) && produced < budget) {
            take(next);
            if (produced >= budget) break;
            // A draft the model has just rejected outright is not offered again at once: the
            // answer has left the transcript there for a moment.
            auto draft = drafter.next(said, std::min(options_.draftTokens, budget - produced));
            if (draft == rejected) draft.clear();
            rejected.clear();
            std::vector<llama_token> batch{next};
            batch.insert(batch.end(), draft.begin(), draft.end());
            const llama_pos start = llama_memory_seq_pos_max(llama_get_memory(context_), 0) + 1;
            if (!decodeWithLogits(batch, start)) {
                failed = true;
                break;
            }
            ++steps;
            offeredDrafts += static_cast<int>(draft.size());
            std::size_t accepted = 0;
            for (;;) {
                llama_token token = pick(static_cast<int>(accepted));
                if (accepted < draft.size() && token == draft[accepted] &&
                    !llama_vocab_is_eog(vocab_, token) && produced < budget) {
                    take(token);
                    ++accepted;
                    ++acceptedDrafts;
                    continue;
                }
                next = token;
                break;
            }
            if (!draft.empty() && accepted == 0) rejected = draft;
            if (accepted < draft.size()) {
                llama_memory_seq_rm(llama_get_memory(context_), 0,
                                    start + 1 + static_cast<llama_pos>(accepted), -1);
            }
        }
        llama_sampler_free(sampler);
        if (failed) return abortedOrNone();
        std::lock_guard stateLock(stateMutex_);
        ++counters_.answers;
        counters_.draftTokensAccepted += acceptedDrafts;
        counters_.draftTokensOffered += offeredDrafts;
        counters_.generationSteps += steps;
        return answer;
    }
    void beginWork() {
        std::lock_guard lock(runningMutex_);
        ++running_;
    }
    void endWork() {
        std::lock_guard lock(runningMutex_);
        if (--running_ == 0) idle_.notify_all();
    }
    void waitUntilIdle() {
        std::unique_lock lock(runningMutex_);
        idle_.wait(lock, [&] { return running_ == 0; });
    }
    void stop() { stopping_ = true; }
    bool stopping() const { return stopping_; }

    LlamaLanguageModel::Counters counters() {
        std::lock_guard lock(stateMutex_);
        return counters_;
    }
    std::string device() {
        std::lock_guard lock(stateMutex_);
        return device_;
    }

  private:
    struct Saved {
        std::vector<uint8_t> state;
        int tokens = 0;
    };

    std::optional<LlamaModelFile> locate() const {
        return options_.locate ? options_.locate() : std::nullopt;
    }

    // Called with workMutex_ held.
    std::optional<std::string> loadLocked() {
        auto file = locate();
        if (!file) return "no model installed";
        const auto id = identity(*file);
        if (model_ && loaded_ == id) return std::nullopt;
        {
            std::lock_guard lock(stateMutex_);
            if (failure_ && failedFile_ == id) return failure_;
        }
        unload();
        std::error_code ec;
        auto size = std::filesystem::file_size(file->path, ec);
        if (ec) return "no model installed";
        if (!ModelStore::isGguf(file->path)) return fail(*file, "the file is not a GGUF model");
        if (!file->sha256.empty() &&
            ModelStore::digest(file->path, "SHA256") != Text::lowercased(file->sha256)) {
            return fail(*file, "the file failed its checksum");
        }
        // The weights, the context's cache and some room to work.
        const long long needed = static_cast<long long>(size) + (256ll << 20);
        if (auto free = availableMemoryBytes(); free && *free < needed) {
            return fail(*file, "not enough memory: it needs " + std::to_string(needed >> 20) +
                                   " MB and " + std::to_string(*free >> 20) + " MB are free");
        }

        // On the GPU when there is one, every layer; a GPU that cannot take the model leaves it
        // to the CPU.
        auto device = computeDevice();
        llama_model* model = loadModel(file->path, device);
        if (!model && device) {
            Log::error("polish: the model cannot run on " + describe(device) + " — using the CPU");
            device.reset();
            model = loadModel(file->path, device);
        }
        if (!model) return fail(*file, "the file does not load as a language model");
        llama_context_params contextParams = llama_context_default_params();
        contextParams.n_ctx = static_cast<uint32_t>(options_.contextLength);
        contextParams.n_batch = contextParams.n_ctx;
        contextParams.n_seq_max = 1;
        contextParams.no_perf = true;
        contextParams.abort_callback = [](void* data) {
            auto* self = static_cast<LlamaEngine*>(data);
            return self->stopping_.load() || self->activeStop_.stop_requested();
        };
        contextParams.abort_callback_data = this;
        llama_context* context = llama_init_from_model(model, contextParams);
        if (!context) {
            llama_model_free(model);
            return fail(*file, "the model's context cannot be made");
        }
        Log::info("polish: the model runs on " + describe(device));
        freeCores_.now();  // the first request measures from here
        model_ = model;
        context_ = context;
        vocab_ = llama_model_get_vocab(model);
        const char* tmpl = llama_model_chat_template(model, nullptr);
        template_ = tmpl ? tmpl : "chatml";
        loaded_ = id;
        std::lock_guard lock(stateMutex_);
        device_ = describe(device);
        ++counters_.loads;
        failure_.reset();
        return std::nullopt;
    }

    static llama_model* loadModel(const std::filesystem::path& path,
                                  const std::optional<ComputeDevice>& device) {
        llama_model_params params = llama_model_default_params();
        ggml_backend_dev_t devices[] = {
            device ? ggml_backend_dev_by_name(device->name.c_str()) : nullptr, nullptr};
        params.devices = devices;
        params.n_gpu_layers = devices[0] ? 999 : 0;
        return llama_model_load_from_file(path.c_str(), params);
    }

    std::optional<std::string> fail(const LlamaModelFile& file, std::string reason) {
        std::lock_guard lock(stateMutex_);
        Log::error("polish: cannot use " + file.path.filename().string() + " — " + reason);
        failure_ = reason;
        failedFile_ = identity(file);
        return reason;
    }

    void unload() {
        saved_.clear();
        if (context_) llama_free(context_);
        if (model_) llama_model_free(model_);
        context_ = nullptr;
        model_ = nullptr;
        vocab_ = nullptr;
        loaded_.clear();
    }

    std::optional<std::string> systemText(const std::string& instructions) const {
        std::vector<llama_chat_message> chat{{"system", instructions.c_str()}};
        return applyTemplate(template_.c_str(), chat, false);
    }

    // The conversation after the instructions' own turn: the user's turn and the start of the
    // answer. With `split` false, the whole conversation.
    std::optional<std::string> promptText(const std::string& instructions,
                                          const std::string& prompt, bool split) const {
        std::vector<llama_chat_message> chat{{"system", instructions.c_str()},
                                             {"user", prompt.c_str()}};
        auto whole = applyTemplate(template_.c_str(), chat, true);
        if (!whole || !split) return whole;
        auto prefix = systemText(instructions);
        if (!prefix || !whole->starts_with(*prefix)) return std::nullopt;
        return whole->substr(prefix->size());
    }

    // Whether the template gives the instructions a turn of their own that opens the
    // conversation, so that their evaluation can be kept and reused.
    bool templateSplits(const std::string& instructions) const {
        auto prefix = systemText(instructions);
        auto whole = promptText(instructions, "?", false);
        return prefix && whole && !prefix->empty() && whole->starts_with(*prefix);
    }

    std::vector<llama_token> tokenize(const std::string& text, bool opening) const {
        std::vector<llama_token> tokens(text.size() + 8);
        int n = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()),
                               tokens.data(), static_cast<int32_t>(tokens.size()), opening, true);
        if (n < 0) {
            tokens.resize(static_cast<std::size_t>(-n));
            n = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()),
                               tokens.data(), static_cast<int32_t>(tokens.size()), opening, true);
        }
        tokens.resize(static_cast<std::size_t>(std::max(n, 0)));
        return tokens;
    }

    // Decodes `tokens` at positions from `start` on, with logits at every one of them.
    bool decodeWithLogits(const std::vector<llama_token>& tokens, llama_pos start) {
        const auto n = static_cast<int32_t>(tokens.size());
        llama_batch batch = llama_batch_init(n, 0, 1);
        for (int32_t i = 0; i < n; ++i) {
            batch.token[i] = tokens[static_cast<std::size_t>(i)];
            batch.pos[i] = start + i;
            batch.n_seq_id[i] = 1;
            batch.seq_id[i][0] = 0;
            batch.logits[i] = 1;
        }
        batch.n_tokens = n;
        const bool ok = llama_decode(context_, batch) == 0;
        llama_batch_free(batch);
        return ok;
    }

    // The tokens that followed the latest few answer tokens where they occur in the prompt.
    // Keeps, of what a prefill left after the instructions, the part that `tokens` begins with.
    void keepCommonStart(const std::vector<llama_token>& tokens) {
        std::size_t common = 0;
        while (common < held_.size() && common < tokens.size() && held_[common] == tokens[common])
            ++common;
        if (common == held_.size()) return;
        llama_memory_seq_rm(llama_get_memory(context_), 0,
                            heldPrefix_ + static_cast<llama_pos>(common), -1);
        held_.resize(common);
    }

    bool decode(std::vector<llama_token> tokens) {
        return llama_decode(context_, llama_batch_get_one(
                                          tokens.data(), static_cast<int32_t>(tokens.size()))) == 0;
    }

    std::optional<std::string> abortedOrNone() {
        llama_memory_clear(llama_get_memory(context_), true);
        heldInstructions_.clear();
        held_.clear();
        if (stopping_ || activeStop_.stop_requested()) {
            std::lock_guard lock(stateMutex_);
            ++counters_.aborted;
            Log::info("polish: generation stopped");
        } else {
            Log::error("polish: the model failed to decode");
        }
        return std::nullopt;
    }

    // Leaves the context holding exactly the evaluated instructions: restored from their saved
    // state, or evaluated now and saved. None when they cannot be evaluated or the work was
    // stopped; a prefix of 0 tokens when the template gives the instructions no turn of their own.
    std::optional<Saved> instructionState(const std::string& instructions) {
        llama_memory_t memory = llama_get_memory(context_);
        llama_memory_clear(memory, true);
        heldInstructions_.clear();
        held_.clear();
        if (!options_.keepInstructionState) {
            saved_.clear();
            order_.clear();
        }
        if (auto it = std::find_if(order_.begin(), order_.end(),
                                   [&](const auto& key) { return key == instructions; });
            it != order_.end()) {
            const Saved& saved = saved_.at(instructions);
            if (llama_state_seq_set_data(context_, saved.state.data(), saved.state.size(), 0) > 0) {
                order_.splice(order_.end(), order_, it);
                std::lock_guard lock(stateMutex_);
                ++counters_.restores;
                return Saved{{}, saved.tokens};
            }
            llama_memory_clear(memory, true);
            saved_.erase(instructions);
            order_.erase(it);
        }
        if (!templateSplits(instructions)) return Saved{};
        auto text = systemText(instructions);
        auto tokens = tokenize(*text, true);
        if (tokens.empty() || tokens.size() >= llama_n_ctx(context_)) return Saved{};
        int threads = options_.threads > 0
                          ? options_.threads
                          : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        llama_set_n_threads(context_, threads, threads);
        if (!decode(tokens)) return std::nullopt;
        Saved saved;
        saved.tokens = static_cast<int>(tokens.size());
        saved.state.resize(llama_state_seq_get_size(context_, 0));
        saved.state.resize(
            llama_state_seq_get_data(context_, saved.state.data(), saved.state.size(), 0));
        if (order_.size() >= kSavedStates) {
            saved_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(instructions);
        saved_[instructions] = std::move(saved);
        std::lock_guard lock(stateMutex_);
        ++counters_.instructionEvaluations;
        return Saved{{}, static_cast<int>(tokens.size())};
    }

    LlamaLanguageModel::Options options_;
    std::atomic<bool> stopping_ = false;

    std::mutex workMutex_;  // the model, the context and the saved states
    llama_model* model_ = nullptr;
    llama_context* context_ = nullptr;
    const llama_vocab* vocab_ = nullptr;
    std::string template_;
    std::string loaded_;  // identity of the loaded file
    std::string device_;  // what it runs on; guarded by stateMutex_
    FreeCores freeCores_;
    std::map<std::string, Saved> saved_;
    std::list<std::string> order_;  // least recently used first
    std::stop_token activeStop_;
    // What a prefill left in the context after these instructions' evaluated tokens (none when
    // the context holds anything else).
    std::string heldInstructions_;
    int heldPrefix_ = 0;
    std::vector<llama_token> held_;
    std::atomic<int> waiting_ = 0;  // requests waiting for the context

    std::mutex stateMutex_;  // what the main thread reads
    std::optional<std::string> failure_;
    std::string failedFile_;
    std::filesystem::path languagesPath_;
    std::vector<std::string> languages_;
    LlamaLanguageModel::Counters counters_;

    std::mutex runningMutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

namespace {

class LlamaSession final : public LanguageModelSession {
  public:
    LlamaSession(std::shared_ptr<LlamaEngine> engine, std::string instructions)
        : engine_(std::move(engine)), instructions_(std::move(instructions)) {}

    void prewarm() override {
        engine_->beginWork();
        std::thread([engine = engine_, instructions = instructions_] {
            engine->prewarm(instructions);
            engine->endWork();
        }).detach();
    }

    void prefill(const std::string& promptSoFar) override {
        engine_->beginWork();
        std::thread([engine = engine_, instructions = instructions_, promptSoFar] {
            engine->prefill(instructions, promptSoFar);
            engine->endWork();
        }).detach();
    }

    std::optional<std::string> respond(const std::string& prompt, const GenerationOptions& options,
                                       std::stop_token stop) override {
        engine_->beginWork();
        auto answer = engine_->respond(instructions_, prompt, options, std::move(stop));
        engine_->endWork();
        return answer;
    }

  private:
    std::shared_ptr<LlamaEngine> engine_;
    std::string instructions_;
};

}  // namespace

LlamaLanguageModel::LlamaLanguageModel(Options options)
    : engine_(std::make_shared<LlamaEngine>(std::move(options))) {}

LlamaLanguageModel::~LlamaLanguageModel() {
    engine_->stop();
    engine_->waitUntilIdle();
}

LanguageModel::Availability LlamaLanguageModel::availability() const {
    return engine_->availability();
}

bool LlamaLanguageModel::supportsLocale(const std::string& identifier) const {
    return engine_->supportsLocale(identifier);
}

std::shared_ptr<LanguageModelSession> LlamaLanguageModel::makeSession(
    const std::string& instructions) {
    return std::make_shared<LlamaSession>(engine_, instructions);
}

std::optional<std::string> LlamaLanguageModel::load() {
    return engine_->load();
}

void LlamaLanguageModel::waitUntilIdle() {
    engine_->waitUntilIdle();
}

LlamaLanguageModel::Counters LlamaLanguageModel::counters() const {
    return engine_->counters();
}

std::string LlamaLanguageModel::device() const {
    return engine_->device();
}

}  // namespace nelvo
