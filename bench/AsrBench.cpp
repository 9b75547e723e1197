// Speech recognition speed and accuracy:
// - whisper.cpp on random-weight models of the real tiny/base(/small) shapes (the speed is the
//   real one): real-time factor on 5 s and 20 s of speech, and the time from the end of the audio
//   to the final result with and without decoding finished segments while the key is held;
// - PocketSphinx: word error rate on every speech set we have — Debian's LibriVox clips and its
//   "cards" set (pocketsphinx-testdata), sentences espeak-ng says in four voices, and sentences
//   with words the dictionary lacks, without and with them as vocabulary — and the LibriVox
//   clips' real-time factor and time from the last buffer to the final result.
// Medians of several runs.
//
//   build/bench/nelvo_asr_bench [--small] [--runs N] [--sphinx-only] [--set -lw 8]...
//
// --set replaces or adds a PocketSphinx decoder setting, to measure it against the sets.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engines/Speak.h"
#include "engines/WhisperTestModel.h"
#include "engines/WordErrorRate.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "support/Log.h"
#include "support/WavFile.h"

namespace {

using namespace nelvo;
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

std::vector<float> speech(double length) {
    std::vector<float> out;
    for (const auto& entry : std::filesystem::directory_iterator(kLibrivox)) {
        if (entry.path().extension() != ".wav") continue;
        std::string error;
        auto clip = WavFile::read(entry.path(), error);
        if (clip) out.insert(out.end(), clip->begin(), clip->end());
    }
    while (!out.empty() && out.size() < std::size_t(length * 16000))
        out.insert(out.end(), out.begin(), out.end());
    out.resize(std::size_t(length * 16000));
    return out;
}

struct Timing {
    double total;  // feeding and finishing, as a batch
    double tail;   // finish() alone: what is left after the release
};

Timing run(Recognizer& recognizer, const std::vector<float>& audio) {
    auto t = recognizer.makeTranscriber("en-US", {});
    t->reportsVolatile = true;
    t->onResult = [](const RecognizedText&) {};
    auto start = Clock::now();
    for (std::size_t i = 0; i < audio.size(); i += 1600) {
        t->accept(std::vector<float>(audio.begin() + long(i),
                                     audio.begin() + long(std::min(i + 1600, audio.size()))));
    }
    auto release = Clock::now();
    t->finish();
    return {seconds(start), seconds(release)};
}

// A recording or a synthesised sentence, and the words said in it.
struct Clip {
    std::string reference;
    std::vector<float> audio;
};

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

}  // namespace

int main(int argc, char** argv) {
    bool small = false, sphinxOnly = false;
    int runs = 3;
    std::map<std::string, std::string> settings;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--small")) small = true;
        if (!std::strcmp(argv[i], "--sphinx-only")) sphinxOnly = true;
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--set") && i + 2 < argc) {
            settings[argv[i + 1]] = argv[i + 2];
            i += 2;
        }
    }
    Log::setSinks({});
    WhisperRecognizer::routeLogs();
    auto dir = std::filesystem::temp_directory_path() / "nelvo-asr-bench";
    std::filesystem::create_directories(dir);
    auto five = speech(5), twenty = speech(20);

    if (!sphinxOnly) {
        std::printf(
            "whisper.cpp, random weights of the real shapes, 2 threads, medians of %d runs\n",
            runs);
        std::printf("  %-6s %6s %10s %10s %16s %16s %8s\n", "model", "audio", "RTF", "RTF-batch",
                    "tail (held)", "tail (batch)", "ratio");
    }
    std::vector<std::pair<std::string, testing::WhisperShape>> shapes{{"tiny", {384, 6, 4, true}},
                                                                      {"base", {512, 8, 6, true}}};
    if (small) shapes.push_back({"small", {768, 12, 12, true}});
    if (sphinxOnly) shapes.clear();
    for (const auto& [name, shape] : shapes) {
        auto file = dir / ("ggml-" + name + "-random.bin");
        if (!std::filesystem::exists(file)) testing::writeWhisperTestModel(file, shape);
        WhisperRecognizer held(file, 2);
        WhisperRecognizer batch(file, 2);
        batch.setDecodeWhileHeld(false);
        for (const auto* audio : {&five, &twenty}) {
            std::vector<double> rtf, rtfBatch, tailHeld, tailBatch;
            double length = double(audio->size()) / 16000;
            for (int r = 0; r < runs; ++r) {
                auto a = run(held, *audio);
                auto b = run(batch, *audio);
                rtf.push_back(a.total / length);
                rtfBatch.push_back(b.total / length);
                tailHeld.push_back(a.tail);
                tailBatch.push_back(b.tail);
            }
            std::printf("  %-6s %5.0fs %10.3f %10.3f %14.3fs %14.3fs %7.2fx\n", name.c_str(),
                        length, median(rtf), median(rtfBatch), median(tailHeld), median(tailBatch),
                        median(tailBatch) / median(tailHeld));
        }
    }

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
    const auto librivox = recorded(kLibrivox, "transcription");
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
