// Speech recognition speed and accuracy:
// - whisper.cpp on random-weight models of the real tiny/base/small shapes, made to give as many
//   tokens as a real model gives for the words said (so the speed is the real one): LibriVox
//   sentences with pauses between them, played in real time, and the time from the end of the
//   audio to the last final result, with the parts between pauses decoded while the key is held
//   and with everything decoded after the release; in one locale or in several at once;
// - PocketSphinx: word error rate on every speech set we have — Debian's LibriVox clips and its
//   "cards" set (pocketsphinx-testdata), sentences espeak-ng says in four voices, and sentences
//   with words the dictionary lacks, without and with them as vocabulary — and the LibriVox
//   clips' real-time factor and time from the last buffer to the final result.
// Medians of several runs, with the least and greatest.
//
//   build/bench/nelvo_asr_bench [--runs N] [--models tiny,base,small,base-q8_0,base-q5_0…]
//   [--small]
//                               [--lengths 5,10,20] [--locales en-US,es-US] [--modes held,batch]
//                               [--threads N] [--apart] [--no-provisional] [--trace]
//                               [--whisper-only | --sphinx-only]
//                               [--set -lw 8]...
//
// --threads: whisper's threads (by default chosen for each part from the free cores, as the
// application does). --apart measures too the locales' transcribers made one by one, each with
// its own encoder passes, against the shared analysis. --no-provisional leaves out the provisional
// decodes of the first locale (every 2 s of a part while the key is held). --trace writes whisper's
// time for each step of each part to stderr.
//
// --set replaces or adds a PocketSphinx decoder setting, to measure it against the sets.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Spread.h"
#include "engines/Speak.h"
#include "engines/WhisperTestModel.h"
#include "engines/WordErrorRate.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "support/AudioStream.h"
#include "support/Log.h"
#include "support/Text.h"
#include "support/WavFile.h"

namespace {

using namespace nelvo;
using bench::Spread;
using bench::spread;
using Clock = std::chrono::steady_clock;
const std::filesystem::path kTestData = "/usr/share/pocketsphinx/test/data";
const std::filesystem::path kLibrivox = kTestData / "librivox";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A recording or a synthesised sentence, and the words said in it.
struct Clip {
    std::string reference;
    std::vector<float> audio;
};

struct Dictation {
    struct Sentence {
        std::size_t from, to;  // samples
        double tokens;
    };
    std::vector<float> audio;
    std::vector<Sentence> sentences;

    // Tokens for the samples [from, to): a sentence's share of its tokens as its share of the time.
    int tokens(std::size_t from, std::size_t to) const {
        double n = 0;
        for (const auto& s : sentences) {
            const auto a = std::max(from, s.from), b = std::min(to, s.to);
            if (b > a) n += s.tokens * double(b - a) / double(s.to - s.from);
        }
        return int(std::lround(n));
    }
};

// whisper's tokenizer gives about 1.3 tokens a word of this prose, punctuated and capitalised as
// a model writes it (GPT-2's byte-pair encoding: 86 tokens for the 67 words of the five clips).
constexpr double kTokensPerWord = 1.3;

Dictation withPauses(const std::vector<Clip>& clips, double length, double pause = 0.7) {
    Dictation d;
    const auto total = std::size_t(length * 16000);
    for (std::size_t i = 0; d.audio.size() < total; ++i) {
        const auto& clip = clips[i % clips.size()];
        const auto words = Text::splitOnWhitespace(clip.reference).size();
        d.sentences.push_back(
            {d.audio.size(), d.audio.size() + clip.audio.size(), double(words) * kTokensPerWord});
        d.audio.insert(d.audio.end(), clip.audio.begin(), clip.audio.end());
        d.audio.resize(d.audio.size() + std::size_t(pause * 16000), 0.f);
    }
    d.audio.resize(total);
    return d;
}

// Whether the first locale shows provisional text while the key is held, as in the application.
bool provisional = true;

// Plays the dictation in real time to the locales' transcribers, read on a thread of their own
// as the speech engine reads them; returns the time from the end of the audio to the last final
// result. Apart, each locale's transcriber is made on its own, with its own encoder passes.
double dictate(Recognizer& recognizer, const std::vector<std::string>& locales,
               const std::vector<float>& audio, bool apart = false) {
    std::vector<std::unique_ptr<LocaleTranscriber>> transcribers;
    if (apart) {
        for (const auto& locale : locales)
            transcribers.push_back(recognizer.makeTranscriber(locale, {}));
    } else {
        transcribers = recognizer.makeTranscribers(locales, {});
    }
    for (std::size_t i = 0; i < transcribers.size(); ++i) {
        transcribers[i]->reportsVolatile = i == 0 && provisional;
        transcribers[i]->onResult = [](const RecognizedText&) {};
    }
    auto stream = std::make_shared<AudioStream>();
    stream->onFinish([&] {
        for (auto& t : transcribers) t->audioEnded();
    });
    Clock::time_point ended;
    std::thread analysis([&] {
        while (auto buffer = stream->next()) {
            for (auto& t : transcribers) t->accept(*buffer);
        }
        for (auto& t : transcribers) t->finish();
    });
    const auto start = Clock::now();
    constexpr std::size_t kBuffer = 1600;  // 0.1 s, as the capture delivers it
    for (std::size_t i = 0; i < audio.size(); i += kBuffer) {
        const auto end = std::min(i + kBuffer, audio.size());
        std::this_thread::sleep_until(start + std::chrono::microseconds(end * 1000000 / 16000));
        stream->push(std::vector<float>(audio.begin() + long(i), audio.begin() + long(end)));
    }
    ended = Clock::now();
    stream->finish();
    analysis.join();
    const double tail = seconds(ended);
    stream->onFinish(nullptr);
    return tail;
}

// The clips of a pocketsphinx-testdata folder: "<s> words </s> (name)" lines, and name.wav.
std::vector<Clip> recorded(const std::filesystem::path& folder, const std::string& listing) {
    std::ifstream transcription(folder / listing);
    std::regex line(R"(<s> (.*?) *</s> \((.*)\))");
    std::vector<Clip> clips;
    for (std::string l; std::getline(transcription, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        std::string error;
        auto audio = WavFile::read(folder / (m[2].str() + ".wav"), error);
        if (audio) clips.push_back({m[1], std::move(*audio)});
    }
    return clips;
}

std::vector<Clip> spoken(const std::filesystem::path& dir,
                         const std::vector<std::string>& sentences, const std::string& voice) {
    std::vector<Clip> clips;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        std::string error;
        auto name = voice + "-" + std::to_string(std::hash<std::string>{}(sentences[i]));
        auto audio = testing::speak(dir, name, sentences[i], error, 140, voice);
        if (!audio) std::fprintf(stderr, "%s\n", error.c_str());
        if (audio) clips.push_back({sentences[i], std::move(*audio)});
    }
    return clips;
}

// Sentences of a dictation, in words the dictionary has.
const std::vector<std::string> kDictated{
    "please send the report to the team tomorrow morning",
    "we need to buy milk and bread on the way home",
    "the meeting has been moved to thursday afternoon",
    "can you call me back when you have a minute",
    "i will review the changes and reply by friday",
    "the weather should be warm and sunny this weekend",
    "remember to water the plants before you leave",
    "our flight lands at seven in the evening",
};

// Sentences with words the dictionary lacks, and those words as the vocabulary.
const std::vector<std::string> kWithTerms{
    "please open nelvo and start the dictation", "we moved the service to kubernetes last week",
    "please call zelensky tomorrow morning",     "the dashboard in grafana shows the errors",
    "zelensky spoke to the press this morning",  "nelvo types the text into the window",
};
const std::vector<std::string> kTerms{"Nelvo", "Kubernetes", "Grafana", "Zelensky"};

struct Measure {
    double wer;
    std::vector<double> rtf, tails;
};

Measure recognise(PocketSphinxRecognizer& sphinx, const std::vector<Clip>& clips,
                  const std::vector<std::string>& vocabulary = {}) {
    Measure out;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& clip : clips) {
        auto t = sphinx.makeTranscriber("en-US", vocabulary);
        std::string text;
        t->onResult = [&](const RecognizedText& r) {
            if (r.isFinal) text += r.text;
        };
        auto start = Clock::now();
        for (std::size_t i = 0; i < clip.audio.size(); i += 1600) {
            t->accept(std::vector<float>(
                clip.audio.begin() + long(i),
                clip.audio.begin() + long(std::min(i + 1600, clip.audio.size()))));
        }
        auto released = Clock::now();
        t->finish();
        out.tails.push_back(seconds(released));
        out.rtf.push_back(seconds(start) / (double(clip.audio.size()) / 16000));
        pairs.emplace_back(clip.reference, text);
        if (std::getenv("NELVO_BENCH_TEXT"))
            std::printf("    %s\n    %s\n", clip.reference.c_str(), text.c_str());
    }
    out.wer = testing::wordErrorRate(pairs);
    return out;
}

// The machine's load average over the last minute: what else ran beside the measurement.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// A comma-separated list.
std::vector<std::string> listed(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bool sphinxOnly = false, whisperOnly = false, trace = false, apart = false;
    int runs = 3, threads = 0;
    std::vector<std::string> models{"tiny", "base"}, lengths{"5", "10", "20"}, locales{"en-US"},
        modes{"held", "batch"};
    std::map<std::string, std::string> settings;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--small")) models.push_back("small");
        if (!std::strcmp(argv[i], "--sphinx-only")) sphinxOnly = true;
        if (!std::strcmp(argv[i], "--whisper-only")) whisperOnly = true;
        if (!std::strcmp(argv[i], "--trace")) trace = true;
        if (!std::strcmp(argv[i], "--apart")) apart = true;
        if (!std::strcmp(argv[i], "--no-provisional")) provisional = false;
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::max(0, std::atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--models") && i + 1 < argc) models = listed(argv[++i]);
        if (!std::strcmp(argv[i], "--lengths") && i + 1 < argc) lengths = listed(argv[++i]);
        if (!std::strcmp(argv[i], "--locales") && i + 1 < argc) locales = listed(argv[++i]);
        if (!std::strcmp(argv[i], "--modes") && i + 1 < argc) modes = listed(argv[++i]);
        if (!std::strcmp(argv[i], "--set") && i + 2 < argc) {
            settings[argv[i + 1]] = argv[i + 2];
            i += 2;
        }
    }
    if (trace) {
        Log::setSinks({Log::stderrSink()});
        Log::setDebug(true);
    } else {
        Log::setSinks({});
    }
    WhisperRecognizer::routeLogs();
    auto dir = std::filesystem::temp_directory_path() / "nelvo-asr-bench";
    std::filesystem::create_directories(dir);
    const auto librivox = recorded(kLibrivox, "transcription");
    if (librivox.empty()) {
        std::printf("the LibriVox clips of pocketsphinx-testdata are not installed\n");
        return 1;
    }

    // whisper.cpp's published shapes, in half floats or quantised (as its -q8_0 and -q5_0 files).
    using Weights = testing::WhisperShape::Weights;
    std::map<std::string, testing::WhisperShape> shapes;
    for (const auto& [name, shape] :
         std::map<std::string, testing::WhisperShape>{{"tiny", {384, 6, 4, true}},
                                                      {"base", {512, 8, 6, true}},
                                                      {"small", {768, 12, 12, true}}}) {
        shapes[name] = shape;
        shapes[name + "-q8_0"] = {shape.state, shape.heads, shape.layers, true, Weights::q8_0};
        shapes[name + "-q5_0"] = {shape.state, shape.heads, shape.layers, true, Weights::q5_0};
    }
    if (!sphinxOnly) {
        std::string joined;
        for (const auto& l : locales) joined += (joined.empty() ? "" : " + ") + l;
        std::printf(
            "whisper.cpp, random weights of the real shapes made to give the real number of "
            "tokens, %s, %s;\nLibriVox sentences with 0.7 s pauses played in real time; "
            "time from the end of the audio to the last final result, median (least–greatest) of "
            "%d runs\n",
            threads > 0 ? (std::to_string(threads) + " threads").c_str()
                        : "threads chosen from the free cores",
            joined.c_str(), runs);
        std::printf(
            "  (held: the parts decoded at pauses while the key is held; after release: "
            "all of it decoded then)\n");
    }
    for (const auto& name : sphinxOnly ? std::vector<std::string>{} : models) {
        if (!shapes.count(name)) {
            std::printf("  %s: no such model shape\n", name.c_str());
            continue;
        }
        auto file = dir / ("ggml-" + name + "-random.bin");
        if (!std::filesystem::exists(file)) testing::writeWhisperTestModel(file, shapes.at(name));
        WhisperRecognizer held(file, threads), batch(file, threads);
        batch.setDecodeWhileHeld(false);
        const Dictation* playing = nullptr;
        for (auto* whisper : {&held, &batch}) {
            whisper->forceTokenCount(
                [&playing](std::size_t from, std::size_t to) { return playing->tokens(from, to); });
        }
        // The ways of dictating measured, run in turn so that each meets the same load.
        struct Way {
            WhisperRecognizer* whisper;
            bool apart;
        };
        std::vector<Way> ways;
        for (bool separately : {false, true}) {
            if (separately && !apart) continue;
            for (auto* whisper : {&held, &batch}) {
                const char* mode = whisper == &held ? "held" : "batch";
                if (std::find(modes.begin(), modes.end(), mode) != modes.end())
                    ways.push_back({whisper, separately});
            }
        }
        // The first dictation makes the decoding states.
        const auto warmUp = withPauses(librivox, 3);
        playing = &warmUp;
        for (auto* whisper : {&held, &batch}) dictate(*whisper, locales, warmUp.audio);
        for (const auto& length : lengths) {
            const auto dictation = withPauses(librivox, std::atof(length.c_str()));
            playing = &dictation;
            std::vector<std::vector<double>> tails(ways.size());
            for (int r = 0; r < runs; ++r) {
                for (std::size_t w = 0; w < ways.size(); ++w)
                    tails[w].push_back(
                        dictate(*ways[w].whisper, locales, dictation.audio, ways[w].apart));
            }
            std::string cells;
            for (std::size_t w = 0; w < ways.size(); ++w) {
                const auto t = spread(tails[w]);
                char cell[96];
                std::snprintf(cell, sizeof cell, "  %s%s %.3fs (%.3f–%.3f)",
                              ways[w].whisper == &held ? "held" : "after release",
                              ways[w].apart ? ", apart" : "", t.median, t.low, t.high);
                cells += cell;
            }
            std::printf("  %-6s %5.0fs%s   load %s\n", name.c_str(), std::atof(length.c_str()),
                        cells.c_str(), loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    if (whisperOnly) return 0;

    std::string given;
    for (const auto& [name, value] : settings) given += " " + name + " " + value;
    // A fresh decoder for each set, as a dictation right after the start would have: what one
    // utterance leaves behind (the cepstral mean) changes how the next is heard.
    auto fresh = [&](bool espeak = true) {
        return std::make_unique<PocketSphinxRecognizer>(
            "/usr/share/pocketsphinx/model/en-us",
            espeak ? makeEspeakPhonemizer() : std::unique_ptr<Phonemizer>(), settings);
    };
    if (!fresh()->isLoaded()) {
        std::printf("PocketSphinx: the Debian model is not installed (or a setting is wrong)\n");
        return 1;
    }
    std::printf("PocketSphinx en-US%s%s: word error rate per set\n", given.empty() ? "" : ",",
                given.c_str());
    const auto terms = spoken(dir, kWithTerms, "en-us+klatt");
    const std::vector<std::string> none;
    struct Set {
        std::string name;
        std::vector<Clip> clips;
        const std::vector<std::string>& vocabulary;
        bool espeak = true;  // else only words made of dictionary words are added
    };
    const std::vector<Set> sets{
        {"LibriVox (recorded)", librivox, none},
        {"cards (recorded)", recorded(kTestData / "cards", "cards.transcription"), none},
        {"espeak-ng en-us", spoken(dir, kDictated, "en-us"), none},
        {"espeak-ng en-us+f3", spoken(dir, kDictated, "en-us+f3"), none},
        {"espeak-ng en-us+klatt", spoken(dir, kDictated, "en-us+klatt"), none},
        {"espeak-ng en-gb", spoken(dir, kDictated, "en-gb"), none},
        {"terms, no vocabulary", terms, none},
        {"terms, vocabulary, no espeak", terms, kTerms, false},
        {"terms, as vocabulary", terms, kTerms},
        {"LibriVox, terms as vocab.", librivox, kTerms},
    };
    for (const auto& set : sets) {
        auto sphinx = fresh(set.espeak);
        std::printf("  %-28s %6.3f\n", set.name.c_str(),
                    recognise(*sphinx, set.clips, set.vocabulary).wer);
    }

    // Speed: the LibriVox clips, medians of the runs.
    std::vector<double> rtf, tails;
    auto sphinx = fresh();
    for (int r = 0; r < runs; ++r) {
        auto m = recognise(*sphinx, librivox);
        rtf.insert(rtf.end(), m.rtf.begin(), m.rtf.end());
        tails.insert(tails.end(), m.tails.begin(), m.tails.end());
    }
    std::printf(
        "  LibriVox: RTF median %.3f, finish() after the last buffer median %.3fs (%d runs)\n",
        median(rtf), median(tails), runs);
    return 0;
}
