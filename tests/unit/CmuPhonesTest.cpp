#include <gtest/gtest.h>

#include "platform/pocketsphinx/Phonemizer.h"

namespace nelvo {
namespace {

TEST(CmuPhones, SpellsEspeakPhonemesAsTheDictionaryWould) {
    struct Case {
        const char* word;
        std::vector<std::string> ipa;  // as espeak-ng's en-us voice gives it
        const char* cmu;
    };
    const Case cases[] = {
        // stress marks go; a diphthong is one phone
        {"Nelvo", {"n", "ˈɛ", "l", "v", "oʊ"}, "N EH L V OW"},
        // an r-coloured triphthong is its vowel and ER, not the diphthong and nothing
        {"fire", {"f", "ˈaɪɚ"}, "F AY ER"},
        // the glottal stop is a T; a syllabic n (a combining mark) is a schwa and N
        {"button", {"b", "ˈʌ", "ʔ", "n̩"}, "B AH T AH N"},
        // the flap is a T; a vowel with its R joined is spelled out
        {"water", {"w", "ˈɔː", "ɾ", "ɚ"}, "W AO T ER"},
        {"aardvark", {"ˈɑːɹ", "d", "v", "ɑːɹ", "k"}, "AA R D V AA R K"},
        // an R after ER is the ER's own
        {"berkery", {"b", "ˈɜː", "k", "ɚ", "ɹ", "i"}, "B ER K ER IY"},
        // "tʃ" given as one phoneme is CH, "t" then "ʃ" stay two
        {"chitshat", {"tʃ", "ˈɪ", "t", "ʃ", "æ", "t"}, "CH IH T SH AE T"},
        // a consonant twice in a row is said once; two vowels stay two syllables
        {"bookkeeper", {"b", "ˈʊ", "k", "k", "iː", "p", "ɚ"}, "B UH K IY P ER"},
        {"atheistic", {"ˌeɪ", "θ", "ɪ", "ˈɪ", "s", "t", "ɪ", "k"}, "EY TH IH IH S T IH K"},
        // a doubled length mark and a palatal mark are dropped, not the phoneme they follow
        {"wii", {"w", "ˈiːː"}, "W IY"},
        {"jalapeno", {"h", "ˌɑː", "l", "ə", "p", "ˈeɪ", "nʲ", "oʊ"}, "HH AA L AH P EY N OW"},
        // nothing English in it: nothing
        {"click", {"ʘ", "ˈ"}, ""},
        {"", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cmuPhones(c.ipa), c.cmu) << c.word;
}

}  // namespace
}  // namespace nelvo
