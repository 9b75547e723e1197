#pragma once

#include <gtest/gtest.h>

#include "engines/Speak.h"

namespace nelvo::testing {

/// A sentence spoken by espeak at `wordsPerMinute`, at 16 kHz.
inline std::vector<float> synthesiseSpeech(const std::filesystem::path& dir,
                                           const std::string& name, const std::string& sentence,
                                           int wordsPerMinute = 140,
                                           const std::string& voice = "en-us") {
    std::string error;
    auto audio = speak(dir, name, sentence, error, wordsPerMinute, voice);
    EXPECT_TRUE(audio.has_value()) << error;
    return audio.value_or(std::vector<float>{});
}

}  // namespace nelvo::testing
