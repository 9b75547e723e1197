#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/WavFile.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using ::testing::HasSubstr;

template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

std::string chunk(const char* id, const std::string& body, std::uint32_t size) {
    std::string out(id, 4);
    put(out, size);
    return out + body;
}

std::string format(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                   std::uint16_t bits) {
    std::string body;
    put(body, format);
    put(body, channels);
    put(body, rate);
    put(body, std::uint32_t(rate * channels * bits / 8));
    put(body, std::uint16_t(channels * bits / 8));
    put(body, bits);
    return chunk("fmt ", body, 16);
}

std::string pcm16(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (auto s : samples) put(out, s);
    return out;
}

std::string wav(const std::string& chunks) {
    std::string out = "RIFF";
    put(out, std::uint32_t(chunks.size() + 4));
    return out + "WAVE" + chunks;
}

std::optional<std::vector<float>> read(const std::string& bytes, std::string& error) {
    testing::TempDir dir;
    testing::writeFile(dir / "speech.wav", bytes);
    return WavFile::read(dir / "speech.wav", error);
}

TEST(WavFile, ReadsPcmAtSixteenKilohertzAndResamplesFloat) {
    std::string error;
    auto samples = read(wav(format(1, 1, 16000, 16) + chunk("LIST", "abc", 3) +
                            std::string(1, '\0') + chunk("data", pcm16({0, 16384, -32768}), 6)),
                        error);
    ASSERT_TRUE(samples) << error;
    EXPECT_EQ(*samples, (std::vector<float>{0.f, 0.5f, -1.f}));

    std::string floats;
    for (float f : {0.f, 1.f, 0.f, -1.f}) put(floats, f);
    samples = read(wav(format(3, 1, 8000, 32) + chunk("data", floats, 16)), error);
    ASSERT_TRUE(samples) << error;
    EXPECT_EQ(*samples, (std::vector<float>{0.f, 0.5f, 1.f, 0.5f, 0.f, -0.5f, -1.f, -1.f}));
}

// Found by fuzz_wav: a data chunk whose size says 4 GiB made the reader allocate 4 GiB before it
// read the few bytes the file holds. A cut-off recording keeps the samples it has.
TEST(WavFile, ADataChunkLongerThanTheFileReadsWhatIsThere) {
    std::string error;
    auto samples = read(
        wav(format(1, 1, 16000, 16) + chunk("data", pcm16({100, 200, 300}), 0xFFFFFFFF)), error);
    ASSERT_TRUE(samples) << error;
    EXPECT_EQ(samples->size(), 3u);
    EXPECT_FLOAT_EQ((*samples)[2], 300.f / 32768.f);

    // A chunk before the samples that claims more than the file: no samples, and it says so.
    samples = read(wav(format(1, 1, 16000, 16) + chunk("LIST", "abc", 0xFFFFFFFF) +
                       chunk("data", pcm16({1, 2}), 4)),
                   error);
    EXPECT_FALSE(samples);
    EXPECT_THAT(error, HasSubstr("16-bit PCM"));
}

TEST(WavFile, ADamagedFormatIsRefusedWithAReason) {
    std::string error;
    std::string shortFormat = chunk("fmt ", std::string(8, '\1'), 8);
    EXPECT_FALSE(read(wav(shortFormat + chunk("data", pcm16({1, 2}), 4)), error));
    EXPECT_THAT(error, HasSubstr("format chunk is too short"));

    // A rate of 1 Hz would make the 16 kHz copy sixteen thousand times the file's samples.
    error.clear();
    EXPECT_FALSE(read(wav(format(1, 1, 1, 16) + chunk("data", pcm16({1, 2}), 4)), error));
    EXPECT_THAT(error, HasSubstr("sample rate of 1 Hz"));

    error.clear();
    EXPECT_FALSE(read("RIFX", error));
    EXPECT_EQ(error, "not a WAV file");
}

}  // namespace
}  // namespace nelvo
