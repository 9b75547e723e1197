#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <whisper.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/settings/LanguagesPane.h"
#include "engines/SynthesisedSpeech.h"
#include "engines/WhisperTestModel.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/FakeRecognizer.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/ModelServer.h"
#include "fakes/VirtualMainLoop.h"
#include "platform/cld2/Cld2LanguageIdentifier.h"
#include "platform/http/CurlDownloader.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "support/Cores.h"
#include "support/Settings.h"
#include "transcription/ModelDownloads.h"
#include "transcription/SpeechEngine.h"
#include "transcription/SpeechSetup.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Speech-like audio: bursts of a gliding tone separated by quiet, at 16 kHz.
std::vector<float> bursts(double seconds, double burst = 1.2, double gap = 0.6) {
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / 16000;
        double inCycle = std::fmod(t, burst + gap);
        if (inCycle < burst) out[i] = 0.3f * float(std::sin(2 * M_PI * (180 + 40 * inCycle) * t));
    }
    return out;
}

class WhisperTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new testing::TempDir();
        testing::writeWhisperTestModel(dir->path() / "test.bin");
        WhisperRecognizer::routeLogs();
    }
    static void TearDownTestSuite() { delete dir; }
    static testing::TempDir* dir;

    std::vector<RecognizedText> run(LocaleTranscriber& t, const std::vector<float>& audio) {
        std::vector<RecognizedText> results;
        t.onResult = [&](const RecognizedText& r) { results.push_back(r); };
        for (std::size_t i = 0; i < audio.size(); i += 1600) {
            t.accept(std::vector<float>(audio.begin() + long(i),
                                        audio.begin() + long(std::min(i + 1600, audio.size()))));
        }
        t.finish();
        return results;
    }
};
testing::TempDir* WhisperTest::dir = nullptr;

TEST_F(WhisperTest, LoadsAGeneratedModelAndSupportsEnglishAndSpanish) {
    WhisperRecognizer whisper(dir->path() / "test.bin", 2);
    ASSERT_TRUE(whisper.isLoaded()) << whisper.loadError().value_or("");
    EXPECT_EQ(whisper.supportedLocale("en-US"), "en-US");
    EXPECT_EQ(whisper.supportedLocale("es-MX"), "es-MX");
    EXPECT_EQ(whisper.supportedLocale("fr-FR"), std::nullopt);
    EXPECT_EQ(whisper.bestAudioFormat({"en-US", "es-US"}), (AudioFormat{16000, 1}));
}

TEST_F(WhisperTest, MissingOrDamagedModelLeavesNoLocales) {
    testing::CapturedLog log;
    WhisperRecognizer missing(dir->path() / "absent.bin");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_THAT(*missing.loadError(), HasSubstr("no model at "));
    testing::writeFile(dir->path() / "damaged.bin", "ggml? not really");
    WhisperRecognizer damaged(dir->path() / "damaged.bin");
    EXPECT_FALSE(damaged.isLoaded());
    EXPECT_EQ(damaged.supportedLocale("en-US"), std::nullopt);
    EXPECT_EQ(damaged.bestAudioFormat({"en-US"}), std::nullopt);
}

TEST_F(WhisperTest, DecodesFinishedSegmentsWhileAudioArrivesAndTheTailAtTheEnd) {
    WhisperRecognizer whisper(dir->path() / "test.bin", 2);
    auto transcriber = whisper.makeTranscriber("es-US", {"Kubeflow"});
    transcriber->reportsVolatile = true;
    auto results = run(*transcriber, bursts(7, 2.6, 0.6));
    int finals = 0, provisional = 0;
    for (const auto& r : results) {
        (r.isFinal ? finals : provisional)++;
        for (double c : r.confidences) {
            EXPECT_GE(c, 0.0);
            EXPECT_LE(c, 1.0);
        }
    }
    // Two pauses after enough sound cut two segments, the rest is the tail; each burst is long
    // enough for a provisional decode of the first locale.
    EXPECT_GE(finals, 2);
    EXPECT_GE(provisional, 1);
    EXPECT_TRUE(results.back().isFinal);
}

TEST_F(WhisperTest, OnceTheAudioHasEndedOnlyFinalResultsAreDecoded) {
    // Buffers still queued at the release give no provisional decodes; the parts and the tail do.
    WhisperRecognizer whisper(dir->path() / "test.bin", 2);
    auto transcriber = whisper.makeTranscriber("en-US", {});
    transcriber->reportsVolatile = true;
    transcriber->audioEnded();
    auto results = run(*transcriber, bursts(7, 2.6, 0.6));
    EXPECT_GE(results.size(), 2u);
    for (const auto& r : results) EXPECT_TRUE(r.isFinal) << r.text;
}

// Feeds every buffer of `audio` to each of a dictation's transcribers in turn, as the speech
// engine does, then finishes them; each one's results.
std::vector<std::vector<RecognizedText>> runTogether(
    std::vector<std::unique_ptr<LocaleTranscriber>>& transcribers,
    const std::vector<float>& audio) {
    std::vector<std::vector<RecognizedText>> results(transcribers.size());
    for (std::size_t i = 0; i < transcribers.size(); ++i) {
        transcribers[i]->onResult = [&results, i](const RecognizedText& r) {
            results[i].push_back(r);
        };
    }
    for (std::size_t s = 0; s < audio.size(); s += 1600) {
        const std::vector<float> buffer(audio.begin() + long(s),
                                        audio.begin() + long(std::min(s + 1600, audio.size())));
        for (auto& t : transcribers) t->accept(buffer);
    }
    for (auto& t : transcribers) t->finish();
    return results;
}

std::vector<std::string> textsOf(const std::vector<RecognizedText>& results) {
    std::vector<std::string> texts;
    for (const auto& r : results) texts.push_back(r.text);
    return texts;
}

TEST_F(WhisperTest, TheLocalesOfADictationDecodeEachPartFromOneEncoderPass) {
    WhisperRecognizer whisper(dir->path() / "test.bin", 2);
    const auto audio = bursts(7, 2.6, 0.6);
    auto both = whisper.makeTranscribers({"en-US", "es-US"}, {"Kubeflow"});
    ASSERT_EQ(both.size(), 2u);
    const auto together = runTogether(both, audio);
    // Two parts cut at pauses and the last one, in each locale, from one pass per part.
    ASSERT_EQ(together[0].size(), 3u);
    ASSERT_EQ(together[1].size(), 3u);
    for (const auto& locale : together) {
        for (const auto& r : locale) EXPECT_TRUE(r.isFinal);
    }
    EXPECT_EQ(whisper.encoderPasses(), 3);

    // Each locale's text is the one it gives alone, where every locale takes a pass per part.
    const int before = whisper.encoderPasses();
    const std::vector<std::string> locales{"en-US", "es-US"};
    for (std::size_t i = 0; i < locales.size(); ++i) {
        auto alone = whisper.makeTranscribers({locales[i]}, {"Kubeflow"});
        EXPECT_EQ(textsOf(runTogether(alone, audio)[0]), textsOf(together[i])) << locales[i];
    }
    EXPECT_EQ(whisper.encoderPasses() - before, 6);
}

TEST_F(WhisperTest, APartDecodesToWhatWhisperCppsOwnFullPassGives) {
    // One part (no pause in it), decoded at the end; whisper.cpp's full pass over the same audio
    // with the same settings, encoder and decoder together, must give the same text.
    const auto audio = bursts(3, 3, 0);
    WhisperRecognizer whisper(dir->path() / "test.bin", 2);
    for (const char* locale : {"en-US", "es-US"}) {
        SCOPED_TRACE(locale);
        auto transcriber = whisper.makeTranscriber(locale, {"Kubeflow"});
        const auto results = run(*transcriber, audio);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_FALSE(results[0].text.empty());

        auto* context = whisper_init_from_file_with_params((dir->path() / "test.bin").c_str(),
                                                           whisper_context_default_params());
        ASSERT_NE(context, nullptr);
        auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = 2;
        params.language = std::string(locale) == "en-US" ? "en" : "es";
        params.no_context = true;
        params.no_timestamps = true;
        params.print_progress = false;
        params.suppress_blank = true;
        params.suppress_nst = true;
        params.temperature_inc = 0;
        params.initial_prompt = "Kubeflow";
        params.max_tokens = WhisperRecognizer::tokenLimit(audio.size());
        params.audio_ctx = int(audio.size() * 50 / 16000) + 64;
        ASSERT_EQ(whisper_full(context, params, audio.data(), int(audio.size())), 0);
        std::string text;
        for (int s = 0; s < whisper_full_n_segments(context); ++s)
            text += whisper_full_get_segment_text(context, s);
        whisper_free(context);
        EXPECT_EQ(results[0].text, text);
    }
}

TEST_F(WhisperTest, ALocaleThatStopsLeavesTheOthersDecoding) {
    WhisperRecognizer whisper(dir->path() / "test.bin", 2);
    auto both = whisper.makeTranscribers({"en-US", "es-US"}, {});
    both[0]->abort();
    const auto results = runTogether(both, bursts(7, 2.6, 0.6));
    EXPECT_TRUE(results[0].empty());
    EXPECT_EQ(results[1].size(), 3u);
    EXPECT_EQ(whisper.encoderPasses(), 3);

    // A locale's transcriber that is gone is no longer waited for nor told anything.
    auto pair = whisper.makeTranscribers({"en-US", "es-US"}, {});
    pair.pop_back();
    const auto alone = runTogether(pair, bursts(7, 2.6, 0.6));
    EXPECT_EQ(alone[0].size(), 3u);
}

TEST_F(WhisperTest, SilenceDecodesNothing) {
    WhisperRecognizer whisper(dir->path() / "test.bin", 2);
    auto transcriber = whisper.makeTranscriber("en-US", {});
    EXPECT_TRUE(run(*transcriber, std::vector<float>(16000 * 3, 0.f)).empty());
}

double framePeakDbfs(const std::vector<float>& audio) {
    double loudest = 0;
    for (std::size_t i = 0; i + 320 <= audio.size(); i += 320) {
        double sum = 0;
        for (std::size_t j = i; j < i + 320; ++j) sum += double(audio[j]) * audio[j];
        loudest = std::max(loudest, std::sqrt(sum / 320));
    }
    return 20 * std::log10(std::max(loudest, 1e-9));
}

// Scaled so that its loudest 20 ms frame is at `dbfs`: the most the meter shows of it.
std::vector<float> scaledTo(std::vector<float> audio, double dbfs) {
    const auto gain = float(std::pow(10, (dbfs - framePeakDbfs(audio)) / 20));
    for (auto& v : audio) v *= gain;
    return audio;
}

TEST_F(WhisperTest, SpeechThatMovesTheMeterIsDecodedAndSpeechBelowItIsNot) {
    // Two quiet sentences with a pause between them. The meter moves from −50 dBFS on; these never
    // reach −40 dBFS, or never −50 dBFS.
    testing::TempDir speech;
    auto audio = testing::synthesiseSpeech(speech.path(), "first",
                                           "please send the report to the team tomorrow morning");
    audio.resize(audio.size() + 16000, 0.f);
    auto second = testing::synthesiseSpeech(speech.path(), "second",
                                            "we need to buy milk and bread on the way home");
    audio.insert(audio.end(), second.begin(), second.end());
    struct Case {
        double dbfs;
        bool decoded;
    };
    for (const auto& [dbfs, decoded] : {Case{-42, true}, Case{-45, true}, Case{-52, false}}) {
        SCOPED_TRACE(dbfs);
        const auto quiet = scaledTo(audio, dbfs);
        ASSERT_NEAR(framePeakDbfs(quiet), dbfs, 0.1);
        WhisperRecognizer whisper(dir->path() / "test.bin", 2);
        auto transcriber = whisper.makeTranscriber("en-US", {});
        auto results = run(*transcriber, quiet);
        if (decoded) {
            // A pause cut a part off while the key was held (the end gives one final at most).
            EXPECT_GE(std::count_if(results.begin(), results.end(),
                                    [](const RecognizedText& r) { return r.isFinal; }),
                      2);
        } else {
            EXPECT_TRUE(results.empty());
        }
    }
}

// More tokens than whisper's tokenizer makes of the text: one per three letters of a word, and
// one per digit and per other mark.
int tokensAtMost(const std::string& text) {
    int tokens = 0;
    int letters = 0;
    for (char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            ++letters;
            continue;
        }
        tokens += (letters + 2) / 3;
        letters = 0;
        if (c != ' ') ++tokens;
    }
    return tokens;
}

TEST_F(WhisperTest, TheTokenLimitLeavesRoomForFastDictation) {
    // Spoken at 350 words a minute, faster than people dictate; the limit is for the audio of the
    // words alone, with no quiet around them.
    const std::vector<std::string> sentences{
        "so the plan is that we ship the new build on friday, then we watch the numbers over the "
        "weekend and if nothing breaks we tell everyone on monday morning",
        "Call 555-0142, extension 3971, before 10:45 on 12/03/2026, and wire $1,284.50 to "
        "account 80-4471-09.",
        "The Q3 numbers: 1.2M users, 37% growth, 4,096 servers in 12 regions, 99.95% uptime.",
    };
    testing::TempDir speech;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        SCOPED_TRACE(sentences[i]);
        auto audio =
            testing::synthesiseSpeech(speech.path(), "s" + std::to_string(i), sentences[i], 350);
        auto first =
            std::find_if(audio.begin(), audio.end(), [](float v) { return std::abs(v) > 0.01f; });
        auto last =
            std::find_if(audio.rbegin(), audio.rend(), [](float v) { return std::abs(v) > 0.01f; });
        ASSERT_NE(first, audio.end());
        const auto spoken = std::size_t(std::distance(first, last.base()));
        EXPECT_GE(WhisperRecognizer::tokenLimit(spoken), tokensAtMost(sentences[i]))
            << double(spoken) / 16000 << " s";
    }
}

TEST_F(WhisperTest, AnAbortedTranscriberReportsNothingMore) {
    WhisperRecognizer whisper(dir->path() / "test.bin", 1);
    auto transcriber = whisper.makeTranscriber("en-US", {});
    std::vector<RecognizedText> results;
    transcriber->onResult = [&](const RecognizedText& r) { results.push_back(r); };
    transcriber->abort();
    transcriber->accept(bursts(3, 3, 0));
    transcriber->finish();
    EXPECT_TRUE(results.empty());
}

// The composition root's choice, with the real loaders: the whisper model when it loads,
// PocketSphinx's English when it is there but damaged.
SpeechSetup chooseSpeech(ModelStore& store,
                         const std::vector<std::string>& locales = {"en-US", "es-US"}) {
    return SpeechSetup::choose(
        store, locales,
        [](const std::filesystem::path& model)
            -> std::variant<std::shared_ptr<Recognizer>, std::string> {
            auto whisper = std::make_shared<WhisperRecognizer>(model, 2);
            if (!whisper->isLoaded()) return whisper->loadError().value_or("");
            return whisper;
        },
        [] { return std::make_shared<PocketSphinxRecognizer>(); });
}

std::optional<UserError> prepareEngine(SpeechEngine& engine, testing::VirtualMainLoop& loop,
                                       std::vector<std::string> locales) {
    std::optional<std::optional<UserError>> prepared;
    auto prepare = [](SpeechEngine& e, std::vector<std::string> ids,
                      std::optional<std::optional<UserError>>& out) -> Task<> {
        out = co_await e.prepare(ids);
    };
    auto h = spawn(loop, prepare(engine, std::move(locales), prepared));
    for (int i = 0; i < 100 && !h.isDone(); ++i) loop.waitForPost(std::chrono::milliseconds(100));
    EXPECT_TRUE(prepared.has_value());
    return prepared.value_or(UserError{"not prepared"});
}

TEST_F(WhisperTest, AnIntactModelIsUsed) {
    testing::TempDir models;
    std::filesystem::copy_file(dir->path() / "test.bin", models / "ggml-base.bin");
    ModelStore store(models.path());
    testing::CapturedLog log;
    auto speech = chooseSpeech(store);
    EXPECT_NE(std::dynamic_pointer_cast<WhisperRecognizer>(speech.recognizer), nullptr);
    EXPECT_EQ(store.damagedModel(), std::nullopt);
    EXPECT_TRUE(speech.inventory->isInstalled("es-US"));
    EXPECT_THAT(log.errors(), ::testing::IsEmpty());
}

TEST_F(WhisperTest, ADamagedModelIsLoggedOfferedAgainAndEnglishGoesOnWithPocketSphinx) {
    std::string whole;
    {
        std::ifstream in(dir->path() / "test.bin", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        whole = bytes.str();
    }
    ASSERT_GT(whole.size(), 1000000u);
    const std::vector<std::pair<std::string, std::string>> damages{
        {"cut in its tensors", whole.substr(0, whole.size() / 2)},
        {"cut in its header", whole.substr(0, 40)},
        {"cut before the last bytes", whole.substr(0, whole.size() - 16)},
        {"a GGUF file", "GGUF" + std::string(4096, '\0')},
        {"empty", ""},
    };
    for (const auto& [what, body] : damages) {
        SCOPED_TRACE(what);
        testing::TempDir models;
        testing::writeFile(models / "ggml-base.bin", body);
        ModelStore store(models.path());
        testing::CapturedLog log;
        auto speech = chooseSpeech(store);
        ASSERT_NE(std::dynamic_pointer_cast<PocketSphinxRecognizer>(speech.recognizer), nullptr);
        EXPECT_THAT(log.errors(), ::testing::Contains(::testing::AllOf(
                                      HasSubstr("ggml-base.bin did not load"),
                                      HasSubstr("English falls back to PocketSphinx"))));
        ASSERT_TRUE(store.damagedModel().has_value());
        EXPECT_EQ(store.damagedModel()->name, "base");

        // The pane says so and offers the same model again.
        testing::VirtualMainLoop loop;
        Settings settings(std::make_shared<testing::MemoryPreferenceStore>());
        ModelDownloads downloads(loop, store);
        LanguagesPane pane(loop, settings, store, downloads);
        for (const char* code : {"en-US", "es-US"}) {
            EXPECT_EQ(
                pane.modelState(code),
                (LanguagesPane::ModelState{
                    LanguagesPane::ModelState::Kind::damaged,
                    "The whisper base model is damaged \u2014 download it again (142 MiB)", 0}))
                << code;
        }

        // Dictation goes on in English.
        SpeechEngine engine(loop, speech.recognizer, speech.inventory,
                            std::make_shared<Cld2LanguageIdentifier>());
        EXPECT_EQ(prepareEngine(engine, loop, {"en-US", "es-US"}), std::nullopt);
        EXPECT_THAT(engine.locales(), ElementsAre("en-US"));
    }
}

std::variant<SpeechResult, UserError> dictate(SpeechEngine& engine, testing::VirtualMainLoop& loop,
                                              const std::vector<float>& audio) {
    auto stream = std::make_shared<AudioStream>();
    for (std::size_t i = 0; i < audio.size(); i += 1600) {
        stream->push(std::vector<float>(audio.begin() + long(i),
                                        audio.begin() + long(std::min(i + 1600, audio.size()))));
    }
    stream->finish();
    std::optional<std::variant<SpeechResult, UserError>> outcome;
    auto transcribe = [&](SpeechEngine& e) -> Task<> {
        outcome = co_await e.transcribe(stream, {}, nullptr);
    };
    auto t = spawn(loop, transcribe(engine));
    for (int i = 0; i < 3000 && !t.isDone(); ++i) loop.waitForPost(std::chrono::milliseconds(100));
    return outcome.value_or(UserError{"no outcome"});
}

// A new user without a model: English dictates through PocketSphinx while the recommended model
// comes from its host, and the dictation after it is in place runs on whisper, with no restart.
TEST_F(WhisperTest, AModelFetchedAtPreparationIsUsedFromTheNextDictation) {
    testing::TempDir served, models, scratch;
    const std::string path = "ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin";
    std::filesystem::create_directories((served / path).parent_path());
    std::filesystem::copy_file(dir->path() / "test.bin", served / path);
    const std::vector<ModelStore::ModelInfo> known{{"base.en",
                                                    "ggml-base.en.bin",
                                                    {"en"},
                                                    "9 MiB",
                                                    path,
                                                    "SHA1",
                                                    *ModelStore::digest(served / path, "SHA1"),
                                                    "",
                                                    ""}};
    // The host holds every transfer halfway until the test has dictated.
    testing::ModelServer server(NELVO_SOURCE_DIR "/tests/tools/model-server.py", served.path(),
                                {"--hold", (scratch / "go").string()});
    ASSERT_TRUE(server.started());
    ModelStore store(models.path(), known, std::make_shared<CurlDownloader>());
    store.setBaseURL(server.base());

    testing::VirtualMainLoop loop;
    testing::CapturedLog log;
    auto load = [&store] {
        auto speech = chooseSpeech(store, {"en-US"});
        return SpeechEngine::Parts{speech.recognizer, speech.inventory};
    };
    SpeechEngine engine(loop, load, std::make_shared<Cld2LanguageIdentifier>());
    ASSERT_EQ(prepareEngine(engine, loop, {"en-US"}), std::nullopt);
    ModelDownloads downloads(loop, store);
    std::optional<std::optional<UserError>> reloaded;
    downloads.onInstalled = [&](const ModelStore::ModelInfo&, bool) {
        auto swap = [](SpeechEngine& e, auto l,
                       std::optional<std::optional<UserError>>& out) -> Task<> {
            out = co_await e.reload(l);
        };
        spawn(loop, swap(engine, load, reloaded));
    };
    downloads.prepare({"en-US"}, true);
    ASSERT_TRUE(downloads.isDownloading());

    auto speech = testing::synthesiseSpeech(scratch.path(), "door",
                                            "please open the door and close the window");
    auto during = dictate(engine, loop, speech);
    ASSERT_TRUE(std::holds_alternative<SpeechResult>(during));
    EXPECT_FALSE(std::get<SpeechResult>(during).text.empty());
    EXPECT_NE(std::dynamic_pointer_cast<PocketSphinxRecognizer>(engine.recognizer()), nullptr);
    EXPECT_TRUE(downloads.isDownloading());

    testing::writeFile(scratch / "go", "");
    for (int i = 0; i < 300 && !reloaded; ++i) loop.waitForPost(std::chrono::milliseconds(100));
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(*reloaded, std::nullopt);
    EXPECT_NE(std::dynamic_pointer_cast<WhisperRecognizer>(engine.recognizer()), nullptr);
    auto after = dictate(engine, loop, speech);
    ASSERT_TRUE(std::holds_alternative<SpeechResult>(after));
    EXPECT_EQ(std::get<SpeechResult>(after).locale, "en-US");
    const auto lines = log.texts();
    EXPECT_THAT(lines, ::testing::IsSupersetOf({"speech: downloading model for en-US\u2026",
                                                "speech: en-US installed"}));
    // Ready once with PocketSphinx, once more with the model that came.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "speech: ready \u2014 en-US, 16000.0Hz"), 2);
    EXPECT_THAT(log.errors(), ::testing::IsEmpty());
}

TEST_F(WhisperTest, TheEngineRunsBothLocalesOverOnePass) {
    testing::VirtualMainLoop loop;
    testing::CapturedLog log;
    auto whisper = std::make_shared<WhisperRecognizer>(dir->path() / "test.bin", 2);
    auto inventory = std::make_shared<testing::FakeModelInventory>();
    SpeechEngine engine(loop, whisper, inventory, std::make_shared<Cld2LanguageIdentifier>());

    std::optional<std::optional<UserError>> prepared;
    auto prepare = [](SpeechEngine& e, std::optional<std::optional<UserError>>& out) -> Task<> {
        std::vector<std::string> locales{"en-US", "es-US"};
        out = co_await e.prepare(locales);
    };
    auto h = spawn(loop, prepare(engine, prepared));
    for (int i = 0; i < 100 && !h.isDone(); ++i) loop.waitForPost(std::chrono::milliseconds(100));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(*prepared, std::nullopt);
    EXPECT_THAT(log.texts(), ::testing::Contains("speech: ready — en-US + es-US, 16000.0Hz"));

    auto stream = std::make_shared<AudioStream>();
    auto audio = bursts(3);
    for (std::size_t i = 0; i < audio.size(); i += 1600) {
        stream->push(std::vector<float>(audio.begin() + long(i),
                                        audio.begin() + long(std::min(i + 1600, audio.size()))));
    }
    stream->finish();
    std::optional<std::variant<SpeechResult, UserError>> outcome;
    std::atomic<int> finals = 0;
    auto transcribe = [&](SpeechEngine& e) -> Task<> {
        std::vector<std::string> terms{"Kubeflow"};
        outcome = co_await e.transcribe(stream, terms, [&](const SpeechTranscript& t) {
            if (t.isFinal) ++finals;
        });
    };
    auto t = spawn(loop, transcribe(engine));
    for (int i = 0; i < 3000 && !t.isDone(); ++i) loop.waitForPost(std::chrono::milliseconds(100));
    ASSERT_TRUE(outcome.has_value());
    auto result = std::get<SpeechResult>(*outcome);
    EXPECT_TRUE(result.locale == "en-US" || result.locale == "es-US");
    EXPECT_GE(result.confidence, 0.0);
    EXPECT_LE(result.confidence, 1.0);
    EXPECT_EQ(finals.load(), 1);

    // Both locales decoded every part, from as many encoder passes as one locale alone takes.
    const auto candidates = engine.lastCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    for (const auto& c : candidates) EXPECT_FALSE(c.text.empty()) << c.locale;
    const int together = whisper->encoderPasses();
    EXPECT_GE(together, 1);
    auto alone = whisper->makeTranscriber("en-US", {"Kubeflow"});
    alone->reportsVolatile = true;
    run(*alone, audio);
    EXPECT_EQ(whisper->encoderPasses() - together, together);
}

TEST(FreeCoresTest, ACoreAnotherProcessKeepsBusyIsNotCounted) {
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    FreeCores free;
    EXPECT_GE(free.now(), 1);
    // A process that spins for most of a second, measured over a part of it.
    const pid_t spinner = fork();
    ASSERT_GE(spinner, 0);
    if (spinner == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        volatile unsigned long n = 0;
        while (std::chrono::steady_clock::now() < until) n = n + 1;
        _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int busy = free.now();
    int status = 0;
    waitpid(spinner, &status, 0);
    EXPECT_LE(busy, std::max(1, cores - 1));
    EXPECT_GE(busy, 1);
}

}  // namespace
}  // namespace nelvo
