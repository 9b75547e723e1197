#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace nelvo {

/// Finds the pauses at which a dictation can be cut into parts that are recognised one by one while
/// the key is still held, so that little is left to do when it goes up. Audio is 16 kHz mono; a
/// 20 ms frame is quiet when its RMS is under −50 dBFS, where the level meter starts to move (what
/// moves the meter is speech to the user), and 0.4 s of quiet frames after speech is a
/// pause, once the part has at least a second of audio. A part that has run for 20 s is cut at a
/// breath (0.2 s of quiet), so that speech without real pauses still leaves little for the end.
/// Positions count samples from the start of the dictation.
class PauseFinder {
  public:
    static constexpr std::size_t kRate = 16000;
    static constexpr std::size_t kFrame = kRate / 50;
    static constexpr std::size_t kMinimumPart = kRate;
    static constexpr std::size_t kPause = kRate * 2 / 5;
    static constexpr std::size_t kLongPart = kRate * 20;
    static constexpr std::size_t kBreath = kRate / 5;
    static constexpr float kQuiet = 0.00316f;  // −50 dBFS

    struct Pause {
        std::size_t end = 0;     // where the quiet reached the pause's length (a frame's end)
        std::size_t length = 0;  // the quiet so far
    };
    /// Told of each pause as it is found: returns where the next part starts (at or before the
    /// pause's end), or nothing to keep the part going.
    using OnPause = std::function<std::optional<std::size_t>(const Pause&)>;

    /// Reads the next samples of the dictation.
    void read(const float* samples, std::size_t count, const OnPause& onPause);

    /// Whether the current part has had speech.
    bool heardSpeech() const { return heard_; }
    /// Where the current part starts.
    std::size_t partStart() const { return partStart_; }

  private:
    std::size_t position_ = 0;  // samples read, in whole frames
    std::size_t inFrame_ = 0;
    double frameEnergy_ = 0;
    std::size_t quietRun_ = 0;
    std::size_t partStart_ = 0;
    bool heard_ = false;
};

}  // namespace nelvo
