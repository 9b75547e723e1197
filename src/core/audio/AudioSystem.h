#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nelvo {

/// The format of captured PCM: float samples, interleaved.
struct PcmFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const PcmFormat&) const = default;
};

/// One captured buffer.
struct PcmBuffer {
    PcmFormat format;
    std::vector<float> samples;  // frames × channels, interleaved
    std::size_t frames() const {
        return format.channels > 0 ? samples.size() / std::size_t(format.channels) : 0;
    }
};

/// One input device of the sound server.
struct AudioSource {
    std::uint32_t id = 0;
    std::string uid;
    std::string name;
    std::uint32_t transport = 0;  // a four-character code: 'usb ', 'blue', 'pci ', 'virt', or 0
    int channels = 0;
    double sampleRate = 0;
    /// It carries what an output plays (the monitor of a sink), not what a microphone hears.
    bool monitor = false;
    bool operator==(const AudioSource&) const = default;
};

/// Four-character transport codes.
constexpr std::uint32_t fourCharacterCode(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

/// The sound server, as the capture uses it: its sources, its default, and one capture session
/// on one source whose buffers arrive on the server's own thread.
class AudioSystem {
  public:
    virtual ~AudioSystem() = default;
    /// Every source with input channels, monitors included, in the server's order.
    virtual std::vector<AudioSource> sources() = 0;
    /// The unique identifier of the server's default source.
    virtual std::optional<std::string> defaultSourceUID() = 0;

    /// Makes `source` the session's input (the stream is made ready, not started); the error's
    /// description on failure.
    virtual std::optional<std::string> setInput(const AudioSource& source) = 0;
    /// Starts delivering buffers to `onBuffer` (on the server's thread); blocks until running or
    /// failed, and answers whether it runs.
    virtual bool startRunning(std::function<void(PcmBuffer)> onBuffer) = 0;
    /// Once it returns, no buffer is delivered until the next start.
    virtual void stopRunning() = 0;
    virtual bool isRunning() = 0;

    /// Called on the server's thread when sources appear or go, and when the server's default
    /// changes.
    virtual void setListeners(std::function<void()> onSourcesChanged,
                              std::function<void()> onDefaultChanged) = 0;
};

/// Converts mono float audio from one rate to another, keeping its state between buffers.
class Resampler {
  public:
    virtual ~Resampler() = default;
    virtual std::vector<float> process(const std::vector<float>& mono) = 0;
    /// What it still holds of the input so far (the end of the stream), and a fresh start for
    /// the next one.
    virtual std::vector<float> flush() = 0;
};
using ResamplerFactory = std::function<std::unique_ptr<Resampler>(double fromRate, double toRate)>;

}  // namespace nelvo
