#pragma once

#include <memory>
#include <string>
#include <vector>

namespace nelvo {

/// How English text is said: its phonemes in the International Phonetic Alphabet.
class Phonemizer {
  public:
    virtual ~Phonemizer() = default;
    /// The phonemes of `text`, one string each ("n", "ˈɛ", "l", "v", "oʊ" for "Nelvo"), with any
    /// stress mark on the phoneme it precedes; empty when nothing in it can be said.
    virtual std::vector<std::string> phonemes(const std::string& text) = 0;
};

/// espeak-ng's American English voice. Every instance shares the library's one state, which a
/// lock guards; none when its data cannot be loaded.
std::unique_ptr<Phonemizer> makeEspeakPhonemizer();

/// The CMU phones (the ARPAbet of the CMU dictionary, without stress digits) of IPA phonemes as a
/// `Phonemizer` gives them, space-separated: {"n", "ˈɛ", "l", "v", "oʊ"} is "N EH L V OW". What no
/// English phone stands for (a diacritic, a click) is left out; empty when nothing is left.
std::string cmuPhones(const std::vector<std::string>& ipa);

}  // namespace nelvo
