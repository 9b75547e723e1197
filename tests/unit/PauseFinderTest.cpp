#include "transcription/PauseFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace nelvo {
namespace {

// Audio from spans of tone (true) and silence (false), in seconds.
std::vector<float> audio(const std::vector<std::pair<bool, double>>& spans) {
    std::vector<float> out;
    for (const auto& [tone, seconds] : spans) {
        const auto n = static_cast<std::size_t>(std::lround(seconds * 16000));
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(tone ? 0.2f * float(std::sin(2 * M_PI * 220 * double(i) / 16000)) : 0.f);
    }
    return out;
}

struct Found {
    std::size_t end;
    std::size_t length;
    bool operator==(const Found&) const = default;
};

// Pauses found when the audio arrives in buffers of `buffer` samples; each is cut at its end.
std::vector<Found> pauses(const std::vector<float>& samples, std::size_t buffer) {
    PauseFinder finder;
    std::vector<Found> found;
    for (std::size_t i = 0; i < samples.size(); i += buffer) {
        finder.read(samples.data() + i, std::min(buffer, samples.size() - i),
                    [&](const PauseFinder::Pause& p) -> std::optional<std::size_t> {
                        found.push_back({p.end, p.length});
                        return p.end;
                    });
    }
    return found;
}

TEST(PauseFinder, CutsAfterSpeechAndAFullPartWhateverTheBuffers) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, double>> spans;
        std::vector<Found> expected;
    };
    const Case cases[] = {
        {"speech, a pause, speech", {{true, 1.2}, {false, 1.0}, {true, 1.0}}, {{25600, 6400}}},
        {"a short first part waits for its second", {{true, 0.5}, {false, 1.0}}, {{16000, 8000}}},
        {"quiet before any speech is no pause",
         {{false, 1.0}, {true, 1.2}, {false, 0.5}},
         {{41600, 6400}}},
        {"each part needs speech of its own",
         {{true, 1.2}, {false, 1.0}, {true, 1.2}, {false, 1.0}},
         {{25600, 6400}, {60800, 6400}}},
        {"a breath is not a pause", {{true, 1.2}, {false, 0.3}, {true, 1.0}}, {}},
        {"but after 20 s of speech it is",
         {{true, 10.0}, {false, 0.24}, {true, 10.24}, {false, 0.24}, {true, 1.0}},
         {{330880, 3200}}},
        {"silence only", {{false, 3.0}}, {}},
    };
    for (const auto& c : cases) {
        const auto samples = audio(c.spans);
        for (std::size_t buffer :
             {std::size_t(1), std::size_t(333), std::size_t(1600), samples.size()}) {
            EXPECT_EQ(pauses(samples, buffer), c.expected) << c.name << ", buffers of " << buffer;
        }
    }
}

TEST(PauseFinder, ADeclinedPauseKeepsThePartGoing) {
    // Declined, the pause is offered again with each further quiet frame, and the part keeps its
    // start and its speech.
    const auto samples = audio({{true, 1.2}, {false, 0.5}});
    PauseFinder finder;
    std::vector<std::size_t> offered;
    finder.read(samples.data(), samples.size(),
                [&](const PauseFinder::Pause& p) -> std::optional<std::size_t> {
                    offered.push_back(p.end);
                    return std::nullopt;
                });
    EXPECT_EQ(offered, (std::vector<std::size_t>{25600, 25920, 26240, 26560, 26880, 27200}));
    EXPECT_TRUE(finder.heardSpeech());
    EXPECT_EQ(finder.partStart(), 0u);

    // Taken, the next part starts where the caller says, with no speech yet.
    const auto more = audio({{false, 0.2}});
    finder.read(more.data(), more.size(),
                [](const PauseFinder::Pause& p) -> std::optional<std::size_t> {
                    return p.end - p.length / 2;
                });
    EXPECT_FALSE(finder.heardSpeech());
    EXPECT_EQ(finder.partStart(), 27520u - 8320u / 2);
}

}  // namespace
}  // namespace nelvo
