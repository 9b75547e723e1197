// Clean-up speed through the real llama.cpp engine, on random-weight models of the shapes of real
// 0.5B and 1.5B instruct models (q4_0) with a real tokenizer and chat template (llama.cpp's
// vocabulary-only Qwen2 file, `scripts/engines --vocab`). The model is made to answer with the
// tidied transcript token by token, so the answer has its real length; --grammar forces it with a
// grammar instead, which adds the grammar's check of all 151,936 tokens at every step. Prints the
// median time of `polish` for a 30-word and a 120-word transcript, with the instructions' evaluated
// state kept between sessions (as the application runs), kept and with all but the transcript's
// last ten words evaluated ahead (as while the user speaks), and without it.
//
//   build/bench/nelvo_polish_bench --vocab FILE [--runs N] [--shapes 0.5b,1.5b] [--grammar]
//                                  [--draft N]   (draft tokens per step; 0 for none)
//                                  [--threads N] (0: chosen from the idle cores, as in the app)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Spread.h"
#include "engines/LlamaTestModel.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/MemoryPreferenceStore.h"
#include "platform/llama/LlamaLanguageModel.h"
#include "runtime/BlockingMainLoop.h"
#include "support/Log.h"
#include "support/Settings.h"
#include "transcription/TextPolish.h"

namespace {

using namespace nelvo;
using bench::Spread;
using bench::spread;
using Clock = std::chrono::steady_clock;

const char* kSentences[] = {
    "so um the first thing we need to do is finish the quarterly report before friday",
    "then we should talk to the design team about the new onboarding screens",
    "after that i want to review the budget with maria and check the numbers twice",
    "we also need to book the meeting room for tuesday afternoon at three",
    "and please remind me to call the supplier about the late delivery",
    "finally let us plan the release notes and send them to everyone on the list",
};

// The first `words` words of the sentences, repeated as needed, and the answer a good model
// would give: fillers gone, sentences capitalised and closed.
std::pair<std::string, std::string> transcript(int words) {
    std::string text, answer;
    int count = 0;
    for (int i = 0; count < words; ++i) {
        std::string sentence = kSentences[i % 6];
        std::string clean;
        std::size_t start = 0;
        std::string said;
        while (start < sentence.size() && count < words) {
            auto end = sentence.find(' ', start);
            if (end == std::string::npos) end = sentence.size();
            std::string word = sentence.substr(start, end - start);
            start = end + 1;
            ++count;
            said += (said.empty() ? "" : " ") + word;
            if (word == "um") continue;
            clean += (clean.empty() ? "" : " ") + (word == "i" ? std::string("I") : word);
        }
        clean[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(clean[0])));
        text += (text.empty() ? "" : " ") + said;
        answer += (answer.empty() ? "" : " ") + clean + ".";
    }
    return {text, answer};
}

std::string exactly(const std::string& text) {
    return "root ::= \"" + text + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path vocab;
    int runs = 5;
    std::string shapes = "0.5b,1.5b";
    bool grammar = false;
    int draft = 4;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--vocab") && i + 1 < argc)
            vocab = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--shapes") && i + 1 < argc)
            shapes = argv[++i];
        else if (!std::strcmp(argv[i], "--grammar"))
            grammar = true;
        else if (!std::strcmp(argv[i], "--draft") && i + 1 < argc)
            draft = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
    }
    if (vocab.empty() || runs < 1 || draft < 0 || threads < 0) {
        std::fprintf(stderr,
                     "usage: %s --vocab FILE [--runs N] [--shapes 0.5b,1.5b] [--grammar] "
                     "[--draft N] [--threads N]\n",
                     argv[0]);
        return 2;
    }
    Log::setSinks({});
    auto folder = std::filesystem::temp_directory_path() /
                  ("nelvo-polish-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::printf("polish: median of %d runs, 2 cores, random weights, q4_0, %d draft tokens, %s\n",
                runs, draft,
                threads > 0 ? (std::to_string(threads) + " threads").c_str()
                            : "threads chosen from the idle cores");

    for (const char* shapeName : {"0.5b", "1.5b"}) {
        if (shapes.find(shapeName) == std::string::npos) continue;
        auto shape = std::string(shapeName) == "0.5b" ? testing::llamaShapeHalfB()
                                                      : testing::llamaShapeOneAndHalfB();
        shape.tokenizer = vocab;
        auto file = folder / (std::string(shapeName) + ".gguf");
        auto written = Clock::now();
        testing::writeLlamaTestModel(file, shape);
        std::printf("%s: model written in %.1f s (%.0f MB)\n", shapeName,
                    std::chrono::duration<double>(Clock::now() - written).count(),
                    static_cast<double>(std::filesystem::file_size(file)) / 1e6);

        // Kept instructions, as the application runs; the same with the transcript but its last
        // ten words evaluated while the user still spoke (the last pause ten words before the
        // end); and the instructions evaluated for every request.
        enum class Mode { kept, prefilled, eachTime };
        for (Mode mode : {Mode::kept, Mode::prefilled, Mode::eachTime}) {
            const bool keep = mode != Mode::eachTime;
            for (int words : {30, 120}) {
                auto [text, answer] = transcript(words);
                LlamaLanguageModel::Options options;
                options.locate = [file] { return LlamaModelFile{file, {}}; };
                options.keepInstructionState = keep;
                options.draftTokens = draft;
                options.threads = threads;
                if (grammar) {
                    options.grammar = [answer = answer](const std::string&) {
                        return exactly(answer);
                    };
                } else {
                    options.forcedAnswer = [answer = answer](const std::string&) { return answer; };
                }
                auto model = std::make_shared<LlamaLanguageModel>(options);
                BlockingMainLoop loop;
                Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
                settings.setLocales({"en-US"});
                TextPolish polish(loop, settings, model,
                                  std::make_shared<testing::FakeLanguageIdentifier>(), nullptr);
                auto loading = Clock::now();
                model->load();
                double load = std::chrono::duration<double>(Clock::now() - loading).count();
                polish.prewarm();
                model->waitUntilIdle();

                std::vector<double> times;
                std::string result;
                const std::string settled = [&text = text] {
                    std::string out = text;
                    for (int cut = 0; cut < 10 && out.rfind(' ') != std::string::npos; ++cut)
                        out.resize(out.rfind(' '));
                    return out;
                }();
                for (int r = 0; r < runs; ++r) {
                    if (mode == Mode::prefilled) {
                        polish.prefill(settled, "en-US");
                        model->waitUntilIdle();
                    }
                    std::optional<std::string> out;
                    auto body = [](TextPolish& p, std::optional<std::string>& o,
                                   std::string t) -> Task<> {
                        o = co_await p.polish(std::move(t), "en-US", seconds(600));
                    };
                    auto start = Clock::now();
                    auto handle = spawn(loop, body(polish, out, text));
                    loop.runUntil([&] { return handle.isDone(); });
                    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                    result = out.value_or("");
                    model->waitUntilIdle();  // the replacement session's pre-warm
                }
                const Spread polished = spread(times);
                const char* label = mode == Mode::kept        ? "instructions kept:"
                                    : mode == Mode::prefilled ? "kept, all but 10 prefilled:"
                                                              : "instructions each time:";
                std::printf("%s %3d words, %-28s load %.2f s, polish median %.2f s (%.2f–%.2f)%s\n",
                            shapeName, words, label, load, polished.median, polished.low,
                            polished.high, result == answer ? "" : "  (answer not accepted)");
                std::fflush(stdout);
            }
        }
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
