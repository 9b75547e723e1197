#pragma once

#include <filesystem>

namespace nelvo::testing {

/// The dimensions of a whisper model; the defaults make a tiny random one for tests.
struct WhisperShape {
    int state = 64;  // n_audio_state = n_text_state
    int heads = 1;
    int layers = 1;
    bool multilingual = true;
    /// How the weight matrices are stored: half floats, as in whisper.cpp's published models, or
    /// quantised as in their q8_0 and q5_0 variants (the convolutions stay in half floats).
    enum class Weights { f16, q8_0, q5_0 };
    Weights weights = Weights::f16;
};

/// Writes a whisper model file with random weights in the loader's layout. Its text is nonsense;
/// loading, languages, threading, callbacks and cancellation behave as with a real model, and so
/// does the speed when the shape is a real one (tiny 384/6/4, base 512/8/6, small 768/12/12).
void writeWhisperTestModel(const std::filesystem::path& file, WhisperShape shape = {},
                           unsigned seed = 7);

}  // namespace nelvo::testing
