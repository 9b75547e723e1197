#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pocketsphinx/Phonemizer.h"
#include "transcription/Recognizer.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace nelvo {

/// English recognition with PocketSphinx and the model Debian ships, so that dictation works with
/// no download. Every word of the vocabulary that the dictionary lacks is added to it: made of two
/// dictionary words ("Tailscale" = tail + scale) with their pronunciations, else ("Nelvo",
/// "Kubernetes", a surname) as the phonemizer says it. Confidences are the words' posterior
/// probabilities.
class PocketSphinxRecognizer final : public Recognizer {
  public:
    /// `decoderSettings` replace or add to the decoder's own ({"-lw", "8"}), to measure others.
    explicit PocketSphinxRecognizer(
        std::filesystem::path modelFolder = "/usr/share/pocketsphinx/model/en-us",
        std::unique_ptr<Phonemizer> phonemizer = makeEspeakPhonemizer(),
        const std::map<std::string, std::string>& decoderSettings = {});
    ~PocketSphinxRecognizer() override;

    bool isLoaded() const { return decoder_ != nullptr; }

    std::optional<std::string> supportedLocale(const std::string& identifier) override;
    std::optional<AudioFormat> bestAudioFormat(const std::vector<std::string>& locales) override;
    std::unique_ptr<LocaleTranscriber> makeTranscriber(
        const std::string& locale, const std::vector<std::string>& vocabulary) override;

    /// Adds the words of the terms that the dictionary lacks; returns the words whose spelling
    /// differs from the dictionary's, lower-cased, each mapped to the word as the user wrote it.
    /// A word of several ("Wispr" of "Wispr Flow") keeps its spelling only where it was added.
    std::map<std::string, std::string> addTerms(const std::vector<std::string>& terms);

  private:
    friend class PocketSphinxTranscriber;
    std::optional<std::string> pronunciation(const std::string& word);
    // The pronunciation of a word the dictionary lacks: two dictionary words', else the
    // phonemizer's.
    std::optional<std::string> derivedPronunciation(const std::string& word,
                                                    const std::string& written);

    std::unique_ptr<Phonemizer> phonemizer_;
    std::vector<std::string> arguments_;  // the decoder's settings, as on a command line
    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
    std::mutex mutex_;  // one dictation at a time uses the decoder
    std::map<std::string, std::string> terms_;
};

}  // namespace nelvo
