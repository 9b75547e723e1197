#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/AudioSystem.h"
#include "core/audio/Feedback.h"
#include "core/controller/Collaborators.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace nelvo {

/// The sound server through libpulse (PulseAudio, or PipeWire's pulse server): its sources and
/// default, one record stream kept ready (corked) on the chosen source so that a press only has
/// to uncork it, device events, cue playback from the server's sample cache, and whether the
/// microphone may be used. Buffers arrive on libpulse's own thread. A server that is not there
/// or goes away is reconnected at the next use, and the record stream and the cues' samples are
/// made again on the new one.
class PulseAudioSystem final : public AudioSystem, public SoundOutput, public MicrophoneAccess {
  public:
    PulseAudioSystem();
    ~PulseAudioSystem() override;

    bool isConnected();

    // AudioSystem
    std::vector<AudioSource> sources() override;
    std::optional<std::string> defaultSourceUID() override;
    std::optional<std::string> setInput(const AudioSource& source) override;
    bool startRunning(std::function<void(PcmBuffer)> onBuffer) override;
    void stopRunning() override;
    bool isRunning() override;
    void setListeners(std::function<void()> onSourcesChanged,
                      std::function<void()> onDefaultChanged) override;

    // SoundOutput
    std::unique_ptr<SoundPlayer> makePlayer(const std::vector<char>& wav,
                                            std::string& error) override;

    // MicrophoneAccess
    State state() override;
    void logMicrophoneMode() override;

    // Used by libpulse's callbacks.
    struct Shared;

  private:
    pa_threaded_mainloop* mainloop_ = nullptr;
    std::shared_ptr<Shared> shared_;
};

}  // namespace nelvo
