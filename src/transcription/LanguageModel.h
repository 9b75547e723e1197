#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace nelvo {

/// How an answer is generated.
struct GenerationOptions {
    bool greedy = true;
    int maximumResponseTokens = 0;
};

/// One conversation with the model, made with one instruction text. Used for one request only.
class LanguageModelSession {
  public:
    virtual ~LanguageModelSession() = default;
    /// Asks for the model and the instructions to be made ready ahead of the first request;
    /// returns at once.
    virtual void prewarm() = 0;
    /// Evaluates the start of a prompt that is still growing (the transcript decoded so far,
    /// while the user speaks), without waiting: a later `respond` whose prompt begins the same way
    /// pays only for the rest. Superseded by a later call; a `respond` never waits for more than a
    /// few tokens of it.
    virtual void prefill(const std::string& /*promptSoFar*/) {}
    /// Generates the answer to `prompt`. Blocks; called off the main thread. None when the model
    /// fails or `stop` was requested.
    virtual std::optional<std::string> respond(const std::string& prompt,
                                               const GenerationOptions& options,
                                               std::stop_token stop) = 0;
};

/// The on-device language model behind the clean-up.
class LanguageModel {
  public:
    struct Availability {
        enum class Status { available, modelNotReady, other };
        Status status = Status::available;
        /// The printable reason, for `other`.
        std::string description;

        static Availability available() { return {}; }
        static Availability notReady() { return {Status::modelNotReady, {}}; }
        static Availability unavailable(std::string reason) {
            return {Status::other, std::move(reason)};
        }
    };

    virtual ~LanguageModel() = default;
    virtual Availability availability() const = 0;
    /// Whether the model can clean up text of the locale ("en-US", "es-US").
    virtual bool supportsLocale(const std::string& identifier) const = 0;
    virtual std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) = 0;
};

}  // namespace nelvo
