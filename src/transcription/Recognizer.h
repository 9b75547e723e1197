#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/AudioStream.h"

namespace nelvo {

/// One result of a locale's transcriber: provisional text that a later result replaces, or final
/// text, with the confidence (0…1) of each run of it that has one.
struct RecognizedText {
    std::string text;
    bool isFinal = false;
    std::vector<double> confidences;
};

/// Recognises one dictation's audio in one locale. Fed on the engine's analysis thread; reports
/// through `onResult` on that same thread.
class LocaleTranscriber {
  public:
    virtual ~LocaleTranscriber() = default;
    /// More audio, in the engine's format.
    virtual void accept(const std::vector<float>& samples) = 0;
    /// The audio has ended: report every final result that is left.
    virtual void finish() = 0;
    /// Stops work in progress as soon as possible (another thread may call it).
    virtual void abort() {}
    /// The audio has ended; what is still queued follows, then `finish`. Work that only serves
    /// provisional results can stop (another thread may call it).
    virtual void audioEnded() {}

    std::function<void(const RecognizedText&)> onResult;
    /// Whether provisional results are wanted (only the first locale's are shown).
    bool reportsVolatile = false;
};

/// A speech recogniser: which locales it has a model for, its audio format, and transcribers.
class Recognizer {
  public:
    virtual ~Recognizer() = default;
    /// The supported locale equivalent to `identifier` (its BCP-47 identifier), or none.
    virtual std::optional<std::string> supportedLocale(const std::string& identifier) = 0;
    /// The best format that every one of these locales accepts, or none.
    virtual std::optional<AudioFormat> bestAudioFormat(const std::vector<std::string>& locales) = 0;
    /// A fresh transcriber for one dictation, biased towards `vocabulary`.
    virtual std::unique_ptr<LocaleTranscriber> makeTranscriber(
        const std::string& locale, const std::vector<std::string>& vocabulary) = 0;
    /// Fresh transcribers for one dictation in several locales, in their order, each of which is
    /// given every buffer of the same audio. A recogniser may share the work on that audio between
    /// them; by default each transcriber is made on its own.
    virtual std::vector<std::unique_ptr<LocaleTranscriber>> makeTranscribers(
        const std::vector<std::string>& locales, const std::vector<std::string>& vocabulary) {
        std::vector<std::unique_ptr<LocaleTranscriber>> made;
        for (const auto& locale : locales) made.push_back(makeTranscriber(locale, vocabulary));
        return made;
    }
};

/// Which locales' models are on the machine and kept for this application.
class ModelInventory {
  public:
    virtual ~ModelInventory() = default;
    /// Whether the model of the locale (its BCP-47 identifier) is on the machine.
    virtual bool isInstalled(const std::string& locale) = 0;
    /// Downloads and installs what `locale` needs; the error's description on failure. Nothing
    /// to do is success.
    virtual std::optional<std::string> install(const std::string& locale) = 0;
    virtual bool isReserved(const std::string& locale) = 0;
    /// Keeps the locale's model for this application; failures are ignored.
    virtual void reserve(const std::string& locale) = 0;
};

}  // namespace nelvo
