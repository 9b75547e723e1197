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
//                                  [--draft N]   (draft tokens per step; 0 for none; default the
//                                  app's)
//                                  [--threads N] (0: chosen from the idle cores, as in the app)
//                                  [--steps]     (instead: what a decode of n tokens costs)
//                                  [--commas]    (answers the punctuation pass leaves alone)
//                                  [--prefilled-only]

#include <llama.h>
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
using Counters = LlamaLanguageModel::Counters;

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
// With `commas`, the answer has a comma after its sentences' seventh words, so that no run of it
// is long enough for the punctuation pass.
std::pair<std::string, std::string> transcript(int words, bool commas) {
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
            if (commas && std::count(clean.begin(), clean.end(), ' ') == 6) clean += ",";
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

// What one decode of n tokens with logits at every one costs after a 300-token context, as a
// step that checks a draft of n - 1 tokens does, next to n single steps.
void profileSteps(const std::filesystem::path& file, int runs, int threads) {
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(file.c_str(), modelParams);
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = 1024;
    contextParams.n_batch = 1024;
    contextParams.no_perf = true;
    llama_context* context = llama_init_from_model(model, contextParams);
    const int n = threads > 0 ? threads : 2;
    llama_set_n_threads(context, n, n);
    const llama_vocab* vocab = llama_model_get_vocab(model);
    std::vector<llama_token> prompt(300, llama_vocab_bos(vocab));
    llama_decode(context, llama_batch_get_one(prompt.data(), static_cast<int32_t>(prompt.size())));
    std::printf("steps: %d threads, after %zu tokens; one decode of n tokens, logits at each\n", n,
                prompt.size());
    double single = 0;
    for (int count : {1, 2, 3, 5, 8, 12, 16, 24, 32}) {
        std::vector<double> times;
        for (int r = 0; r < std::max(runs, 5); ++r) {
            llama_batch batch = llama_batch_init(count, 0, 1);
            for (int i = 0; i < count; ++i) {
                batch.token[i] = llama_vocab_bos(vocab);
                batch.pos[i] = static_cast<llama_pos>(prompt.size()) + i;
                batch.n_seq_id[i] = 1;
                batch.seq_id[i][0] = 0;
                batch.logits[i] = 1;
            }
            batch.n_tokens = count;
            auto start = Clock::now();
            llama_decode(context, batch);
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            llama_batch_free(batch);
            llama_memory_seq_rm(llama_get_memory(context), 0, static_cast<llama_pos>(prompt.size()),
                                -1);
        }
        const Spread step = spread(times);
        if (count == 1) single = step.median;
        std::printf("steps: %2d tokens %6.1f ms (%.1f–%.1f), %.2f single steps, %.1f ms a token\n",
                    count, step.median * 1e3, step.low * 1e3, step.high * 1e3, step.median / single,
                    step.median * 1e3 / count);
    }
    llama_free(context);
    llama_model_free(model);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path vocab;
    int runs = 5;
    std::string shapes = "0.5b,1.5b";
    bool grammar = false;
    int draft = LlamaLanguageModel::Options{}.draftTokens;
    int threads = 0;
    bool steps = false;
    bool commas = false;
    bool prefilledOnly = false;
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
        else if (!std::strcmp(argv[i], "--steps"))
            steps = true;
        else if (!std::strcmp(argv[i], "--commas"))
            commas = true;
        else if (!std::strcmp(argv[i], "--prefilled-only"))
            prefilledOnly = true;
    }
    if (vocab.empty() || runs < 1 || draft < 0 || threads < 0) {
        std::fprintf(stderr,
                     "usage: %s --vocab FILE [--runs N] [--shapes 0.5b,1.5b] [--grammar] "
                     "[--draft N] [--threads N] [--steps] [--commas] [--prefilled-only]\n",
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
        if (steps) {
            profileSteps(file, runs, threads);
            std::filesystem::remove(file);
            continue;
        }

        // Kept instructions, as the application runs; the same with the transcript but its last
        // ten words evaluated while the user still spoke (the last pause ten words before the
        // end); and the instructions evaluated for every request.
        enum class Mode { kept, prefilled, eachTime };
        for (Mode mode : {Mode::kept, Mode::prefilled, Mode::eachTime}) {
            if (prefilledOnly && mode != Mode::prefilled) continue;
            const bool keep = mode != Mode::eachTime;
            for (int words : {30, 120}) {
                auto [text, answer] = transcript(words, commas);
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
                const auto before = model->counters();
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
                const auto after = model->counters();
                const Spread polished = spread(times);
                const char* label = mode == Mode::kept        ? "instructions kept:"
                                    : mode == Mode::prefilled ? "kept, all but 10 prefilled:"
                                                              : "instructions each time:";
                // Per request: the decodes while answering, and the drafts the model agreed with.
                const auto perRun = [&](int Counters::*field) {
                    return double(after.*field - before.*field) / runs;
                };
                std::printf(
                    "%s %3d words, %-28s load %.2f s, polish median %.2f s (%.2f–%.2f), "
                    "%.0f steps, drafts %.0f/%.0f%s\n",
                    shapeName, words, label, load, polished.median, polished.low, polished.high,
                    perRun(&Counters::generationSteps), perRun(&Counters::draftTokensAccepted),
                    perRun(&Counters::draftTokensOffered),
                    result == answer ? "" : "  (answer not accepted)");
                std::fflush(stdout);
            }
        }
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
