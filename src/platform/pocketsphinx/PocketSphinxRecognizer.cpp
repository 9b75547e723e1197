#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "support/Text.h"
#include "transcription/PauseFinder.h"

namespace nelvo {

class PocketSphinxTranscriber final : public LocaleTranscriber {
  public:
    PocketSphinxTranscriber(PocketSphinxRecognizer& owner, std::map<std::string, std::string> terms)
        : owner_(owner), lock_(owner.mutex_), terms_(std::move(terms)) {
        ps_start_utt(owner_.decoder_);
    }
    ~PocketSphinxTranscriber() override {
        if (!ended_) ps_end_utt(owner_.decoder_);
    }

    void accept(const std::vector<float>& samples) override {
        // Each part ends at a pause, where its flat pass runs while the key is still held; after
        // the release only the last part is left to finish.
        std::size_t given = 0;
        pauses_.read(samples.data(), samples.size(),
                     [&](const PauseFinder::Pause& pause) -> std::optional<std::size_t> {
                         const std::size_t upTo = pause.end - read_;
                         feed(samples, given, upTo);
                         given = upTo;
                         ps_end_utt(owner_.decoder_);
                         reportPart();
                         ps_start_utt(owner_.decoder_);
                         return pause.end;
                     });
        feed(samples, given, samples.size());
        read_ += samples.size();
        if (reportsVolatile && read_ - lastVolatile_ >= 8000) {  // twice a second
            lastVolatile_ = read_;
            int32 score = 0;
            const char* hyp = ps_get_hyp(owner_.decoder_, &score);
            if (hyp && *hyp && onResult) onResult({separator() + restore(hyp), false, {}});
        }
    }

    void finish() override {
        ps_end_utt(owner_.decoder_);
        ended_ = true;
        reportPart();
    }

  private:
    void feed(const std::vector<float>& samples, std::size_t from, std::size_t to) {
        if (from >= to) return;
        std::vector<int16> pcm(to - from);
        for (std::size_t i = from; i < to; ++i) {
            float v = std::clamp(samples[i], -1.f, 1.f);
            pcm[i - from] = static_cast<int16>(std::lround(v * 32767.f));
        }
        ps_process_raw(owner_.decoder_, pcm.data(), pcm.size(), FALSE, FALSE);
    }

    // The words of the part just ended, as a final result that follows the earlier parts'.
    void reportPart() {
        RecognizedText result;
        result.isFinal = true;
        logmath_t* lmath = ps_get_logmath(owner_.decoder_);
        for (ps_seg_t* seg = ps_seg_iter(owner_.decoder_); seg; seg = ps_seg_next(seg)) {
            std::string word = ps_seg_word(seg);
            if (word.empty() || word[0] == '<' || word[0] == '[') continue;  // <s>, <sil>, [NOISE]
            if (auto paren = word.find('('); paren != std::string::npos) word.resize(paren);
            int32 ascr = 0, lscr = 0, lback = 0;
            double posterior = logmath_exp(lmath, ps_seg_prob(seg, &ascr, &lscr, &lback));
            if (!result.text.empty()) result.text += ' ';
            result.text += restore(word);
            result.confidences.push_back(std::clamp(posterior, 0.0, 1.0));
        }
        if (result.text.empty()) return;
        result.text = separator() + result.text;
        spoke_ = true;
        if (onResult) onResult(result);
    }

    std::string separator() const { return spoke_ ? " " : ""; }

    // Words added from the vocabulary come back in the term's own spelling.
    std::string restore(const std::string& text) const {
        std::string out;
        for (const auto& word : Text::splitOnWhitespace(text)) {
            auto it = terms_.find(word);
            if (!out.empty()) out += ' ';
            out += it != terms_.end() ? it->second : word;
        }
        return out;
    }

    PocketSphinxRecognizer& owner_;
    std::unique_lock<std::mutex> lock_;
    std::map<std::string, std::string> terms_;
    PauseFinder pauses_;
    std::size_t read_ = 0;  // samples of the dictation so far
    std::size_t lastVolatile_ = 0;
    bool spoke_ = false;  // an earlier part had words
    bool ended_ = false;
};

PocketSphinxRecognizer::PocketSphinxRecognizer(
    std::filesystem::path folder, std::unique_ptr<Phonemizer> phonemizer,
    const std::map<std::string, std::string>& decoderSettings)
    : phonemizer_(std::move(phonemizer)) {
    auto hmm = folder / "en-us";
    auto lm = folder / "en-us.lm.bin";
    auto dict = folder / "cmudict-en-us.dict";
    std::error_code ec;
    if (!std::filesystem::exists(hmm, ec) || !std::filesystem::exists(lm, ec) ||
        !std::filesystem::exists(dict, ec)) {
        return;
    }
    // The flat pass that refines the result after the release looks for each word's start within
    // 5 frames of where the tree pass put it (25 by default): on the 13 clips we measured
    // (LibriVox, the cards set, synthesised sentences) the words came out the same, and a 7.5 s
    // utterance is final in 0.34 s instead of 0.58 s after the last buffer. Without the flat pass
    // it would be 0.01 s, but synthesised speech lost words; with 10 frames, sentences with
    // vocabulary words lost some of them.
    // Its beam is a little wider than the default 1e-64: the LibriVox clips' word error rate goes
    // from 0.31 to 0.28, and no other set of nelvo_asr_bench's changes. A weaker language model
    // in the flat pass and the lattice, with wider flat beams (-fwdflatlw 6, -bestpathlw 7,
    // -fwdflatbeam 1e-80, -fwdflatwbeam 1e-60), takes LibriVox to 0.24, but three of the four
    // espeak-ng voices and the sentences with vocabulary words lose words.
    std::map<std::string, std::string> settings{
        {"-hmm", hmm.string()},  {"-lm", lm.string()},   {"-dict", dict.string()},
        {"-logfn", "/dev/null"}, {"-fwdflatsfwin", "5"}, {"-fwdflatbeam", "1e-70"}};
    for (const auto& [name, value] : decoderSettings) settings[name] = value;
    // The configuration keeps pointers into its arguments: they live as long as it does.
    for (const auto& [name, value] : settings) {
        arguments_.push_back(name);
        arguments_.push_back(value);
    }
    std::vector<char*> arguments;
    for (auto& argument : arguments_) arguments.push_back(argument.data());
    config_ = cmd_ln_parse_r(nullptr, ps_args(), int32(arguments.size()), arguments.data(), TRUE);
    if (config_) decoder_ = ps_init(config_);
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() {
    if (decoder_) ps_free(decoder_);
    if (config_) cmd_ln_free_r(config_);
}

std::optional<std::string> PocketSphinxRecognizer::supportedLocale(const std::string& identifier) {
    if (!decoder_) return std::nullopt;
    if (Text::lowercased(identifier).starts_with("en")) return std::string("en-US");
    return std::nullopt;
}

std::optional<AudioFormat> PocketSphinxRecognizer::bestAudioFormat(
    const std::vector<std::string>& locales) {
    if (!decoder_ || locales.empty()) return std::nullopt;
    return AudioFormat{16000, 1};
}

std::optional<std::string> PocketSphinxRecognizer::pronunciation(const std::string& word) {
    char* phones = ps_lookup_word(decoder_, word.c_str());
    if (!phones) return std::nullopt;
    std::string out = phones;
    ckd_free(phones);
    return out;
}

std::optional<std::string> PocketSphinxRecognizer::derivedPronunciation(
    const std::string& word, const std::string& written) {
    // Two dictionary words in a row keep the dictionary's own pronunciations. Each has three
    // letters at least: the dictionary's two-letter words are mostly letters spelled out ("pr" is
    // P IY AA R, and "wis" + "pr" is no way to say "Wispr").
    for (std::size_t cut = 3; cut + 3 <= word.size(); ++cut) {
        auto head = pronunciation(word.substr(0, cut));
        auto tail = head ? pronunciation(word.substr(cut)) : std::nullopt;
        if (head && tail) return *head + " " + *tail;
    }
    // As written, so that the phonemizer can tell an acronym ("AWS") from a word.
    if (!phonemizer_) return std::nullopt;
    auto phones = cmuPhones(phonemizer_->phonemes(written));
    if (phones.empty()) return std::nullopt;
    return phones;
}

std::map<std::string, std::string> PocketSphinxRecognizer::addTerms(
    const std::vector<std::string>& terms) {
    // The words new to the dictionary, with their pronunciations.
    std::vector<std::tuple<std::string, std::string, std::string>> added;
    for (const auto& term : terms) {
        const auto words = Text::splitOnWhitespace(term);
        for (const auto& written : words) {
            auto word = Text::lowercased(written);
            if (terms_.contains(word)) continue;
            if (pronunciation(word)) {
                // A known word: only a one-word term's spelling is restored ("GitHub").
                if (words.size() == 1 && word != written) terms_[word] = written;
                continue;
            }
            const bool listed = std::any_of(added.begin(), added.end(),
                                            [&](const auto& a) { return std::get<0>(a) == word; });
            if (listed) continue;
            if (auto phones = derivedPronunciation(word, written))
                added.emplace_back(word, *phones, written);
        }
    }
    // The search is rebuilt with the last word only, once for all of them: each rebuild makes the
    // whole search tree anew (tens of megabytes, and a good part of a second).
    for (std::size_t i = 0; i < added.size(); ++i) {
        const auto& [word, phones, written] = added[i];
        const bool last = i + 1 == added.size();
        if (ps_add_word(decoder_, word.c_str(), phones.c_str(), last ? TRUE : FALSE) >= 0)
            terms_[word] = written;
    }
    return terms_;
}

std::unique_ptr<LocaleTranscriber> PocketSphinxRecognizer::makeTranscriber(
    const std::string&, const std::vector<std::string>& vocabulary) {
    std::map<std::string, std::string> terms;
    {
        std::lock_guard lock(mutex_);
        terms = addTerms(vocabulary);
    }
    return std::make_unique<PocketSphinxTranscriber>(*this, std::move(terms));
}

}  // namespace nelvo
