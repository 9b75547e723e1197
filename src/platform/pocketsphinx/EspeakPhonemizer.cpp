#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "platform/pocketsphinx/Phonemizer.h"

namespace nelvo {
namespace {

// espeak-ng keeps its voice, its dictionary and its translation buffers in globals, and nothing
// in it is safe to call from two threads at once: every call goes through this lock.
std::mutex& espeakLock() {
    static std::mutex lock;
    return lock;
}

class EspeakPhonemizer final : public Phonemizer {
  public:
    std::vector<std::string> phonemes(const std::string& text) override {
        std::vector<std::string> out;
        std::lock_guard lock(espeakLock());
        // IPA with '|' after each phoneme and a space between words; one clause per call.
        const int mode = espeakPHONEMES_IPA | ('|' << 8);
        const void* rest = text.c_str();
        while (rest) {
            const char* said = espeak_TextToPhonemes(&rest, espeakCHARS_UTF8, mode);
            std::string phoneme;
            for (const char* c = said; c && *c; ++c) {
                if (*c != '|' && *c != ' ') {
                    phoneme += *c;
                } else if (!phoneme.empty()) {
                    out.push_back(std::move(phoneme));
                    phoneme.clear();
                }
            }
            if (!phoneme.empty()) out.push_back(std::move(phoneme));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<Phonemizer> makeEspeakPhonemizer() {
    std::lock_guard lock(espeakLock());
    // Once per process; without the flag a missing data folder would end the process.
    static const bool loaded =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) > 0 &&
        espeak_SetVoiceByName("en-us") == EE_OK;
    if (!loaded) return nullptr;
    return std::make_unique<EspeakPhonemizer>();
}

}  // namespace nelvo
