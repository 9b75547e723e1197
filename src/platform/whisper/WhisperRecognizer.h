#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ggml/ComputeDevice.h"
#include "support/Cores.h"
#include "transcription/Recognizer.h"

struct whisper_context;

namespace nelvo {

class StatePool;

/// Speech recognition with whisper.cpp: one multilingual model, one decode per locale with the
/// language forced. Speech is cut into parts at pauses and each finished part is decoded while the
/// key is still held, so that after the release only the last part is left to decode. The locales
/// of a dictation share one analysis: each part goes through the encoder once, and every locale
/// decodes its text from that encoding.
class WhisperRecognizer final : public Recognizer {
  public:
    /// Loads the model (slow: call it off the main thread). A file that does not load leaves the
    /// recogniser without locales; `loadError()` says why. With no thread count, each part is
    /// decoded on as many threads as there are cores other processes leave free.
    explicit WhisperRecognizer(const std::filesystem::path& model, int threads = 0);

    /// Whether finished segments are decoded while the key is held (the default); off, the whole
    /// recording is decoded after the release. For measurements.
    void setDecodeWhileHeld(bool on) { decodeWhileHeld_ = on; }

    /// How many text tokens the decode of a dictation's samples [from, to) gives.
    using TokenCount = std::function<int(std::size_t from, std::size_t to)>;
    /// For measurements on random-weight models, which do not end a text by themselves: every
    /// decode is made to give as many tokens as a real model gives for the words said in it.
    void forceTokenCount(TokenCount count) { forcedCount_ = std::move(count); }
    ~WhisperRecognizer() override;

    bool isLoaded() const { return context_ != nullptr; }
    /// What the model runs on: a GPU's name and description, or "the CPU".
    const std::string& device() const { return device_; }
    const std::optional<std::string>& loadError() const { return loadError_; }

    std::optional<std::string> supportedLocale(const std::string& identifier) override;
    std::optional<AudioFormat> bestAudioFormat(const std::vector<std::string>& locales) override;
    std::unique_ptr<LocaleTranscriber> makeTranscriber(
        const std::string& locale, const std::vector<std::string>& vocabulary) override;
    std::vector<std::unique_ptr<LocaleTranscriber>> makeTranscribers(
        const std::vector<std::string>& locales,
        const std::vector<std::string>& vocabulary) override;

    /// How many times the encoder has run, over every dictation so far.
    int encoderPasses() const { return encoderPasses_.load(); }

    /// The most tokens a decode of `samples` (16 kHz) may give: room for the fastest dictation.
    static int tokenLimit(std::size_t samples);

    /// Sends the engine's own log lines to the application's log (errors only).
    static void routeLogs();

    struct Vocabulary;

  private:
    bool load(const std::filesystem::path& model, const std::optional<ComputeDevice>& device);

    std::unique_ptr<StatePool> pool_;
    whisper_context* context_ = nullptr;
    int threads_;  // 0: chosen for each part
    FreeCores freeCores_;
    bool multilingual_ = false;
    bool decodeWhileHeld_ = true;
    TokenCount forcedCount_;
    std::unique_ptr<Vocabulary> vocabulary_;
    std::atomic<int> encoderPasses_ = 0;
    std::optional<std::string> loadError_;
    std::string device_;
};

}  // namespace nelvo
