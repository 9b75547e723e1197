#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "transcription/Recognizer.h"

struct whisper_context;

namespace nelvo {

class StatePool;

/// Speech recognition with whisper.cpp: one multilingual model, one decode per locale with the
/// language forced. Speech is cut into segments at pauses and each finished segment is decoded
/// while the key is still held, so that after the release only the tail is left to decode.
class WhisperRecognizer final : public Recognizer {
  public:
    /// Loads the model (slow: call it off the main thread). A file that does not load leaves the
    /// recogniser without locales; `loadError()` says why.
    explicit WhisperRecognizer(const std::filesystem::path& model, int threads = 0);

    /// Whether finished segments are decoded while the key is held (the default); off, the whole
    /// recording is decoded after the release. For measurements.
    void setDecodeWhileHeld(bool on) { decodeWhileHeld_ = on; }
    ~WhisperRecognizer() override;

    bool isLoaded() const { return context_ != nullptr; }
    const std::optional<std::string>& loadError() const { return loadError_; }

    std::optional<std::string> supportedLocale(const std::string& identifier) override;
    std::optional<AudioFormat> bestAudioFormat(const std::vector<std::string>& locales) override;
    std::unique_ptr<LocaleTranscriber> makeTranscriber(
        const std::string& locale, const std::vector<std::string>& vocabulary) override;

    /// The most tokens a decode of `samples` (16 kHz) may give: room for the fastest dictation.
    static int tokenLimit(std::size_t samples);

    /// Sends the engine's own log lines to the application's log (errors only).
    static void routeLogs();

  private:
    std::unique_ptr<StatePool> pool_;
    whisper_context* context_ = nullptr;
    int threads_;
    bool multilingual_ = false;
    bool decodeWhileHeld_ = true;
    std::optional<std::string> loadError_;
};

}  // namespace nelvo
