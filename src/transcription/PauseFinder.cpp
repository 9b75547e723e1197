#include "transcription/PauseFinder.h"

#include <cmath>

namespace nelvo {

void PauseFinder::read(const float* samples, std::size_t count, const OnPause& onPause) {
    for (std::size_t i = 0; i < count; ++i) {
        frameEnergy_ += double(samples[i]) * samples[i];
        if (++inFrame_ < kFrame) continue;
        const bool quiet = std::sqrt(frameEnergy_ / double(kFrame)) < kQuiet;
        position_ += kFrame;
        inFrame_ = 0;
        frameEnergy_ = 0;
        quietRun_ = quiet ? quietRun_ + kFrame : 0;
        if (!quiet) heard_ = true;
        const std::size_t part = position_ - partStart_;
        if (heard_ && quietRun_ >= (part >= kLongPart ? kBreath : kPause) && part >= kMinimumPart) {
            if (auto next = onPause(Pause{position_, quietRun_})) {
                partStart_ = *next;
                heard_ = false;
            }
        }
    }
}

}  // namespace nelvo
