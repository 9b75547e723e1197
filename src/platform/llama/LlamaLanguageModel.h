#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transcription/LanguageModel.h"

namespace nelvo {

class LlamaEngine;

/// A GGUF instruct model on disk. `sha256` is checked before the file is loaded, when it is known.
struct LlamaModelFile {
    std::filesystem::path path;
    std::string sha256;
};

/// The clean-up's language model, run on the machine by llama.cpp. The model is loaded once, off
/// the main thread, by the first pre-warm or request. Each instruction text is evaluated once and
/// its state kept, so every later session starts from that state and a request pays only for the
/// transcript and the answer. A prefill evaluates the transcript known while the user still
/// speaks, and the request then evaluates only what came after it. Requests share one context and
/// run one at a time; one that is told to stop aborts its decode at once.
class LlamaLanguageModel final : public LanguageModel {
  public:
    struct Options {
        /// Where the model is; asked whenever it matters, so a model installed or picked later is
        /// found. None: no model is installed.
        std::function<std::optional<LlamaModelFile>()> locate;
        /// Whether a model is being downloaded right now.
        std::function<bool()> downloading;
        int contextLength = 4096;
        /// Threads for a request; 0 chooses from the cores that are idle when it starts.
        int threads = 0;
        /// A GBNF grammar that every answer given under these instructions must follow; empty for
        /// none. Lets tests and benchmarks make a random model say something exact.
        std::function<std::string(const std::string& instructions)> grammar;
        /// An answer to give under these instructions, token by token, instead of the one the model
        /// picks; empty for none. The model still computes every step, so benchmarks measure the
        /// real speed on random weights without paying a grammar's check of the whole vocabulary.
        std::function<std::string(const std::string& instructions)> forcedAnswer;
        /// Tokens looked up in the prompt and checked along with each generated one; 0 generates
        /// one token per step. On two cores a step of nine tokens costs about two and a half
        /// single steps and one of thirteen nearly four, so longer drafts lose more when rejected
        /// than they win.
        int draftTokens = 8;
        /// Whether evaluated instructions are kept for later sessions; off only to measure what
        /// keeping them saves.
        bool keepInstructionState = true;
    };

    /// What the engine has done, for tests and benchmarks.
    struct Counters {
        int loads = 0;
        int instructionEvaluations = 0;  // instruction texts evaluated from scratch
        int restores = 0;                // sessions started from a saved instruction state
        int aborted = 0;                 // requests stopped mid-generation
        int answers = 0;
        int draftTokensOffered = 0;   // looked up in the prompt and checked
        int draftTokensAccepted = 0;  // of those, the ones the model agreed with
        int generationSteps = 0;      // decodes while answering
        int prefilledTokens = 0;      // prompt tokens evaluated ahead of a request
        int prefillTokensUsed = 0;    // of those, the ones a request found ready
    };

    explicit LlamaLanguageModel(Options options);
    /// Stops any generation still running and waits for it.
    ~LlamaLanguageModel() override;

    Availability availability() const override;
    bool supportsLocale(const std::string& identifier) const override;
    std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) override;

    /// Loads the model if it is not loaded yet. Blocks. The reason it cannot be used, or none.
    std::optional<std::string> load();
    /// Blocks until no pre-warm or request is running.
    void waitUntilIdle();
    Counters counters() const;
    /// What the loaded model runs on: a GPU's name and description, or "the CPU"; empty before a
    /// model is loaded.
    std::string device() const;

  private:
    std::shared_ptr<LlamaEngine> engine_;
};

}  // namespace nelvo
