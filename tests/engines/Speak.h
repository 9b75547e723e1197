#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/WavFile.h"

namespace nelvo::testing {

/// A sentence spoken by the espeak-ng program in `voice` at `wordsPerMinute`, at 16 kHz, by way
/// of WAV files in `dir`; none, with the reason in `error`, when a program fails.
inline std::optional<std::vector<float>> speak(const std::filesystem::path& dir,
                                               const std::string& name, const std::string& sentence,
                                               std::string& error, int wordsPerMinute = 140,
                                               const std::string& voice = "en-us") {
    auto raw = dir / (name + ".wav");
    auto wav = dir / (name + "-16k.wav");
    // sox -R: the dither of the 16-bit conversion is seeded, so each run hears the same audio.
    std::string command = "espeak-ng -v '" + voice + "' -s " + std::to_string(wordsPerMinute) +
                          " -w '" + raw.string() + "' '" + sentence + "' && sox -R '" +
                          raw.string() + "' -r 16000 -c 1 -b 16 '" + wav.string() + "'";
    if (std::system(command.c_str()) != 0) {
        error = "failed: " + command;
        return std::nullopt;
    }
    auto audio = WavFile::read(wav, error);
    if (!audio) error = wav.string() + ": " + error;
    return audio;
}

}  // namespace nelvo::testing
