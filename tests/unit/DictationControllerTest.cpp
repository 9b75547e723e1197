#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/controller/DictationController.h"
#include "core/fieldwatch/FieldWatch.h"
#include "data/Database.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/FakeAccessibilityReader.h"
#include "fakes/FakeControllerPorts.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/FakeSpellChecker.h"
#include "fakes/InlineWorker.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/VirtualMainLoop.h"
#include "support/NotificationCenter.h"
#include "support/Settings.h"
#include "transcription/TextPolish.h"
#include "transcription/Vocabulary.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using Phase = HUDState::Phase;
using Fault = HUDState::Fault;
using namespace nelvo::testing;

std::string name(const Phase& p) {
    constexpr const char* names[] = {"idle",     "listening", "thinking", "injected",
                                     "noField",  "fault",     "muted",    "deviceOffer",
                                     "canceled", "inserted",  "learned",  "kept"};
    return names[p.value.index()];
}

}  // namespace
}  // namespace nelvo

namespace nelvo {
void PrintTo(const HUDState::Phase& p, std::ostream* os) {
    *os << name(p);
    if (auto panel = p.panel()) *os << " «" << panel->title << "»";
    *os << " (" << p.voiceOverLabel() << ")";
}
namespace {

class ControllerTest : public ::testing::Test {
  public:
    TempDir dir;
    VirtualMainLoop loop;
    CapturedLog log;
    Settings settings{std::make_shared<MemoryPreferenceStore>()};
    Database store{dir.path()};
    Vocabulary vocabulary{dir.path(), store, std::make_shared<FakeSpellChecker>()};
    FakeAccessibilityReader reader;
    InlineWorker worker;
    FieldWatch fieldWatch{loop, worker, reader, store, vocabulary};
    std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>();
    TextPolish polish{loop, settings, model, std::make_shared<FakeLanguageIdentifier>(), nullptr};
    FakeHotkeys hotkeys;
    FakeMicrophone mic;
    FakeTranscriber transcriber{mic};
    FakeDeviceEvents devices;
    FakePillWindow pill;
    FakeCaretLocation caret;
    FakeCues cues;
    FakeTextDelivery delivery;
    FakeFocusReading focus;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeMicrophoneAccess access;
    DictationController controller{{loop, settings, hotkeys, mic, transcriber, devices, pill, caret,
                                    cues, delivery, focus, pasteboard, workspace, access, polish,
                                    vocabulary, store, fieldWatch}};
    std::vector<std::string> phases;
    Connection watching = controller.hud().changed.connect([this](HUDState::Field f) {
        if (f == HUDState::Field::phase) phases.push_back(name(controller.hud().phase()));
    });

    void SetUp() override {
        settings.setCleanupEnabled(false);
        settings.setLearnFromEdits(false);
    }

    void prepare() {
        spawn(loop, controller.prepare());
        loop.runUntilIdle();
    }
    void ready() {
        prepare();
        log.clear();
        phases.clear();
    }
    void press() {
        hotkeys.onPress();
        loop.runUntilIdle();
    }
    void release() {
        hotkeys.onRelease();
        loop.runUntilIdle();
    }
    void escape() {
        hotkeys.onEscape();
        loop.runUntilIdle();
    }
    void after(double s) { loop.advance(seconds(s)); }
    /// Hold the trigger for `hold` seconds.
    void dictate(double hold = 1) {
        press();
        after(hold);
        release();
    }
    /// Latch hands-free with a double tap.
    void latch() {
        press();
        after(0.1);
        release();
        after(0.1);
        press();
        release();
    }

    std::vector<Dictation> rows() { return store.recent(100); }
    std::vector<std::string> lines(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& t : log.texts()) {
            if (t.starts_with(prefix)) out.push_back(t);
        }
        return out;
    }
};

// MARK: Preparation

TEST_F(ControllerTest, PrepareArmsTheHotkeyAndBecomesReady) {
    log.clear();
    std::vector<DictationController::Property> changes;
    auto c = controller.changed.connect([&](auto p) { changes.push_back(p); });
    prepare();
    EXPECT_TRUE(controller.isReady());
    EXPECT_EQ(controller.lastError(), std::nullopt);
    EXPECT_EQ(hotkeys.starts, 1);
    EXPECT_TRUE(devices.started);
    EXPECT_EQ(access.modeLogged, 1);
    EXPECT_THAT(cues.calls, ElementsAre("prepare"));
    EXPECT_THAT(mic.calls, ElementsAre("prepare 16000 default"));
    EXPECT_EQ(transcriber.preparedLocales, (std::vector<std::string>{"en-US", "es-US"}));
    EXPECT_THAT(log.texts(),
                ElementsAre("controller: microphone authorized",
                            "audio: inputs — Built-in, USB Mic", "controller: ready=true"));
    EXPECT_THAT(changes, ElementsAre(DictationController::Property::isReady));
    EXPECT_EQ(controller.glyphState(), MenuBarGlyph::State::ready);
}

TEST_F(ControllerTest, PrepareFailuresLeaveTheHotkeyUnarmed) {
    struct Case {
        const char* name;
        std::function<void(ControllerTest&)> script;
        std::string error;
    };
    const std::vector<Case> cases{
        {"engine",
         [](ControllerTest& t) { t.transcriber.prepareError = UserError{"No speech model."}; },
         "No speech model."},
        {"format", [](ControllerTest& t) { t.transcriber.format.reset(); },
         "No audio format the speech models accept."},
        {"capture",
         [](ControllerTest& t) { t.mic.prepareError = UserError{"No microphone found."}; },
         "No microphone found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transcriber.prepareError.reset();
        transcriber.format = AudioFormat{};
        mic.prepareError.reset();
        c.script(*this);
        log.clear();
        hotkeys.starts = 0;
        prepare();
        EXPECT_FALSE(controller.isReady());
        EXPECT_EQ(controller.lastError(), c.error);
        EXPECT_EQ(hotkeys.starts, 0);
        EXPECT_THAT(log.errors(), ElementsAre("controller: prepare failed — " + c.error));
        EXPECT_EQ(controller.glyphState(), MenuBarGlyph::State::fault);
        // The trigger picked meanwhile (onboarding, settings) re-arms: still nothing to arm.
        controller.rearmHotkey();
        EXPECT_FALSE(controller.isReady());
        EXPECT_EQ(controller.lastError(), c.error);
        EXPECT_EQ(hotkeys.starts, 0);
    }
}

// Started with no microphone, Nelvo keeps watching the devices: the first microphone that
// appears finishes the preparation, and the key is armed without a restart.
TEST_F(ControllerTest, AMicrophonePluggedInLaterFinishesThePreparation) {
    mic.prepareError = UserError{"No microphone available."};
    prepare();
    EXPECT_FALSE(controller.isReady());
    EXPECT_EQ(controller.lastError(), "No microphone available.");
    EXPECT_EQ(hotkeys.starts, 0);
    ASSERT_TRUE(devices.started);
    ASSERT_TRUE(devices.onArrival);

    // Something that is still no microphone changes nothing.
    devices.onDefaultInputChanged();
    loop.runUntilIdle();
    EXPECT_FALSE(controller.isReady());
    EXPECT_FALSE(controller.isPrepared());

    log.clear();
    mic.prepareError.reset();
    devices.onArrival({"usb-mic", "USB Microphone"});
    loop.runUntilIdle();
    EXPECT_TRUE(controller.isPrepared());
    EXPECT_TRUE(controller.isReady());
    EXPECT_EQ(controller.lastError(), std::nullopt);
    EXPECT_EQ(hotkeys.starts, 1);
    EXPECT_THAT(log.texts(),
                ::testing::IsSupersetOf({"audio: a microphone appeared — finishing the "
                                         "preparation",
                                         "controller: ready=true"}));
    dictate();
    EXPECT_EQ(rows().size(), 1u);

    // The only microphone unplugged: not ready at once, and ready again when one comes back.
    mic.names.clear();
    devices.onDeparture({"usb-mic"});
    loop.runUntilIdle();
    EXPECT_FALSE(controller.isReady());
    EXPECT_EQ(controller.lastError(), "No microphone available.");
    EXPECT_EQ(controller.glyphState(), MenuBarGlyph::State::fault);
    mic.names = {"USB Microphone"};
    devices.onArrival({"usb-mic", "USB Microphone"});
    loop.runUntilIdle();
    EXPECT_TRUE(controller.isReady());
    EXPECT_EQ(controller.lastError(), std::nullopt);
}

TEST_F(ControllerTest, ReadinessNeedsTheKeyWatcherAndTheMicrophone) {
    hotkeys.canArm = false;
    prepare();
    EXPECT_FALSE(controller.isReady());
    EXPECT_EQ(controller.lastError(), "Accessibility permission required.");
    hotkeys.canArm = true;
    access.current = MicrophoneAccess::State::denied;
    log.clear();
    prepare();
    EXPECT_FALSE(controller.isReady());
    EXPECT_EQ(controller.lastError(), "Microphone access required — open Diagnostics to grant it.");
    EXPECT_EQ(log.texts().front(),
              "controller: microphone denied — must be enabled in System Settings");
    // Rearming asks both again.
    controller.rearmHotkey();
    EXPECT_FALSE(controller.isReady());
    access.current = MicrophoneAccess::State::authorized;
    controller.rearmHotkey();
    EXPECT_TRUE(controller.isReady());
    EXPECT_EQ(controller.lastError(), std::nullopt);
    hotkeys.canArm = false;
    controller.rearmHotkey();
    EXPECT_FALSE(controller.isReady());
    EXPECT_EQ(controller.lastError(), "Accessibility permission required.");
}

// MARK: Gestures

TEST_F(ControllerTest, HoldSpeakReleaseDelivers) {
    ready();
    caret.caretPoint = ScreenPoint{900, 100};
    transcriber.partials = {"hel", "hello"};
    std::vector<std::string> order;
    mic.order = cues.order = caret.order = &order;
    press();
    // The microphone opens before anything else of the press, and the caret is asked for
    // without waiting: the pill looks towards it once the answer is in.
    EXPECT_THAT(order, ElementsAre("microphone", "cue", "caret"));
    EXPECT_EQ(controller.hud().phase(), Phase::listening());
    EXPECT_EQ(controller.hud().glance(), Tokens::Eye::Glance::left);
    caret.answer();
    EXPECT_EQ(controller.hud().glance(), Tokens::Eye::Glance::right);
    EXPECT_EQ(controller.hud().partialText(), "hello");
    EXPECT_TRUE(pill.visible);
    after(0.5);
    EXPECT_EQ(controller.hud().level(), 0.5f);
    after(0.5);
    release();
    EXPECT_THAT(phases, ElementsAre("listening", "thinking", "injected"));
    EXPECT_EQ(controller.hud().phase(), Phase::injected(2, "Text Editor"));
    EXPECT_EQ(controller.hud().level(), 0);
    EXPECT_THAT(cues.calls, ElementsAre("prepare", "started", "stopped"));
    EXPECT_EQ(controller.lastDictation(), "hello world");
    EXPECT_THAT(log.texts(),
                ElementsAre("controller: ▶︎ press", "controller: ■ release after 1.00s",
                            "controller: delivered via keystroke, 11 chars"));
    auto stored = rows();
    ASSERT_THAT(stored, SizeIs(1));
    EXPECT_EQ(stored[0].rawText, "hello world");
    EXPECT_EQ(stored[0].cleanedText, std::nullopt);
    EXPECT_EQ(stored[0].appBundleID, "org.gnome.TextEditor");
    EXPECT_EQ(stored[0].localeIdentifier, "en-US");
    EXPECT_NEAR(stored[0].durationSeconds, 1.0, 1e-9);
    EXPECT_EQ(stored[0].latencySeconds, 0);
    EXPECT_EQ(stored[0].wordCount, 2);
    EXPECT_EQ(stored[0].injectionMethod, "keystroke");
    after(1.09);
    EXPECT_TRUE(pill.visible);
    after(0.01);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
    EXPECT_FALSE(pill.visible);
    EXPECT_FALSE(controller.isDictating());
}

TEST_F(ControllerTest, TapThenNothingDiscardsTheRecording) {
    ready();
    press();
    after(0.2);
    release();
    EXPECT_EQ(controller.hud().phase(), Phase::listening());
    EXPECT_THAT(mic.calls, Not(Contains("end")));
    after(0.39);
    EXPECT_TRUE(controller.isDictating());
    after(0.01);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
    EXPECT_THAT(log.texts(),
                ElementsAre("controller: ▶︎ press", "controller: ■ release after 0.20s",
                            "gesture: tap — holding 400ms for a second",
                            "gesture: single tap — canceled", "controller: dictation canceled"));
    EXPECT_THAT(mic.calls, Contains("end"));
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_FALSE(pill.visible);
}

TEST_F(ControllerTest, TapWindowIsTheDoubleClickIntervalCappedAtHalfASecond) {
    workspace.interval = seconds(0.8);
    ready();
    EXPECT_EQ(controller.tapWindow(), seconds(0.5));
    press();
    after(0.1);
    release();
    EXPECT_THAT(lines("gesture:"), ElementsAre("gesture: tap — holding 500ms for a second"));
    workspace.interval = seconds(0.3);
    EXPECT_EQ(controller.tapWindow(), seconds(0.3));
}

TEST_F(ControllerTest, DoubleTapLatchesHandsFreeAndATapEndsIt) {
    ready();
    press();
    after(0.1);
    release();
    after(0.1);
    press();
    EXPECT_TRUE(controller.isHandsFree());
    EXPECT_TRUE(controller.hud().isHandsFree());
    release();  // nothing
    after(0.2);
    press();  // inside the latch window: ignored with its release
    release();
    EXPECT_TRUE(controller.isHandsFree());
    after(2);
    press();
    release();
    EXPECT_FALSE(controller.isHandsFree());
    EXPECT_THAT(lines("gesture:"),
                ElementsAre("gesture: tap — holding 400ms for a second",
                            "gesture: extra tap ignored — still inside the latch window"));
    EXPECT_THAT(lines("hands-free:"),
                ElementsAre("hands-free: latched", "hands-free: stopped (tap)"));
    EXPECT_THAT(lines("controller: ■"), ElementsAre("controller: ■ release after 0.10s",
                                                    "controller: ■ release after 2.40s"));
    ASSERT_THAT(rows(), SizeIs(1));
    EXPECT_EQ(rows()[0].injectionMethod, "keystroke");
    EXPECT_NEAR(rows()[0].durationSeconds, 2.4, 1e-9);
    EXPECT_THAT(mic.calls, ElementsAre("prepare 16000 default", "begin", "end"));  // one recording
}

TEST_F(ControllerTest, HandsFreeEndsByCheckCancelButtonOrEscape) {
    struct Case {
        const char* reason;
        std::function<void(ControllerTest&)> end;
        std::string method;
    };
    const std::vector<Case> cases{
        {"check", [](ControllerTest& t) { t.controller.hud().onConfirmHandsFree(); }, "keystroke"},
        {"cancel button", [](ControllerTest& t) { t.controller.hud().onCancelHandsFree(); },
         "cancelled"},
        {"escape", [](ControllerTest& t) { t.hotkeys.onEscape(); }, "cancelled"},
    };
    ready();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        log.clear();
        latch();
        after(3);
        c.end(*this);
        loop.runUntilIdle();
        EXPECT_THAT(lines("hands-free: stopped"),
                    ElementsAre(std::string("hands-free: stopped (") + c.reason + ")"));
        EXPECT_EQ(rows().front().injectionMethod, c.method);
        after(20);
    }
    EXPECT_THAT(rows(), SizeIs(3));
}

TEST_F(ControllerTest, ToggleStartsHandsFreeAndTheNextEndsItAtOnceOrLetsGoOfAHeldKey) {
    ready();
    controller.toggle();
    loop.runUntilIdle();
    EXPECT_TRUE(controller.isHandsFree());
    after(0.1);  // no latch window to wait out, unlike a double tap
    controller.toggle();
    loop.runUntilIdle();
    EXPECT_FALSE(controller.isHandsFree());
    EXPECT_THAT(lines("hands-free:"),
                ElementsAre("hands-free: latched", "hands-free: stopped (toggle)"));
    // Nothing shorter than the minimum hold is delivered: a toggle pair that quick is a tap.
    after(20);
    log.clear();
    controller.toggle();
    after(2);
    controller.toggle();
    loop.runUntilIdle();
    ASSERT_THAT(rows(), SizeIs(1));
    EXPECT_EQ(rows()[0].injectionMethod, "keystroke");
    EXPECT_NEAR(rows()[0].durationSeconds, 2, 1e-9);
    // While the key is held, a toggle ends the dictation as letting go would.
    after(20);
    log.clear();
    press();
    after(1.5);
    controller.toggle();
    loop.runUntilIdle();
    EXPECT_THAT(lines("controller: ■"), ElementsAre("controller: ■ release after 1.50s"));
    release();  // the key's own release afterwards changes nothing
    EXPECT_FALSE(controller.isHandsFree());
    EXPECT_THAT(rows(), SizeIs(2));
}

TEST_F(ControllerTest, EscapeWhileHoldingEndsTheRecordingAndHoldsTheTextBack) {
    ready();
    press();
    after(1);
    escape();
    EXPECT_THAT(log.texts(),
                ElementsAre("controller: ▶︎ press", "controller: canceled by escape",
                            "controller: ■ release after 1.00s",
                            "controller: canceled — 11 chars held for undo"));
    EXPECT_EQ(controller.hud().phase(), Phase::canceled("hello world"));
    EXPECT_EQ(controller.lastDictation(), "hello world");
    EXPECT_THAT(delivery.calls, IsEmpty());
    ASSERT_THAT(rows(), SizeIs(1));
    EXPECT_EQ(rows()[0].injectionMethod, "cancelled");
    EXPECT_EQ(controller.hud().autoCloseAfter(), 14);
    after(13.9);
    EXPECT_EQ(controller.hud().phase(), Phase::canceled("hello world"));
    after(0.1);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
}

TEST_F(ControllerTest, EscapeWhileThinkingStillRecognisesButDeliversNothing) {
    ready();
    press();
    after(1);
    // Recognition waits for this stream's end; hold it back until after the Escape.
    auto streamEnd = mic.ended;
    mic.ended = Latch<bool>();
    release();
    EXPECT_EQ(controller.hud().phase(), Phase::thinking());
    escape();
    streamEnd.settle(true);
    loop.runUntilIdle();
    EXPECT_EQ(controller.hud().phase(), Phase::canceled("hello world"));
    EXPECT_THAT(delivery.calls, IsEmpty());
    ASSERT_THAT(rows(), SizeIs(1));
    EXPECT_EQ(rows().front().injectionMethod, "cancelled");
}

TEST_F(ControllerTest, EscapeWithNothingInProgressDoesNothing) {
    ready();
    escape();
    release();
    EXPECT_THAT(log.texts(), ElementsAre("controller: release with no active press"));
    EXPECT_THAT(phases, IsEmpty());
}

TEST_F(ControllerTest, PressWhileADictationRunsIsIgnoredThenAbandonedAfterThirtySeconds) {
    ready();
    delivery.hang = true;
    dictate();
    after(10);
    press();
    EXPECT_THAT(lines("controller: press ignored"),
                ElementsAre("controller: press ignored — previous dictation still running"));
    after(20);
    press();
    EXPECT_THAT(log.errors(), ElementsAre("controller: abandoning a dictation stuck for 31s"));
    EXPECT_EQ(controller.hud().phase(), Phase::listening());
    EXPECT_THAT(lines("controller: dictation canceled"), SizeIs(1));
    // The abandoned task unwound without touching the new recording.
    delivery.hang = false;
    after(1);
    release();
    EXPECT_THAT(lines("controller: ■"), ElementsAre("controller: ■ release after 1.00s",
                                                    "controller: ■ release after 1.00s"));
    EXPECT_EQ(controller.hud().phase(), Phase::injected(2, "Text Editor"));
}

TEST_F(ControllerTest, AStaleHideLeavesANewerDictationAlone) {
    ready();
    dictate();
    after(0.5);
    press();
    after(1);
    EXPECT_EQ(controller.hud().phase(), Phase::listening());
    EXPECT_TRUE(pill.visible);
}

TEST_F(ControllerTest, PressWhileNotReadyIsIgnored) {
    access.current = MicrophoneAccess::State::notDetermined;
    ready();
    press();
    EXPECT_THAT(log.errors(),
                ElementsAre("controller: press ignored — not ready (Microphone access "
                            "required — open Diagnostics to grant it.)"));
    EXPECT_THAT(mic.calls, ElementsAre("prepare 16000 default"));
}

TEST_F(ControllerTest, MicrophoneThatWillNotOpenOrDeliversNothing) {
    ready();
    mic.beginError = UserError{"The microphone is in use."};
    press();
    EXPECT_THAT(log.errors(),
                ElementsAre("controller: microphone would not open — The microphone is in use."));
    EXPECT_EQ(controller.hud().phase(), Phase::fault(Fault::other("The microphone is in use.")));
    EXPECT_TRUE(pill.visible);
    EXPECT_THAT(cues.calls, Not(Contains("started")));  // nothing records: no start knock
    EXPECT_EQ(controller.hud().autoCloseAfter(), 4);
    after(4);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());

    mic.beginError.reset();
    mic.buffers = 0;
    log.clear();
    dictate();
    EXPECT_THAT(log.errors(),
                ElementsAre("controller: the microphone delivered no audio — Fake Mic (usb)"));
    EXPECT_EQ(controller.hud().phase(),
              Phase::fault(Fault::other("The microphone didn't pick anything up.")));
    EXPECT_TRUE(pill.visible);
    after(5);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
    EXPECT_THAT(rows(), IsEmpty());
}

// MARK: The run

TEST_F(ControllerTest, CleanupOnStoresTheCleanedText) {
    settings.setCleanupEnabled(true);
    model->answer("Please send the quarterly report today.");
    transcriber.result = SpeechResult{"please send the quarterly report today", "en-US", 0.8};
    ready();
    dictate();
    for (int i = 0; i < 100 && rows().empty(); ++i) loop.waitForPost(std::chrono::milliseconds(50));
    ASSERT_THAT(rows(), SizeIs(1));
    EXPECT_EQ(rows()[0].rawText, "please send the quarterly report today");
    EXPECT_EQ(rows()[0].cleanedText, "Please send the quarterly report today.");
}

TEST_F(ControllerTest, TheCleanUpStartsOnTheSettledTranscriptWhileTheUserSpeaks) {
    transcriber.result = SpeechResult{"please connect over tail scale today", "en-US", 0.8};
    transcriber.partials = {"please connect over tail scale", "please connect over tail scale",
                            "please connect over tail scale today"};
    model->answer("Please connect over Tailscale today.");
    ready();
    dictate();  // the clean-up is off
    EXPECT_THAT(model->prefills(), IsEmpty());
    settings.setCleanupEnabled(true);
    dictate();
    // Once per change of the settled text, corrected as the clean-up gets it.
    const auto prefills = model->prefills();
    ASSERT_THAT(prefills, SizeIs(2));
    EXPECT_THAT(prefills[0], ::testing::EndsWith("connect over Tailscale"));
    EXPECT_THAT(prefills[1], ::testing::EndsWith("connect over Tailscale today"));
}

TEST_F(ControllerTest, CorrectionsApplyBeforeDelivery) {
    transcriber.result = SpeechResult{"connect over tail scale", "en-US", 0.8};
    transcriber.partials = {"connect"};
    ready();
    dictate();
    EXPECT_EQ(delivery.calls.at(0).text, "connect over Tailscale");
    EXPECT_EQ(rows()[0].rawText, "connect over Tailscale");
    EXPECT_THAT(transcriber.terms, Contains("Tailscale"));
}

TEST_F(ControllerTest, EmptyTranscriptIsAFaultAndNothingIsStored) {
    transcriber.result = SpeechResult{"", "en-US", 0.1};
    ready();
    dictate();
    EXPECT_EQ(controller.hud().phase(), Phase::fault(Fault::heardNothing()));
    EXPECT_THAT(lines("controller: empty"),
                ElementsAre("controller: empty transcript — nothing to inject"));
    EXPECT_EQ(controller.lastDictation(), std::nullopt);
    EXPECT_THAT(rows(), IsEmpty());
    after(1.6);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
}

TEST_F(ControllerTest, LongHandsFreeDictationIsNotAStall) {
    ready();
    latch();
    after(40);
    EXPECT_THAT(log.errors(), IsEmpty());
    press();
    release();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ControllerTest, StallAfterReleaseEndsTheAudioAndFails) {
    transcriber.hang = true;
    ready();
    dictate();
    after(20);
    EXPECT_EQ(controller.hud().phase(), Phase::thinking());
    after(0.2);
    EXPECT_THAT(
        log.errors(),
        ElementsAre(
            "controller: transcription stalled — ending the audio so the analyzer can unwind",
            "controller: transcription failed — Transcription stalled — no audio was received."));
    EXPECT_EQ(controller.hud().phase(),
              Phase::fault(Fault::other("Transcription stalled — no audio was received.")));
    EXPECT_EQ(controller.hud().autoCloseAfter(), 6);
    EXPECT_FALSE(controller.isDictating());
    after(6);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
}

TEST_F(ControllerTest, RecognitionErrorIsShownForSixSeconds) {
    transcriber.result = UserError{"The speech model failed."};
    ready();
    dictate();
    EXPECT_THAT(log.errors(),
                ElementsAre("controller: transcription failed — The speech model failed."));
    EXPECT_EQ(controller.hud().phase(), Phase::fault(Fault::other("The speech model failed.")));
    after(6);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
}

TEST_F(ControllerTest, EachDeliveryOutcomeWithItsRecordAndHideDelay) {
    struct Case {
        DeliveryOutcome outcome;
        Phase phase;
        std::string method;
        double hide;
        std::optional<std::string> pasteboard;
    };
    const std::vector<Case> cases{
        {DeliveryOutcome::delivered("clipboard"), Phase::injected(2, "Text Editor"), "clipboard",
         1.1, std::nullopt},
        {DeliveryOutcome::refused("secure field"), Phase::muted("secure field"), "blocked", 1.1,
         std::nullopt},
        {DeliveryOutcome::notDelivered(), Phase::noField("hello world"), "clipboard-only", 6,
         "hello world"},
    };
    ready();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        pasteboard.contents.reset();
        delivery.outcome = c.outcome;
        log.clear();
        dictate();
        EXPECT_EQ(controller.hud().phase(), c.phase);
        EXPECT_EQ(rows().front().injectionMethod, c.method);
        EXPECT_EQ(pasteboard.contents, c.pasteboard);
        EXPECT_THAT(log.texts().back(), "controller: delivered via " + c.method + ", 11 chars");
        after(c.hide - 0.05);
        EXPECT_EQ(controller.hud().phase(), c.phase);
        after(0.05);
        EXPECT_EQ(controller.hud().phase(), Phase::idle());
    }
}

TEST_F(ControllerTest, WordCountIgnoresRunsOfWhitespace) {
    transcriber.result = SpeechResult{"one  two,\n three", "en-US", 1};
    ready();
    dictate();
    EXPECT_EQ(rows()[0].wordCount, 3);
}

TEST_F(ControllerTest, LandedTextIsRecordedWhenLearningIsOff) {
    focus.snapshot.surroundingText = "Dear Ana, hello world";
    ready();
    dictate();
    EXPECT_EQ(rows()[0].landedText, std::nullopt);
    after(0.45);
    EXPECT_EQ(rows()[0].landedText, "Dear Ana, hello world");
}

TEST_F(ControllerTest, FieldWatchReportIsShownUnlessANewerDictationRuns) {
    settings.setLearnFromEdits(true);
    transcriber.result = SpeechResult{"call Kristin today", "en-US", 1};
    reader.text = "call Kristin today";
    ready();
    dictate();
    after(0.45 + 1);
    reader.text = "call Christine today";
    after(3);
    EXPECT_EQ(controller.hud().phase(), Phase::learned("Kristin", "Christine", true));
    EXPECT_EQ(controller.hud().autoCloseAfter(), 8);
    after(8);

    // A second dictation: its lesson arrives while a third one is listening, and is dropped.
    transcriber.result = SpeechResult{"ask Jon now please", "en-US", 1};
    reader.text = "ask Jon now please";
    dictate();
    after(0.45);
    reader.text = "ask John now please";
    after(1);
    press();  // listening again
    after(2);
    EXPECT_EQ(controller.hud().phase(), Phase::listening());
}

TEST_F(ControllerTest, InsertAfterCancel) {
    ready();
    workspace.frontmost = {"Terminal", std::nullopt};
    controller.handle(HUDState::PanelAction::undoCancel("held text"));
    EXPECT_FALSE(pill.visible);
    after(0.12);
    EXPECT_EQ(controller.hud().phase(), Phase::inserted("held text"));
    EXPECT_EQ(pasteboard.contents, "held text");
    ASSERT_THAT(delivery.calls, SizeIs(1));
    EXPECT_TRUE(delivery.calls[0].atomic && delivery.calls[0].keepOnClipboard);
    EXPECT_THAT(log.texts(), ElementsAre("controller: insert — placing 9 chars into Terminal (—)",
                                         "controller: insert attempted, 9 chars on the clipboard"));
    EXPECT_EQ(controller.hud().autoCloseAfter(), 7);

    pasteboard.contents.reset();
    delivery.outcome = DeliveryOutcome::refused("password field");
    log.clear();
    controller.undoCancel("held text");
    after(0.12);
    EXPECT_EQ(controller.hud().phase(), Phase::muted("password field"));
    EXPECT_EQ(pasteboard.contents, std::nullopt);
    EXPECT_EQ(log.texts().back(), "controller: insert blocked");
    EXPECT_EQ(controller.hud().autoCloseAfter(), std::nullopt);  // no panel: 2.4 s
    after(2.4);
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
    EXPECT_THAT(rows(), IsEmpty());
}

TEST_F(ControllerTest, CanceledDictationThatHeardNothingDoesNotHoldBackTheNext) {
    transcriber.result = SpeechResult{"", "en-US", 0};
    ready();
    press();
    after(1);
    escape();
    EXPECT_EQ(controller.hud().phase(), Phase::fault(Fault::heardNothing()));
    transcriber.result = SpeechResult{"next one", "en-US", 1};
    after(2);
    dictate();
    EXPECT_EQ(rows().front().injectionMethod, "keystroke");
    EXPECT_THAT(delivery.calls, SizeIs(1));
}

// MARK: Pill actions

TEST_F(ControllerTest, PillActions) {
    ready();
    bool shown = false;
    controller.onShowWindow = [&] { shown = true; };
    std::optional<std::string> pane;
    auto c = NotificationCenter::shared().observe(Notifications::nelvoShowPane,
                                                  [&](const auto& object) { pane = object; });

    controller.handle(HUDState::PanelAction::copyDetails("details"));
    EXPECT_EQ(pasteboard.contents, "details");
    controller.handle(HUDState::PanelAction::installLanguage("Spanish"));
    EXPECT_TRUE(shown);
    shown = false;
    controller.onShowWindow = [&] {
        EXPECT_EQ(pane, std::nullopt) << "the pane was asked for before the window was shown";
        shown = true;
    };
    controller.handle(HUDState::PanelAction::showInHistory());
    EXPECT_TRUE(shown);
    EXPECT_EQ(pane, "history");
    controller.handle(HUDState::PanelAction::openSoundSettings());
    EXPECT_EQ(workspace.soundSettingsOpened, 1);

    vocabulary.addCorrection("cube flow", "Kubeflow");
    controller.hud().setPhase(Phase::learned("cube flow", "Kubeflow", true));
    controller.handle(HUDState::PanelAction::forgetCorrection("cube flow", "kubeflow"));
    EXPECT_FALSE(vocabulary.corrections().contains("cube flow"));
    EXPECT_FALSE(vocabulary.containsTerm("kubeflow"));
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
    EXPECT_THAT(log.texts(), Contains("panel: install requested for Spanish"));
    EXPECT_THAT(log.texts(), Contains("panel: details copied"));
    EXPECT_THAT(log.texts(), Contains("field watch: lesson undone"));
}

// MARK: Microphone policy

TEST_F(ControllerTest, NewMicrophoneIsOfferedOnlyWhenThePillIsIdle) {
    ready();
    devices.onArrival({"usb-2", "Podcast Mic"});
    EXPECT_EQ(controller.hud().phase(), Phase::deviceOffer("Podcast Mic", "usb-2"));
    EXPECT_EQ(controller.hud().autoCloseAfter(), 8);
    log.clear();
    devices.onArrival({"usb-3", "Other Mic"});  // the pill shows something: silent
    EXPECT_THAT(log.texts(), IsEmpty());
    after(8);
    press();
    devices.onArrival({"usb-3", "Other Mic"});
    EXPECT_THAT(log.texts(), Contains("audio: Other Mic offer skipped — dictating"));
    EXPECT_EQ(controller.hud().phase(), Phase::listening());
}

TEST_F(ControllerTest, PinnedMicrophoneLeavesAndComesBack) {
    settings.setPreferredInputUID("usb-1");
    ready();
    devices.onDeparture({"usb-1"});
    devices.onDefaultInputChanged();  // pinned: the default is not followed
    devices.onArrival({"usb-1", "Desk Mic"});
    EXPECT_THAT(log.texts(),
                ElementsAre("audio: the pinned microphone was unplugged — falling back to the "
                            "system default until it returns",
                            "audio: Desk Mic is back — returning to it"));
    EXPECT_THAT(mic.calls, ElementsAre("prepare 16000 usb-1", "reconcileDevice",
                                       "selectInputForcingReconfigure usb-1"));
    EXPECT_EQ(controller.hud().phase(), Phase::idle());
}

TEST_F(ControllerTest, DefaultInputIsFollowedOnlyWhenNothingIsPinnedAndIdle) {
    ready();
    devices.onDefaultInputChanged();
    press();
    devices.onDefaultInputChanged();
    EXPECT_THAT(mic.calls, ElementsAre("prepare 16000 default", "followSystemDefault", "begin"));
}

TEST_F(ControllerTest, AdoptingAMicrophoneDuringADictationIsDeferred) {
    ready();
    press();
    controller.handle(HUDState::PanelAction::useDevice("usb-2", "Podcast Mic"));
    EXPECT_EQ(settings.preferredInputUID(), "usb-2");
    EXPECT_EQ(settings.preferredInputName(), "Podcast Mic");
    EXPECT_THAT(mic.calls, Not(Contains("selectInput usb-2")));
    EXPECT_THAT(log.texts(),
                Contains("controller: microphone change deferred — a dictation is running"));
    after(1);
    release();
    after(2);
    controller.adoptDevice("usb-2", "Podcast Mic");
    EXPECT_THAT(mic.calls, Contains("selectInput usb-2"));
    EXPECT_EQ(log.texts().back(), "audio: switched to Podcast Mic by request");
}

}  // namespace
}  // namespace nelvo
