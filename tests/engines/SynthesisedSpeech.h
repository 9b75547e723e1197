#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/WavFile.h"

namespace nelvo::testing {

/// A sentence spoken by espeak at `wordsPerMinute`, at 16 kHz.
inline std::vector<float> synthesiseSpeech(const std::filesystem::path& dir,
                                           const std::string& name, const std::string& sentence,
                                           int wordsPerMinute = 140) {
    auto raw = dir / (name + ".wav");
    auto wav = dir / (name + "-16k.wav");
    // sox -R: the dither of the 16-bit conversion is seeded, so each run hears the same audio.
    std::string command = "espeak-ng -v en-us -s " + std::to_string(wordsPerMinute) + " -w '" +
                          raw.string() + "' '" + sentence + "' && sox -R '" + raw.string() +
                          "' -r 16000 -c 1 -b 16 '" + wav.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    auto audio = WavFile::read(wav, error);
    EXPECT_TRUE(audio.has_value()) << wav << ": " << error;
    return audio.value_or(std::vector<float>{});
}

}  // namespace nelvo::testing
