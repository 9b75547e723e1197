// Speech recognition speed and accuracy:
// - whisper.cpp on random-weight models of the real tiny/base(/small) shapes (the speed is the
//   real one): real-time factor on 5 s and 20 s of speech, and the time from the end of the audio
//   to the final result with and without decoding finished segments while the key is held;
// - PocketSphinx: real-time factor and word error rate on Debian's LibriVox clips.
// Medians of several runs.
//
//   build/bench/nelvo_asr_bench [--small] [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engines/WhisperTestModel.h"
#include "engines/WordErrorRate.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "support/Log.h"
#include "support/WavFile.h"

namespace {

using namespace nelvo;
using Clock = std::chrono::steady_clock;
const std::filesystem::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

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

}  // namespace

int main(int argc, char** argv) {
    bool small = false;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--small")) small = true;
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    Log::setSinks({});
    WhisperRecognizer::routeLogs();
    auto dir = std::filesystem::temp_directory_path() / "nelvo-asr-bench";
    std::filesystem::create_directories(dir);
    auto five = speech(5), twenty = speech(20);

    std::printf("whisper.cpp, random weights of the real shapes, 2 threads, medians of %d runs\n",
                runs);
    std::printf("  %-6s %6s %10s %10s %16s %16s %8s\n", "model", "audio", "RTF", "RTF-batch",
                "tail (held)", "tail (batch)", "ratio");
    std::vector<std::pair<std::string, testing::WhisperShape>> shapes{{"tiny", {384, 6, 4, true}},
                                                                      {"base", {512, 8, 6, true}}};
    if (small) shapes.push_back({"small", {768, 12, 12, true}});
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

    PocketSphinxRecognizer sphinx;
    if (!sphinx.isLoaded()) {
        std::printf("PocketSphinx: the Debian model is not installed\n");
        return 1;
    }
    std::ifstream transcription(kLibrivox / "transcription");
    std::regex line(R"(<s> (.*) </s> \((.*)\))");
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<double> rtf, tails;
    for (std::string l; std::getline(transcription, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        std::string error;
        auto audio = WavFile::read(kLibrivox / (m[2].str() + ".wav"), error);
        if (!audio) continue;
        auto t = sphinx.makeTranscriber("en-US", {});
        std::string text;
        t->onResult = [&](const RecognizedText& r) {
            if (r.isFinal) text += r.text;
        };
        auto start = Clock::now();
        for (std::size_t i = 0; i < audio->size(); i += 1600) {
            t->accept(std::vector<float>(audio->begin() + long(i),
                                         audio->begin() + long(std::min(i + 1600, audio->size()))));
        }
        auto released = Clock::now();
        t->finish();
        tails.push_back(seconds(released));
        rtf.push_back(seconds(start) / (double(audio->size()) / 16000));
        pairs.emplace_back(m[1], text);
    }
    std::printf(
        "PocketSphinx en-US on %zu LibriVox clips: RTF median %.3f, finish() after the last "
        "buffer median %.3fs, word error rate %.3f\n",
        pairs.size(), median(rtf), median(tails), testing::wordErrorRate(pairs));
    return 0;
}
