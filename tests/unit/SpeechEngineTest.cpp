#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakes/CapturingLogSink.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/FakeRecognizer.h"
#include "fakes/VirtualMainLoop.h"
#include "transcription/SpeechEngine.h"

namespace nelvo {
namespace {

using testing::CapturedLog;
using ::testing::ElementsAre;
using testing::FakeLanguageIdentifier;
using ::testing::IsEmpty;
using R = SpeechResult;

class SpeechEngineTest : public ::testing::Test {
  protected:
    testing::VirtualMainLoop loop;
    CapturedLog log;
    std::shared_ptr<testing::FakeRecognizer> recognizer =
        std::make_shared<testing::FakeRecognizer>();
    std::shared_ptr<testing::FakeModelInventory> inventory =
        std::make_shared<testing::FakeModelInventory>();
    std::shared_ptr<FakeLanguageIdentifier> identifier = std::make_shared<FakeLanguageIdentifier>();
    SpeechEngine engine{loop, recognizer, inventory, identifier};

    template <class T>
    T await(Task<T> task) {
        std::optional<T> out;
        auto body = [](Task<T> t, std::optional<T>& o) -> Task<> {
            o.emplace(co_await std::move(t));
        };
        auto handle = spawn(loop, body(std::move(task), out));
        for (int i = 0; i < 200 && !handle.isDone(); ++i) {
            loop.runUntilIdle();
            if (!handle.isDone()) loop.waitForPost(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(handle.isDone());
        return std::move(*out);
    }

    // A transcription of a stream the test ends itself.
    auto startTranscribing(SpeechEngine& on, std::shared_ptr<AudioStream> stream,
                           std::optional<std::variant<SpeechResult, UserError>>& outcome) {
        auto body = [](SpeechEngine& e, std::shared_ptr<AudioStream> s,
                       std::optional<std::variant<SpeechResult, UserError>>& out) -> Task<> {
            out = co_await e.transcribe(std::move(s), {}, nullptr);
        };
        return spawn(loop, body(on, std::move(stream), outcome));
    }

    std::shared_ptr<AudioStream> audio(int buffers) {
        auto stream = std::make_shared<AudioStream>();
        for (int i = 0; i < buffers; ++i) stream->push(AudioStream::Buffer(1600, 0.f));
        stream->finish();
        return stream;
    }
};

TEST_F(SpeechEngineTest, PickFollowsTheWinnerRule) {
    FakeLanguageIdentifier none;
    EXPECT_EQ(SpeechEngine::pick({}, none), (R{"", "", 0}));
    EXPECT_EQ(SpeechEngine::pick({R{"", "en-US", 0.3}, R{"", "es-US", 0.9}}, none),
              (R{"", "en-US", 0.3}));
    EXPECT_EQ(SpeechEngine::pick({R{"", "en-US", 0.9}, R{"hola", "es-US", 0.1}}, none),
              (R{"hola", "es-US", 0.1}));
    // Three words each: agreement 1, the higher confidence wins; equal ones keep the first.
    EXPECT_EQ(SpeechEngine::pick({R{"a b c", "en-US", 0.5}, R{"x y z", "es-US", 0.6}}, none).locale,
              "es-US");
    EXPECT_EQ(SpeechEngine::pick({R{"a b c", "en-US", 0.6}, R{"x y z", "es-US", 0.6}}, none).locale,
              "en-US");
    // Longer wins at equal confidence and agreement.
    EXPECT_EQ(SpeechEngine::pick({R{"a b", "en-US", 0.6}, R{"x  y\nz", "es-US", 0.6}}, none).locale,
              "es-US");
}

TEST_F(SpeechEngineTest, AgreementLowersATextThatReadsAsTheOtherLanguage) {
    FakeLanguageIdentifier english;
    english.result = {{"en", 0.9}, {"es", 0.1}};
    EXPECT_DOUBLE_EQ(SpeechEngine::agreement(R{"one two three four five", "es-US", 1}, 5, english),
                     0.55);
    EXPECT_DOUBLE_EQ(SpeechEngine::agreement(R{"one two three four five", "en-US", 1}, 5, english),
                     0.95);
    EXPECT_DOUBLE_EQ(SpeechEngine::agreement(R{"one two three", "es-US", 1}, 3, english), 1);
    FakeLanguageIdentifier faint;
    faint.result = {{"fr", 0.8}, {"en", 0.1}, {"es", 0.1}};
    EXPECT_DOUBLE_EQ(SpeechEngine::agreement(R{"un deux trois quatre", "en-US", 1}, 4, faint), 1);
    // A Spanish reading beats a more confident English one.
    FakeLanguageIdentifier spanish;
    spanish.result = {{"es", 0.9}, {"en", 0.1}};
    auto winner = SpeechEngine::pick({R{"mandar el informe hoy mismo", "en-US", 0.6},
                                      R{"mandar el informe hoy mismo", "es-US", 0.5}},
                                     spanish);
    EXPECT_EQ(winner.locale, "es-US");
}

TEST_F(SpeechEngineTest, PrepareSkipsUnsupportedLocalesAndReports) {
    recognizer->supported = {"es-US"};
    EXPECT_EQ(await(engine.prepare({"en-GB", "es-US"})), std::nullopt);
    EXPECT_THAT(engine.locales(), ElementsAre("es-US"));
    EXPECT_TRUE(engine.isPrepared());
    EXPECT_THAT(log.texts(), ElementsAre("speech: en-GB has no on-device model — skipping",
                                         "speech: ready — es-US, 16000.0Hz"));
    EXPECT_THAT(log.errors(), ElementsAre("speech: en-GB has no on-device model — skipping"));
    EXPECT_THAT(inventory->calls, IsEmpty());  // installed and reserved already
}

TEST_F(SpeechEngineTest, ALocaleNamedTwiceGetsOneTranscriber) {
    EXPECT_EQ(await(engine.prepare({"en-US", "es-US", "en-US", "es-US"})), std::nullopt);
    EXPECT_THAT(engine.locales(), ElementsAre("en-US", "es-US"));
}

TEST_F(SpeechEngineTest, ModelsLoadOffTheCallersThreadAndPrepareWaitsForThem) {
    // The load stays on until the test lets it go: the engine exists meanwhile.
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    std::optional<std::thread::id> loadedOn;
    SpeechEngine loading(
        loop,
        [&]() -> SpeechEngine::Parts {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
            loadedOn = std::this_thread::get_id();
            return {recognizer, inventory};
        },
        identifier);
    EXPECT_FALSE(loading.isPrepared());
    std::optional<std::optional<UserError>> prepared;
    auto body = [](SpeechEngine& e, std::optional<std::optional<UserError>>& out) -> Task<> {
        std::vector<std::string> locales{"en-US", "es-US"};
        out = co_await e.prepare(locales);
    };
    auto handle = spawn(loop, body(loading, prepared));
    loop.runUntilIdle();
    EXPECT_FALSE(prepared.has_value());  // still loading
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    for (int i = 0; i < 200 && !handle.isDone(); ++i)
        loop.waitForPost(std::chrono::milliseconds(50));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(*prepared, std::nullopt);
    EXPECT_THAT(loading.locales(), ElementsAre("en-US", "es-US"));
    std::lock_guard lock(mutex);
    ASSERT_TRUE(loadedOn.has_value());
    EXPECT_NE(*loadedOn, std::this_thread::get_id());
}

TEST_F(SpeechEngineTest, PrepareFailures) {
    auto empty = await(engine.prepare({}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->description, "No on-device speech model is installed for .");
    recognizer->supported = {};
    EXPECT_EQ(await(engine.prepare({"fr-FR", "de-DE"}))->description,
              "No on-device speech model is installed for fr-FR, de-DE.");
    EXPECT_FALSE(engine.isPrepared());
    recognizer->supported = {"en-US"};
    recognizer->format.reset();
    EXPECT_EQ(await(engine.prepare({"en-US"}))->description,
              "The selected languages have no shared audio format.");
    EXPECT_FALSE(engine.isPrepared());
}

TEST_F(SpeechEngineTest, PrepareInstallsAndReservesWhatIsMissing) {
    inventory->installed = {"en-US"};
    inventory->reserved = {};
    EXPECT_EQ(await(engine.prepare({"en-US", "es-US"})), std::nullopt);
    EXPECT_THAT(inventory->calls, ElementsAre("reserve en-US", "install es-US", "reserve es-US"));
    EXPECT_THAT(log.texts(),
                ElementsAre("speech: downloading model for es-US…", "speech: es-US installed",
                            "speech: ready — en-US + es-US, 16000.0Hz"));
    inventory->installed = {};
    inventory->installError = "The download failed.";
    EXPECT_EQ(await(engine.prepare({"en-US"}))->description, "The download failed.");
}

TEST_F(SpeechEngineTest, TranscribeBeforePrepareFails) {
    auto outcome = await(engine.transcribe(audio(1), {}, nullptr));
    EXPECT_EQ(std::get<UserError>(outcome).description, "Speech engine not ready.");
}

TEST_F(SpeechEngineTest, EveryLocaleHearsTheSameAudioAndTheWinnerIsReported) {
    recognizer->scripts["en-US"] = {{"ship", "ship it"},
                                    {{"Ship it ", true, {0.8, 0.6}}, {"Thursday. ", true, {0.7}}}};
    recognizer->scripts["es-US"] = {{"chip"}, {{"Chip it", true, {0.2}}}};
    ASSERT_EQ(await(engine.prepare({"en-US", "es-US"})), std::nullopt);
    log.clear();
    std::mutex m;
    std::vector<std::pair<std::string, bool>> updates;
    auto outcome = await(engine.transcribe(audio(3), {"Kubeflow"}, [&](const SpeechTranscript& t) {
        std::lock_guard lock(m);
        updates.emplace_back(t.text, t.isFinal);
    }));
    auto result = std::get<SpeechResult>(outcome);
    EXPECT_EQ(result.text, "Ship it Thursday.");
    EXPECT_EQ(result.locale, "en-US");
    EXPECT_NEAR(result.confidence, 0.7, 1e-12);
    EXPECT_EQ(recognizer->samplesFed, 2u * 3 * 1600);
    EXPECT_THAT(recognizer->lastVocabulary, ElementsAre("Kubeflow"));
    // Only the first locale's results reach the updates, and the last one is the winner's text.
    EXPECT_THAT(updates, ElementsAre(std::pair<std::string, bool>{"ship", false},
                                     std::pair<std::string, bool>{"ship it", false},
                                     std::pair<std::string, bool>{"Ship it ", false},
                                     std::pair<std::string, bool>{"Ship it Thursday. ", false},
                                     std::pair<std::string, bool>{"Ship it Thursday.", true}));
    EXPECT_THAT(log.texts(), ElementsAre("speech: en-US 0.70/17c  es-US 0.20/7c  \u2192 en-US"));
}

TEST_F(SpeechEngineTest, ATranscriberStillBusyHearsThatTheAudioEnded) {
    // At the release, every locale's transcriber is told while it is still at work on earlier
    // audio, so it can drop a provisional result.
    recognizer->busyUntilAudioEnds = true;
    ASSERT_EQ(await(engine.prepare({"en-US", "es-US"})), std::nullopt);
    auto stream = std::make_shared<AudioStream>();
    stream->push(AudioStream::Buffer(1600, 0.f));
    std::optional<std::variant<SpeechResult, UserError>> outcome;
    auto handle = startTranscribing(engine, stream, outcome);
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard lock(recognizer->mutex);
            if (recognizer->samplesFed > 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stream->finish();
    for (int i = 0; i < 100 && !handle.isDone(); ++i) {
        loop.runUntilIdle();
        if (!handle.isDone()) loop.waitForPost(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(outcome.has_value());
    std::lock_guard lock(recognizer->mutex);
    EXPECT_TRUE(recognizer->toldWhileBusy);
    EXPECT_EQ(recognizer->audioEndedNotices, 2);  // each locale once
}

TEST_F(SpeechEngineTest, SilenceGivesAnEmptyResult) {
    ASSERT_EQ(await(engine.prepare({"en-US"})), std::nullopt);
    auto result = std::get<SpeechResult>(await(engine.transcribe(audio(2), {}, nullptr)));
    EXPECT_EQ(result, (R{"", "en-US", 0}));
}

TEST_F(SpeechEngineTest, GoingAwayWaitsForATranscriptionStillReadingItsAudio) {
    auto owned = std::make_unique<SpeechEngine>(loop, recognizer, inventory, identifier);
    ASSERT_EQ(await(owned->prepare({"en-US"})), std::nullopt);
    auto stream = std::make_shared<AudioStream>();
    stream->push(AudioStream::Buffer(1600, 0.f));
    std::optional<std::variant<SpeechResult, UserError>> outcome;
    auto handle = startTranscribing(*owned, stream, outcome);
    loop.runUntilIdle();

    std::atomic<bool> gone = false;
    std::thread destroyer([&] {
        owned.reset();
        gone = true;
    });
    // However long this waits, the engine must still be there while its audio is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(gone.load());
    stream->finish();
    destroyer.join();
    EXPECT_TRUE(gone.load());
    for (int i = 0; i < 100 && !handle.isDone(); ++i)
        loop.waitForPost(std::chrono::milliseconds(50));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(std::get<SpeechResult>(*outcome), (R{"", "en-US", 0}));
}

}  // namespace
}  // namespace nelvo
