// The clean-up through the real llama.cpp engine, on generated random-weight models. A grammar
// makes the model say an exact answer, so the stage's accept, reject, scrubbing and time-out paths
// are driven end to end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>

#include "engines/LlamaTestModel.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/MemoryPreferenceStore.h"
#include "platform/llama/LlamaLanguageModel.h"
#include "runtime/BlockingMainLoop.h"
#include "support/Settings.h"
#include "transcription/ModelStore.h"
#include "transcription/TextPolish.h"

namespace nelvo {
namespace {

using testing::CapturedLog;
using ::testing::Contains;
using ::testing::ElementsAre;
using Language = TextPolish::Language;

// A GBNF rule that matches exactly `text`.
std::string exactly(const std::string& text) {
    std::string rule = "root ::= \"";
    for (char c : text) {
        if (c == '"' || c == '\\') rule += '\\';
        if (c == '\n') {
            rule += "\\n";
            continue;
        }
        rule += c;
    }
    return rule + "\"";
}

class LlamaLanguageModelTest : public ::testing::Test {
  protected:
    static std::filesystem::path folder() {
        static auto dir = [] {
            auto d = std::filesystem::temp_directory_path() /
                     ("nelvo-llama-" + std::to_string(::getpid()));
            std::filesystem::create_directories(d);
            return d;
        }();
        return dir;
    }
    static std::filesystem::path testModel() {
        static auto file = [] {
            auto f = folder() / "test.gguf";
            nelvo::testing::writeLlamaTestModel(f);
            return f;
        }();
        return file;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder()); }

    // Answers by instruction text: the clean-up's and the punctuation pass's.
    std::string cleanupAnswer, punctuationAnswer;
    std::optional<LlamaModelFile> file = LlamaModelFile{testModel(), {}};

    std::shared_ptr<LlamaLanguageModel> makeModel() {
        LlamaLanguageModel::Options options;
        options.locate = [this] { return file; };
        options.threads = 1;  // two threads spin against the other tests ctest runs beside it
        options.contextLength = 8192;  // the test tokenizer spends a token on every letter
        options.grammar = [this](const std::string& instructions) {
            for (auto language : {Language::english, Language::spanish}) {
                if (instructions == TextPolish::punctuationInstructions(language)) {
                    return punctuationAnswer.empty() ? std::string() : exactly(punctuationAnswer);
                }
            }
            return cleanupAnswer.empty() ? std::string() : exactly(cleanupAnswer);
        };
        return std::make_shared<LlamaLanguageModel>(options);
    }

    BlockingMainLoop loop;
    Settings settings{std::make_shared<nelvo::testing::MemoryPreferenceStore>()};
    std::shared_ptr<LlamaLanguageModel> model = makeModel();
    std::shared_ptr<TextPolish> polish = std::make_shared<TextPolish>(
        loop, settings, model, std::make_shared<nelvo::testing::FakeLanguageIdentifier>(), nullptr);
    CapturedLog log;

    // The deadline is far from what the test model needs, so a loaded machine cannot reach it.
    std::string run(std::string text, double timeout = 30) {
        std::optional<std::string> result;
        auto body = [](TextPolish& p, std::optional<std::string>& out, std::string t,
                       double s) -> Task<> {
            out = co_await p.polish(std::move(t), "en-US", seconds(s));
        };
        auto handle = spawn(loop, body(*polish, result, std::move(text), timeout));
        loop.runUntil([&] { return handle.isDone(); });
        return result.value_or("<unfinished>");
    }
};

TEST_F(LlamaLanguageModelTest, InstructionsAreEvaluatedOnceAndEveryRequestStartsFromTheSavedState) {
    cleanupAnswer = "The meeting is at four pm tomorrow.";
    polish->prewarm();
    model->waitUntilIdle();
    auto warmed = model->counters();
    EXPECT_EQ(warmed.loads, 1);
    EXPECT_EQ(warmed.instructionEvaluations, 2);  // English and Spanish
    EXPECT_EQ(warmed.restores, 0);

    EXPECT_EQ(run("um the meeting is at four pm tomorrow"), "The meeting is at four pm tomorrow.");
    EXPECT_EQ(run("the meeting is uh at four pm tomorrow"), "The meeting is at four pm tomorrow.");
    model->waitUntilIdle();
    auto after = model->counters();
    EXPECT_EQ(after.loads, 1);
    EXPECT_EQ(after.instructionEvaluations, 2);
    EXPECT_EQ(after.restores, 2);
    EXPECT_EQ(after.answers, 2);
}

TEST_F(LlamaLanguageModelTest, AcceptedAnswerIsRepunctuatedByTheSecondPass) {
    cleanupAnswer =
        "so we met the whole team on monday and we agreed to ship the release on friday after "
        "lunch";
    punctuationAnswer =
        "So we met the whole team on monday, and we agreed to ship the release on friday after "
        "lunch.";
    EXPECT_EQ(run("um so we met the whole team on monday and we agreed to ship the release on "
                  "friday after lunch"),
              punctuationAnswer);
    EXPECT_THAT(log.texts(), Contains("polish: punctuation repaired"));
}

TEST_F(LlamaLanguageModelTest, AnswersThatAreNotACleanUpAreRejectedOrScrubbed) {
    struct Case {
        std::string transcript, answer, expected;
        std::string rejection;  // the guard's own line; empty when accepted
    };
    const std::vector<Case> cases{
        // Dropped content.
        {"please send the report to maria before the meeting on thursday",
         "Please send the report.",
         "Please send the report to maria before the meeting on thursday",
         "polish: rejected — dropped content (kept 36%, floor 72%)"},
        // Kept the mistake the speaker corrected.
        {"send the invoice to anna i mean maria by friday", "Send the invoice to anna by friday.",
         "Send the invoice to anna i mean maria by friday",
         "polish: rejected — dropped the correction and kept the mistake"},
        // A preface before the answer.
        {"the meeting is at four pm tomorrow",
         "Here is the corrected text: The meeting is at four pm tomorrow.",
         "The meeting is at four pm tomorrow.", ""},
        // The prompt's tags echoed around the answer.
        {"the meeting is at four pm tomorrow",
         "<transcript>\nThe meeting is at four pm tomorrow.\n</transcript>",
         "The meeting is at four pm tomorrow.", ""},
    };
    for (const auto& c : cases) {
        cleanupAnswer = c.answer;
        log.clear();
        EXPECT_EQ(run(c.transcript), c.expected) << c.answer;
        if (!c.rejection.empty()) {
            EXPECT_THAT(
                log.errors(),
                ElementsAre(c.rejection,
                            "polish: rejected — output is not a cleanup of the input; using raw",
                            "polish: rejected IN  «" + c.expected + "»",
                            "polish: rejected OUT «" + c.answer + "»"))
                << c.answer;
        } else {
            EXPECT_THAT(log.texts(), Contains(::testing::StartsWith("polish: "))) << c.answer;
            for (const auto& line : log.errors())
                EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("polish: rejected")));
        }
    }
}

TEST_F(LlamaLanguageModelTest, RequestThatLosesToItsTimeOutIsAbortedAndTheTranscriptReturned) {
    // A model a few times slower than the test one, and a transcript long enough that evaluating
    // it alone takes several times the 0.2 s time-out.
    nelvo::testing::LlamaShape slow{512, 8, 8, 2, 1408, 0, true, "", {}};
    auto slowFile = folder() / "slow.gguf";
    nelvo::testing::writeLlamaTestModel(slowFile, slow);
    file = LlamaModelFile{slowFile, {}};
    settings.setLocales({"en-US"});
    std::string transcript;
    while (transcript.size() < 1000) transcript += "we will ship the build on friday morning ";
    cleanupAnswer = transcript;
    polish->prewarm();
    model->waitUntilIdle();

    const std::string prepared =
        TextPolish::expandSpokenSymbols(TextPolish::stripFillers(transcript));
    EXPECT_EQ(run(transcript, 0.2), prepared);
    EXPECT_THAT(log.errors(), Contains("polish: timed out after 0.2 seconds — using transcript"));
    model->waitUntilIdle();
    EXPECT_EQ(model->counters().aborted, 1);
    EXPECT_EQ(model->counters().answers, 0);
    EXPECT_THAT(log.texts(), Contains("polish: generation stopped"));
}

TEST_F(LlamaLanguageModelTest, DraftsFromThePromptDoNotChangeTheGreedyAnswer) {
    // The grammar leaves the model a choice at every third letter, which its weights make; the
    // drafts copied from the prompt are right some of the time and wrong at others. The text must
    // be what one token per step gives.
    const std::string prompt = "abc abc abc abc abc abc abc abc abc abc abc abc abc abc abc abc";
    std::vector<std::string> answers;
    std::vector<int> accepted;
    for (int draft : {0, 4}) {
        LlamaLanguageModel::Options options;
        options.locate = [this] { return file; };
        options.threads = 1;
        options.draftTokens = draft;
        options.grammar = [](const std::string&) {
            return std::string("root ::= (\"ab\" [cd] \" \"){16}");
        };
        LlamaLanguageModel plain(options);
        auto session = plain.makeSession("Repeat the text.");
        auto answer = session->respond(prompt, GenerationOptions{true, 64}, {});
        ASSERT_TRUE(answer.has_value());
        answers.push_back(*answer);
        accepted.push_back(plain.counters().draftTokensAccepted);
    }
    EXPECT_EQ(answers[0].size(), 64u) << answers[0];
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(accepted[0], 0);
    EXPECT_GT(accepted[1], 0);
    EXPECT_LT(accepted[1], 63);
}

TEST_F(LlamaLanguageModelTest, DraftsFollowTheTranscriptAcrossTheSentencesTheAnswerCloses) {
    // The answer repeats the transcript with its sentences capitalised and closed. Past every
    // full stop the drafts pick the transcript up again, capitalised: only the marks themselves
    // and the answer's first and last tokens cost a step of their own.
    const std::string prompt = "the cat sat on the mat then the dog ran off to the park";
    const std::string answer = "The cat sat on the mat. Then the dog ran off to the park.";
    LlamaLanguageModel::Options options;
    options.locate = [this] { return file; };
    options.threads = 1;
    options.draftTokens = 4;
    options.forcedAnswer = [&](const std::string&) { return answer; };
    LlamaLanguageModel forced(options);
    auto session = forced.makeSession("Repeat the text.");
    // The test tokenizer opens a text with a space.
    EXPECT_EQ(session->respond(prompt, GenerationOptions{true, 128}, {}), " " + answer);
    const auto counters = forced.counters();
    // One token per letter, space and mark: each of the answer's 58 is either a draft the model
    // agreed with or the one a step gave. Steps of five tokens take 12; the opening space, the
    // first letter and the two full stops cost one more each.
    EXPECT_EQ(counters.draftTokensAccepted + counters.generationSteps, 58);
    EXPECT_LE(counters.generationSteps, 16);
}

TEST_F(LlamaLanguageModelTest, APrefillIsUsedAsFarAsThePromptAgreesAndLeavesTheAnswerAlone) {
    // The answer with the prompt evaluated in one go, then after a prefill of its first half, and
    // after a prefill whose end the final prompt changed (a word decoded again differently).
    const std::string prompt = "abc abc abc abc abc abc abc abc abc abc abc abc abc abc abc abc";
    struct Case {
        const char* what;
        std::string soFar;  // none prefilled when empty
    };
    const std::vector<Case> cases{
        {"no prefill", ""},
        {"the first half", prompt.substr(0, 31)},
        {"a changed end", prompt.substr(0, 24) + "abd abd"},
    };
    std::vector<std::string> answers;
    for (const auto& c : cases) {
        LlamaLanguageModel::Options options;
        options.locate = [this] { return file; };
        options.threads = 1;
        options.grammar = [](const std::string&) {
            return std::string("root ::= (\"ab\" [cd] \" \"){8}");
        };
        LlamaLanguageModel engine(options);
        auto session = engine.makeSession("Repeat the text.");
        session->prewarm();
        if (!c.soFar.empty()) session->prefill(c.soFar);
        engine.waitUntilIdle();
        const auto prefilled = engine.counters().prefilledTokens;
        auto answer = session->respond(prompt, GenerationOptions{true, 32}, {});
        ASSERT_TRUE(answer.has_value()) << c.what;
        answers.push_back(*answer);
        const auto counters = engine.counters();
        if (c.soFar.empty()) {
            EXPECT_EQ(counters.prefilledTokens, 0) << c.what;
            continue;
        }
        EXPECT_GT(prefilled, 8) << c.what;
        if (c.soFar == cases[1].soFar) {
            EXPECT_EQ(counters.prefillTokensUsed, prefilled) << c.what;  // every one of them
        } else {
            EXPECT_GT(counters.prefillTokensUsed, 0) << c.what;
            EXPECT_LT(counters.prefillTokensUsed, prefilled) << c.what;
        }
    }
    // Checked access: GCC 14 cannot see that the loop filled the list, and warns of a null
    // dereference (-Werror=null-dereference) on its first element.
    ASSERT_EQ(answers.size(), cases.size());
    EXPECT_EQ(answers.at(0).size(), 32u) << answers.at(0);
    EXPECT_EQ(answers.at(1), answers.at(0));
    EXPECT_EQ(answers.at(2), answers.at(0));
}

TEST_F(LlamaLanguageModelTest, UnusableModelGivesItsReasonAndThePreparedText) {
    auto garbage = folder() / "garbage.gguf";
    {
        std::ofstream out(garbage, std::ios::binary);
        out << "this is not a model at all";
    }
    auto truncated = folder() / "truncated.gguf";
    {
        std::ifstream in(testModel(), std::ios::binary);
        std::string bytes(std::filesystem::file_size(testModel()) / 2, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream out(truncated, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    struct Case {
        std::optional<LlamaModelFile> file;
        std::string reason;
    };
    const std::vector<Case> cases{
        {std::nullopt, "no model installed"},
        {LlamaModelFile{folder() / "absent.gguf", {}}, "no model installed"},
        {LlamaModelFile{garbage, {}}, "the file is not a GGUF model"},
        {LlamaModelFile{truncated, {}}, "the file does not load as a language model"},
        {LlamaModelFile{testModel(), std::string(64, '0')}, "the file failed its checksum"},
    };
    for (const auto& c : cases) {
        file = c.file;
        EXPECT_EQ(model->load(), c.reason);
        EXPECT_EQ(polish->unavailableReason(), "Model unavailable (" + c.reason + ").");
        polish->prewarm();
        model->waitUntilIdle();
        EXPECT_EQ(run("um the meeting is at four pm tomorrow"),
                  "The meeting is at four pm tomorrow");
    }
    EXPECT_EQ(model->counters().loads, 0);

    // The right checksum loads.
    file = LlamaModelFile{testModel(), *ModelStore::digest(testModel(), "SHA256")};
    EXPECT_EQ(model->load(), std::nullopt);
    EXPECT_EQ(polish->unavailableReason(), std::nullopt);
}

TEST_F(LlamaLanguageModelTest, LocalesFollowTheModelsDeclaredLanguages) {
    auto englishOnly = folder() / "english.gguf";
    nelvo::testing::LlamaShape shape;
    shape.languages = "en";
    nelvo::testing::writeLlamaTestModel(englishOnly, shape);
    EXPECT_TRUE(model->supportsLocale("en-US"));  // declares nothing: both
    EXPECT_TRUE(model->supportsLocale("es-US"));
    file = LlamaModelFile{englishOnly, {}};
    EXPECT_TRUE(model->supportsLocale("en-US"));
    EXPECT_FALSE(model->supportsLocale("es-US"));
    cleanupAnswer = "Nos vemos el viernes a las cuatro.";
    std::optional<std::string> result;
    auto body = [](TextPolish& p, std::optional<std::string>& out) -> Task<> {
        out = co_await p.polish("nos vemos el viernes a las cuatro", "es-US", seconds(30));
    };
    auto handle = spawn(loop, body(*polish, result));
    loop.runUntil([&] { return handle.isDone(); });
    EXPECT_EQ(result, "Nos vemos el viernes a las cuatro");
    EXPECT_THAT(log.texts(),
                Contains("polish: model does not support es-US — returning transcript"));
}

}  // namespace
}  // namespace nelvo
