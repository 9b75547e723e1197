#include "support/WavFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace nelvo::WavFile {
namespace {

template <class T>
T value(std::istream& in) {
    T value{};
    in.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
}

// Rates outside these would be no recording a person made; a rate of a few hertz would also make
// the resampled copy thousands of times the file's size.
constexpr std::uint32_t kLowestRate = 1000;
constexpr std::uint32_t kHighestRate = 768000;

}  // namespace

std::optional<std::vector<float>> read(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto length = static_cast<std::int64_t>(in.tellg());
    in.seekg(0);
    char riff[4], wave[4];
    in.read(riff, 4);
    value<uint32_t>(in);
    in.read(wave, 4);
    if (!in || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return std::nullopt;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<char> data;
    while (in) {
        char id[4];
        in.read(id, 4);
        auto size = value<uint32_t>(in);
        if (!in) break;
        // Chunks are padded to an even length; a size past the end is what a cut-off file says.
        const std::int64_t padded = std::int64_t(size) + (size & 1);
        const std::int64_t remaining = length - static_cast<std::int64_t>(in.tellg());
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (size < 16) {
                error = "damaged WAV file: its format chunk is too short";
                return std::nullopt;
            }
            format = value<uint16_t>(in);
            channels = value<uint16_t>(in);
            rate = value<uint32_t>(in);
            value<uint32_t>(in);
            value<uint16_t>(in);
            bits = value<uint16_t>(in);
            in.seekg(padded - 16, std::ios::cur);
        } else if (std::memcmp(id, "data", 4) == 0) {
            // Only what the file holds: a cut-off recording keeps the samples it has.
            data.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(remaining, 0, size)));
            in.read(data.data(), static_cast<std::streamsize>(data.size()));
            if (std::int64_t(data.size()) < size) break;
            in.seekg(padded - size, std::ios::cur);
        } else {
            if (padded > remaining) break;
            in.seekg(padded, std::ios::cur);
        }
    }
    bool pcm16 = format == 1 && bits == 16;
    bool float32 = format == 3 && bits == 32;
    if (!(pcm16 || float32) || channels == 0 || data.empty()) {
        error = "only 16-bit PCM or 32-bit float WAV is read";
        return std::nullopt;
    }
    if (rate < kLowestRate || rate > kHighestRate) {
        error = "damaged WAV file: a sample rate of " + std::to_string(rate) + " Hz";
        return std::nullopt;
    }
    std::size_t frame = std::size_t(channels) * bits / 8;
    std::vector<float> mono(data.size() / frame);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        const char* p = data.data() + i * frame;
        if (pcm16) {
            int16_t v;
            std::memcpy(&v, p, 2);
            mono[i] = float(v) / 32768.f;
        } else {
            std::memcpy(&mono[i], p, 4);
        }
    }
    if (rate == 16000 || mono.empty()) return mono;
    std::vector<float> out(static_cast<std::size_t>(double(mono.size()) * 16000 / rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double x = double(i) * rate / 16000;
        auto j = static_cast<std::size_t>(x);
        double f = x - double(j);
        float a = mono[std::min(j, mono.size() - 1)], b = mono[std::min(j + 1, mono.size() - 1)];
        out[i] = float(a + (b - a) * f);
    }
    return out;
}

}  // namespace nelvo::WavFile
