#pragma once

#include <chrono>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/AudioSystem.h"
#include "core/controller/Collaborators.h"

namespace nelvo {

/// The microphone: one capture session on one input, a stream of converted buffers per
/// dictation, the level meter and loudness statistics, and the repair of a microphone that went
/// away or delivered pure digital silence.
class AudioCapture final : public Microphone {
  public:
    struct AudioError {
        enum class Kind { engineWouldNotStart, noInputDevice, platform };
        Kind kind;
        std::string reason;
        std::string description() const;
    };

    AudioCapture(AudioSystem& system, ResamplerFactory resamplers);

    // Microphone
    std::optional<UserError> prepare(AudioFormat target, bool voiceIsolation,
                                     std::optional<std::string> preferredInputUID) override;
    std::variant<std::shared_ptr<AudioStream>, UserError> beginStream() override;
    std::size_t endStream() override;
    float level() const override;
    std::string currentDeviceDescription() const override;
    std::vector<std::string> inputNames() const override;
    void selectInput(std::optional<std::string> uid) override;
    void selectInputForcingReconfigure(std::optional<std::string> uid) override;
    void reconcileDevice() override;
    void followSystemDefault() override;

    /// One captured buffer, on the capture thread.
    void handle(PcmBuffer buffer);

    // The device list. Monitors of sinks are never inputs: they carry what the speakers play.
    std::vector<AudioSource> inputs();
    /// Without virtual devices, unless they are all there is.
    std::vector<AudioSource> selectableInputs();
    std::optional<AudioSource> defaultInput();
    /// An input; or a monitor, when it is the one the user named as the preferred microphone.
    std::optional<AudioSource> device(const std::string& uid);

    // Pure helpers.
    static float rms(const PcmBuffer& buffer);
    static float meter(float rms, float previous, double dt);
    static PcmBuffer monoChannel0(const PcmBuffer& buffer);

  private:
    std::optional<AudioError> configureSession();
    std::optional<AudioError> ensureLiveDevice();
    std::optional<AudioSource> resolveDevice();

    AudioSystem& system_;
    ResamplerFactory resamplers_;
    mutable std::mutex lock_;
    std::optional<AudioSource> deviceInput_;
    std::unique_ptr<Resampler> converter_;
    std::optional<PcmFormat> converterInput_;
    std::optional<AudioFormat> targetFormat_;
    std::shared_ptr<AudioStream> continuation_;
    float level_ = 0;
    bool isConfigured_ = false;
    bool deliveredSilence_ = false;
    std::size_t yielded_ = 0;
    std::chrono::steady_clock::time_point begunAt_;  // of the stream, for the first buffer's timing
    std::optional<std::string> preferredUID_;
    float peak_ = 0;
    float dbMin_ = 0, dbMax_ = -200, dbSum_ = 0;
    int dbCount_ = 0;
};

}  // namespace nelvo
