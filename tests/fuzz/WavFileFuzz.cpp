// A WAV file as nelvo-transcribe reads it.

#include <cmath>

#include "fuzz/FuzzSupport.h"
#include "support/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nelvo;
    const auto file = fuzz::inputAsFile("speech.wav", data, size);

    std::string error;
    auto samples = WavFile::read(file, error);
    fuzz::expect(samples.has_value() == error.empty(), "a refused file says why, a read one not");
    return 0;
}
