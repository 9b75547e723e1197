#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/Task.h"
#include "support/AudioStream.h"
#include "support/UserError.h"

namespace nelvo {

/// What recognition returns.
struct SpeechResult {
    std::string text;
    std::string locale;
    double confidence = 0;
    bool operator==(const SpeechResult&) const = default;
};

/// A live update while recognising.
struct SpeechTranscript {
    std::string text;
    bool isFinal = false;
    /// Of `text`, the start that no later update changes (the parts ended at pauses), and the
    /// locale it was heard in.
    std::string settled;
    std::string locale;
};

/// On-device speech recognition in the chosen languages, as the dictation controller uses it.
class Transcriber {
  public:
    virtual ~Transcriber() = default;
    virtual Task<std::optional<UserError>> prepare(std::vector<std::string> localeIdentifiers) = 0;
    virtual std::optional<AudioFormat> audioFormat() const = 0;
    /// The description of the engine's "no compatible audio format" error.
    virtual std::string noCompatibleAudioFormatDescription() const = 0;
    virtual Task<std::variant<SpeechResult, UserError>> transcribe(
        std::shared_ptr<AudioStream> audio, std::vector<std::string> vocabulary,
        std::function<void(const SpeechTranscript&)> onUpdate) = 0;
};

}  // namespace nelvo
