#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/pocketsphinx/Phonemizer.h"

namespace nelvo {
namespace {

// espeak-ng's American English phonemes and the CMU phones the dictionary writes for them. The
// longest match wins, so "aɪɚ" (fire) is one entry and "aɪ" another; a phoneme espeak-ng joins
// with a vowel it colours ("ɑːɹ", "ɛɹ") is spelled out as the dictionary does, vowel and R.
constexpr std::pair<std::string_view, std::string_view> kPhones[] = {
    // r-coloured and syllabic phonemes, diphthongs, affricates
    {"aɪɚ", "AY ER"},
    {"aɪə", "AY AH"},
    {"aʊɚ", "AW ER"},
    {"aʊə", "AW AH"},
    {"ɑːɹ", "AA R"},
    {"ɔːɹ", "AO R"},
    {"oːɹ", "AO R"},
    {"ɛɹ", "EH R"},
    {"ʊɹ", "UH R"},
    {"ɪɹ", "IH R"},
    {"əl", "AH L"},
    {"iə", "IY AH"},
    {"n̩", "AH N"},
    {"l̩", "AH L"},
    {"m̩", "AH M"},
    {"oʊ", "OW"},
    {"eɪ", "EY"},
    {"aɪ", "AY"},
    {"aʊ", "AW"},
    {"ɔɪ", "OY"},
    {"tʃ", "CH"},
    {"dʒ", "JH"},
    // long vowels
    {"iː", "IY"},
    {"uː", "UW"},
    {"ɑː", "AA"},
    {"ɔː", "AO"},
    {"ɜː", "ER"},
    {"oː", "OW"},
    // short vowels
    {"a", "AE"},
    {"æ", "AE"},
    {"ɐ", "AH"},
    {"ɑ", "AA"},
    {"ɒ", "AA"},
    {"ɔ", "AO"},
    {"o", "OW"},
    {"ʌ", "AH"},
    {"ə", "AH"},
    {"ɚ", "ER"},
    {"ɜ", "ER"},
    {"ɛ", "EH"},
    {"e", "EH"},
    {"ɪ", "IH"},
    {"ᵻ", "IH"},
    {"ɨ", "IH"},
    {"i", "IY"},
    {"ʊ", "UH"},
    {"u", "UW"},
    {"y", "UW"},
    // consonants; the flap (butter) and the glottal stop (button) are the T the dictionary has
    {"b", "B"},
    {"d", "D"},
    {"ð", "DH"},
    {"f", "F"},
    {"ɡ", "G"},
    {"g", "G"},
    {"h", "HH"},
    {"j", "Y"},
    {"k", "K"},
    {"l", "L"},
    {"ɬ", "L"},
    {"m", "M"},
    {"n", "N"},
    {"ŋ", "NG"},
    {"p", "P"},
    {"r", "R"},
    {"ɹ", "R"},
    {"ɾ", "T"},
    {"s", "S"},
    {"ʃ", "SH"},
    {"t", "T"},
    {"θ", "TH"},
    {"v", "V"},
    {"w", "W"},
    {"ʍ", "W"},
    {"x", "K"},
    {"ç", "HH"},
    {"z", "Z"},
    {"ʒ", "ZH"},
    {"ʔ", "T"},
};

// Adds one phone, as the dictionary would write it after `out`: the same consonant twice in a row
// (the "kk" of "bookkeeper") is one, and the R after ER ("ɚ" "ɹ" of "very") is the ER.
void add(std::vector<std::string_view>& out, std::string_view phone) {
    const bool vowel = std::string_view("AEIOU").find(phone.front()) != std::string_view::npos;
    if (!out.empty() && ((out.back() == phone && !vowel) || (phone == "R" && out.back() == "ER")))
        return;
    out.push_back(phone);
}

}  // namespace

std::string cmuPhones(const std::vector<std::string>& ipa) {
    std::vector<std::string_view> phones;
    for (const std::string_view phoneme : ipa) {
        // Each phoneme on its own: "t" then "ʃ" stay T SH, where "tʃ" is CH.
        std::size_t at = 0;
        while (at < phoneme.size()) {
            std::string_view match, cmu;
            for (const auto& [from, to] : kPhones) {
                if (from.size() > match.size() && phoneme.substr(at).starts_with(from)) {
                    match = from;
                    cmu = to;
                }
            }
            if (match.empty()) {
                // Stress and length marks, diacritics, sounds English lacks: one code point.
                do ++at;
                while (at < phoneme.size() && (phoneme[at] & 0xC0) == 0x80);
                continue;
            }
            at += match.size();
            while (!cmu.empty()) {
                const std::size_t space = std::min(cmu.find(' '), cmu.size());
                add(phones, cmu.substr(0, space));
                cmu.remove_prefix(std::min(space + 1, cmu.size()));
            }
        }
    }
    std::string out;
    for (const auto phone : phones) {
        if (!out.empty()) out += ' ';
        out += phone;
    }
    return out;
}

}  // namespace nelvo
