#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "transcription/LanguageIdentifier.h"
#include "transcription/LanguageModel.h"

namespace nelvo::testing {

/// A language model that records what it was asked and answers as the test scripts it. Answers
/// are produced on the generation thread that the clean-up starts.
class FakeLanguageModel final : public LanguageModel,
                                public std::enable_shared_from_this<FakeLanguageModel> {
  public:
    using Reply =
        std::function<std::optional<std::string>(const std::string& prompt, std::stop_token stop)>;

    struct Request {
        int session;
        std::string prompt;
        int maximumTokens;
        bool greedy;
    };

    class Session final : public LanguageModelSession {
      public:
        // Holds the model: a generation thread may outlive the test that started it.
        Session(std::shared_ptr<FakeLanguageModel> model, int id)
            : model_(std::move(model)), id_(id) {}
        void prewarm() override {
            std::lock_guard lock(model_->mutex_);
            model_->prewarmed_.insert(id_);
        }
        void prefill(const std::string& promptSoFar) override {
            std::lock_guard lock(model_->mutex_);
            model_->prefills_.push_back(promptSoFar);
        }
        std::optional<std::string> respond(const std::string& prompt,
                                           const GenerationOptions& options,
                                           std::stop_token stop) override {
            Reply reply;
            {
                std::lock_guard lock(model_->mutex_);
                model_->requests_.push_back(
                    Request{id_, prompt, options.maximumResponseTokens, options.greedy});
                reply = model_->reply_;
            }
            return reply ? reply(prompt, stop) : std::nullopt;
        }

      private:
        std::shared_ptr<FakeLanguageModel> model_;
        int id_;
    };

    Availability availability() const override { return availability_; }
    bool supportsLocale(const std::string& identifier) const override {
        std::lock_guard lock(mutex_);
        localesAsked_.push_back(identifier);
        return supported_.contains(identifier);
    }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) override {
        std::lock_guard lock(mutex_);
        sessionInstructions_.push_back(instructions);
        return std::make_shared<Session>(shared_from_this(),
                                         static_cast<int>(sessionInstructions_.size()) - 1);
    }

    // Scripting.
    void setAvailability(Availability a) { availability_ = std::move(a); }
    void setSupported(std::set<std::string> locales) { supported_ = std::move(locales); }
    void setReply(Reply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    /// Answers every request with `text`.
    void answer(std::string text) {
        setReply([text](const std::string&, std::stop_token) { return text; });
    }
    /// Answers the first request with `first` and later ones with `then`.
    void answerInTurn(std::vector<std::optional<std::string>> answers) {
        auto shared = std::make_shared<std::vector<std::optional<std::string>>>(std::move(answers));
        auto next = std::make_shared<std::size_t>(0);
        setReply([shared, next](const std::string&, std::stop_token) -> std::optional<std::string> {
            auto i = (*next)++;
            return i < shared->size() ? (*shared)[i] : std::nullopt;
        });
    }
    /// Fails every request at once.
    void fail() {
        setReply([](const std::string&, std::stop_token) { return std::nullopt; });
    }
    /// Never answers: blocks until the request is told to stop.
    void neverAnswer() {
        setReply([](const std::string&, std::stop_token stop) { return blockUntilStopped(stop); });
    }
    /// What a model that never answers does on its generation thread.
    static std::optional<std::string> blockUntilStopped(std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, stop, [] { return false; });
        return std::nullopt;
    }

    // What happened.
    std::vector<std::string> sessionInstructions() const {
        std::lock_guard lock(mutex_);
        return sessionInstructions_;
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    /// The prompts started on ahead of a request, in order.
    std::vector<std::string> prefills() const {
        std::lock_guard lock(mutex_);
        return prefills_;
    }
    bool wasPrewarmed(int session) const {
        std::lock_guard lock(mutex_);
        return prewarmed_.contains(session);
    }
    std::vector<std::string> localesAsked() const {
        std::lock_guard lock(mutex_);
        return localesAsked_;
    }

  private:
    mutable std::mutex mutex_;
    Availability availability_ = Availability::available();
    std::set<std::string> supported_{"en-US", "es-US"};
    Reply reply_;
    std::vector<std::string> sessionInstructions_;
    std::vector<Request> requests_;
    std::set<int> prewarmed_;
    std::vector<std::string> prefills_;
    mutable std::vector<std::string> localesAsked_;
};

/// A language identifier that gives fixed hypotheses, and records the texts it was given.
class FakeLanguageIdentifier final : public LanguageIdentifier {
  public:
    std::vector<Hypothesis> hypotheses(const std::string& text, int maximum) const override {
        asked.push_back(text);
        auto out = result;
        if (out.size() > static_cast<std::size_t>(maximum))
            out.resize(static_cast<std::size_t>(maximum));
        return out;
    }
    std::vector<Hypothesis> result;
    mutable std::vector<std::string> asked;
};

}  // namespace nelvo::testing
