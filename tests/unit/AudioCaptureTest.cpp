#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/audio/AudioCapture.h"
#include "core/audio/DeviceWatcher.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/DeviceEventLog.h"
#include "fakes/FakeAudioSystem.h"
#include "fakes/VirtualMainLoop.h"
#include "support/NotificationCenter.h"

namespace nelvo {
namespace {

using testing::CapturedLog;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps every other sample: a stand-in for the real resampler that makes conversion visible.
struct Halving final : Resampler {
    std::vector<float> process(const std::vector<float>& mono) override {
        std::vector<float> out;
        for (std::size_t i = 0; i < mono.size(); i += 2) out.push_back(mono[i]);
        return out;
    }
    std::vector<float> flush() override { return {}; }
};

const AudioSource kUsb{1, "alsa_input.usb", "USB Mic", fourCharacterCode("usb "), 2, 48000};
const AudioSource kBuiltIn{2, "alsa_input.pci", "Built-in", fourCharacterCode("pci "), 1, 44100};
const AudioSource kMonitor{
    3, "speakers.monitor", "Monitor of Speakers", fourCharacterCode("virt"), 2, 48000, true};
const AudioSource kLoopback{4, "loopback", "Loopback", fourCharacterCode("virt"), 1, 48000};

PcmBuffer stereo(float left, float right, std::size_t frames = 480, double rate = 48000) {
    PcmBuffer b{{rate, 2}, {}};
    for (std::size_t i = 0; i < frames; ++i) {
        b.samples.push_back(left);
        b.samples.push_back(right);
    }
    return b;
}

class AudioCaptureTest : public ::testing::Test {
  protected:
    testing::FakeAudioSystem system;
    CapturedLog log;
    int resamplersMade = 0;
    AudioCapture capture{system, [this](double from, double to) -> std::unique_ptr<Resampler> {
                             ++resamplersMade;
                             EXPECT_EQ(to, 16000);
                             (void)from;
                             return std::make_unique<Halving>();
                         }};

    void SetUp() override {
        system.list = {kUsb, kBuiltIn, kMonitor};
        system.defaultUID = kBuiltIn.uid;
    }
    std::shared_ptr<AudioStream> begin() {
        auto s = capture.beginStream();
        EXPECT_TRUE(std::holds_alternative<std::shared_ptr<AudioStream>>(s));
        return std::get<std::shared_ptr<AudioStream>>(s);
    }
};

TEST(AudioStream, TheFinishActionRunsOnceWhileTheQueueStillWaits) {
    AudioStream stream;
    stream.push(AudioStream::Buffer(4, 0.f));
    int calls = 0;
    stream.onFinish([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(stream.finish(), 1u);
    stream.finish();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stream.next().has_value());  // the queued buffer is still read after the end
    EXPECT_FALSE(stream.next().has_value());

    // Set on an ended stream it runs at once; removed, it never runs.
    stream.onFinish([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    AudioStream other;
    other.onFinish([&] { ++calls; });
    other.onFinish(nullptr);
    other.finish();
    EXPECT_EQ(calls, 2);
}

TEST(AudioMeter, FollowsTheDecibelWindowWithItsTimeConstants) {
    EXPECT_NEAR(AudioCapture::meter(1, 0, 0.05), 1 - std::exp(-1.0), 1e-6);  // 0.632
    EXPECT_NEAR(AudioCapture::meter(0, 1, 0.05), std::exp(-0.2), 1e-6);      // 0.819
    EXPECT_NEAR(AudioCapture::meter(1, 0, 0), 1 - std::exp(-0.0001 / 0.05), 1e-7);
    float rms = std::pow(10.f, -37.5f / 20);
    EXPECT_NEAR(AudioCapture::meter(rms, 0, 100), 0.5, 1e-5);
    EXPECT_NEAR(AudioCapture::meter(rms, 0.5f, 1), 0.5, 1e-6);
}

TEST(AudioMeter, RmsAndFirstChannel) {
    auto b = stereo(0.5f, -1.f, 4);
    EXPECT_FLOAT_EQ(AudioCapture::rms(b), 0.5f);
    auto mono = AudioCapture::monoChannel0(b);
    EXPECT_EQ(mono.format, (PcmFormat{48000, 1}));
    EXPECT_EQ(mono.samples, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    PcmBuffer already{{16000, 1}, {0.1f, 0.2f}};
    EXPECT_EQ(AudioCapture::monoChannel0(already).samples, already.samples);
    EXPECT_EQ(AudioCapture::rms(PcmBuffer{}), 0.f);
}

TEST_F(AudioCaptureTest, DevicesAndTheirResolution) {
    EXPECT_EQ(capture.currentDeviceDescription(), "no device");
    EXPECT_THAT(capture.inputNames(), ElementsAre("USB Mic", "Built-in"));
    EXPECT_EQ(capture.selectableInputs().size(), 2u);
    EXPECT_EQ(capture.prepare(AudioFormat{}, true, "missing-mic"), std::nullopt);
    EXPECT_EQ(capture.currentDeviceDescription(), "Built-in [alsa_input.pci]");
    EXPECT_THAT(
        log.texts(),
        ElementsAre("audio: voice isolation is not available on the capture session — ignoring",
                    "audio: pinned microphone is not connected — using the system default",
                    "audio: listening on Built-in — 44100.0Hz → 16000.0Hz"));
    // Already configured: a second prepare only stores the new values.
    EXPECT_EQ(capture.prepare(AudioFormat{}, false, kUsb.uid), std::nullopt);
    EXPECT_THAT(system.calls, ElementsAre("setInput alsa_input.pci"));

    system.defaultUID = "gone";
    capture.selectInputForcingReconfigure(std::nullopt);
    EXPECT_EQ(log.texts().back(), "audio: listening on USB Mic — 48000.0Hz → 16000.0Hz");
    EXPECT_THAT(log.texts(), Contains("audio: the system default is stale — using USB Mic"));

    system.list = {kLoopback, kMonitor};  // only virtual inputs: they are selectable after all
    EXPECT_THAT(capture.selectableInputs(), ElementsAre(kLoopback));
    system.list.clear();
    capture.selectInputForcingReconfigure(std::nullopt);
    EXPECT_EQ(log.errors().back(),
              "audio: could not return to the pinned microphone — No microphone available.");
}

TEST_F(AudioCaptureTest, AStreamCarriesTheFirstChannelConverted) {
    capture.prepare(AudioFormat{}, false, kUsb.uid);
    auto stream = begin();
    EXPECT_TRUE(system.running);
    system.deliver(stereo(0.25f, 0.9f));
    system.deliver(stereo(0.25f, 0.9f));
    EXPECT_GT(capture.level(), 0.f);
    EXPECT_EQ(capture.endStream(), 2u);
    EXPECT_EQ(capture.level(), 0.f);
    EXPECT_FALSE(system.running);
    std::size_t samples = 0;
    while (auto b = stream->next()) {
        samples += b->size();
        EXPECT_FLOAT_EQ(b->front(), 0.25f);
    }
    EXPECT_EQ(samples, 480u);  // 2 × 480 frames, halved
    EXPECT_EQ(resamplersMade, 1);
    EXPECT_THAT(log.texts(), Contains("audio: converter 2ch → mono 48000.0Hz → 16000.0Hz"));
    EXPECT_THAT(
        log.texts(),
        Contains("meter: 2 buffers  dBFS min -12.0  mean -12.0  max -12.0  — window is -50…-25"));
    EXPECT_EQ(log.texts().back(), "audio: stream closed — 2 buffers, peak 0.2500");
}

TEST_F(AudioCaptureTest, ANewFormatRebuildsTheConverter) {
    capture.prepare(AudioFormat{}, false, kUsb.uid);
    begin();
    system.deliver(stereo(0.1f, 0.1f));
    system.deliver(stereo(0.1f, 0.1f, 441, 44100));
    system.deliver(stereo(0.1f, 0.1f, 441, 44100));
    capture.endStream();
    EXPECT_EQ(resamplersMade, 2);
}

TEST_F(AudioCaptureTest, SilenceIsRepairedAtTheNextPressOnce) {
    capture.prepare(AudioFormat{}, false, std::nullopt);
    begin();
    for (int i = 0; i < 10; ++i) system.deliver(stereo(0.0005f, 0.0f));
    capture.endStream();
    EXPECT_EQ(
        log.texts().back(),
        "audio: stream closed — 10 buffers, peak 0.0005 (SILENT — check mic permission/device)");
    system.calls.clear();
    begin();
    capture.endStream();
    EXPECT_THAT(log.errors(),
                ElementsAre("audio: last stream was digitally silent — rebuilding the session"));
    EXPECT_THAT(system.calls, ElementsAre("setInput alsa_input.pci", "start", "stop"));
    // An empty stream is not silent.
    EXPECT_EQ(log.texts().back(), "audio: stream closed — 0 buffers, peak 0.0000");
    system.calls.clear();
    begin();
    EXPECT_THAT(system.calls, ElementsAre("start"));
}

TEST_F(AudioCaptureTest, AGoneMicrophoneIsReplacedAtThePress) {
    capture.prepare(AudioFormat{}, false, kUsb.uid);
    system.list = {kBuiltIn};
    begin();
    EXPECT_THAT(log.errors(),
                ElementsAre("audio: held microphone was not live at press — rebuilding"));
    EXPECT_EQ(capture.currentDeviceDescription(), "Built-in [alsa_input.pci]");
}

TEST_F(AudioCaptureTest, ASessionThatWillNotStartFailsAndTheNextPressTriesAgain) {
    capture.prepare(AudioFormat{}, false, std::nullopt);
    system.canStart = false;
    auto failed = capture.beginStream();
    ASSERT_TRUE(std::holds_alternative<UserError>(failed));
    EXPECT_EQ(std::get<UserError>(failed).description, "The microphone could not be opened.");
    EXPECT_THAT(log.errors(), ElementsAre("audio: the capture session would not start"));
    system.canStart = true;
    begin();
    EXPECT_TRUE(system.running);
    EXPECT_THAT(log.texts().back(), ::testing::StartsWith("audio: mic opened in "));
}

// A monitor carries what the speakers play: typing it would type the speakers. It is used only
// when the user named it as the microphone.
TEST_F(AudioCaptureTest, AMonitorIsNeverTakenForAMicrophone) {
    struct Case {
        std::vector<AudioSource> sources;
        std::optional<std::string> defaultUID, preferred;
        std::optional<std::string> listening;  // none: no microphone
    };
    const std::vector<Case> cases = {
        {{kMonitor}, kMonitor.uid, std::nullopt, std::nullopt},
        {{kMonitor}, std::nullopt, std::nullopt, std::nullopt},
        {{kMonitor}, kMonitor.uid, kUsb.uid, std::nullopt},
        {{kMonitor, kBuiltIn}, kMonitor.uid, std::nullopt, kBuiltIn.uid},
        {{kMonitor, kBuiltIn}, kBuiltIn.uid, kMonitor.uid, kMonitor.uid},
        {{kMonitor}, kMonitor.uid, kMonitor.uid, kMonitor.uid},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const auto& c = cases[i];
        testing::FakeAudioSystem server;
        server.list = c.sources;
        server.defaultUID = c.defaultUID;
        AudioCapture fresh(server, [](double, double) { return std::make_unique<Halving>(); });
        auto prepared = fresh.prepare(AudioFormat{}, false, c.preferred);
        auto opened = fresh.beginStream();
        if (c.listening) {
            EXPECT_EQ(prepared, std::nullopt);
            EXPECT_TRUE(std::holds_alternative<std::shared_ptr<AudioStream>>(opened));
            EXPECT_EQ(server.input.value_or(AudioSource{}).uid, *c.listening);
        } else {
            EXPECT_EQ(prepared, UserError{"No microphone available."});
            ASSERT_TRUE(std::holds_alternative<UserError>(opened));
            EXPECT_EQ(std::get<UserError>(opened).description, "No microphone available.");
            EXPECT_FALSE(server.input.has_value());
        }
        fresh.endStream();
    }
}

TEST_F(AudioCaptureTest, WhenTheOnlyMicrophoneGoesThereIsNoneAndNothingIsOffered) {
    testing::VirtualMainLoop loop;
    DeviceWatcher watcher(loop, system, capture);
    std::vector<std::string> events;
    testing::logDeviceEvents(watcher, events);
    system.list = {kBuiltIn, kMonitor};
    ASSERT_EQ(capture.prepare(AudioFormat{}, false, std::nullopt), std::nullopt);
    watcher.start();
    system.list = {kMonitor};
    system.defaultUID = kMonitor.uid;  // what the server falls back to
    system.onSourcesChanged();
    system.onDefaultChanged();
    loop.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("gone alsa_input.pci", "default"));
    EXPECT_THAT(capture.inputNames(), IsEmpty());
    capture.reconcileDevice();
    capture.followSystemDefault();
    auto failed = capture.beginStream();
    ASSERT_TRUE(std::holds_alternative<UserError>(failed));
    EXPECT_EQ(std::get<UserError>(failed).description, "No microphone available.");
    EXPECT_EQ(system.input, kBuiltIn);
}

// The sound server's reasons are fragments for the log; the pill and the menu get sentences.
TEST_F(AudioCaptureTest, AnInputTheServerWillNotOpenIsReportedInTheUsersWords) {
    system.inputError = "the microphone could not be opened";
    EXPECT_EQ(capture.prepare(AudioFormat{}, false, std::nullopt),
              UserError{"The microphone could not be opened."});
    auto failed = capture.beginStream();
    ASSERT_TRUE(std::holds_alternative<UserError>(failed));
    EXPECT_EQ(std::get<UserError>(failed).description, "The microphone could not be opened.");
    EXPECT_THAT(log.errors(),
                ElementsAre("audio: Built-in could not be opened — the microphone could not be "
                            "opened",
                            "audio: Built-in could not be opened — the microphone could not be "
                            "opened"));
    system.inputError.reset();
    begin();
    EXPECT_EQ(capture.currentDeviceDescription(), "Built-in [alsa_input.pci]");
}

TEST_F(AudioCaptureTest, SelectionOperations) {
    capture.prepare(AudioFormat{}, false, std::nullopt);
    system.calls.clear();
    capture.selectInput(std::nullopt);  // unchanged
    capture.selectInput(kUsb.uid);
    capture.selectInput(kUsb.uid);
    capture.followSystemDefault();  // pinned: ignored
    EXPECT_THAT(system.calls, ElementsAre("setInput alsa_input.usb"));
    system.list = {kBuiltIn};
    capture.reconcileDevice();
    EXPECT_THAT(log.texts(),
                Contains("audio: the microphone we were holding is gone — reconfiguring"));
    begin();
    system.calls.clear();
    capture.reconcileDevice();  // streaming: nothing
    EXPECT_THAT(system.calls, IsEmpty());
}

TEST_F(AudioCaptureTest, WatcherReportsTheFirstNewMicrophoneAndTheGoneOnes) {
    testing::VirtualMainLoop loop;
    DeviceWatcher watcher(loop, system, capture);
    std::vector<std::string> events;
    testing::logDeviceEvents(watcher, events);
    int notifications = 0;
    auto c = NotificationCenter::shared().observe(Notifications::nelvoInputsChanged,
                                                  [&](const auto&) { ++notifications; });
    watcher.start();
    AudioSource a{4, "a", "Mic A", 0, 1, 16000}, b{5, "b", "Mic B", 0, 1, 16000};
    system.list.push_back(a);
    system.list.push_back(b);
    system.onSourcesChanged();
    loop.runUntilIdle();
    system.list.erase(system.list.begin());  // the USB mic goes
    system.onSourcesChanged();
    system.onSourcesChanged();  // nothing new at the second look
    loop.runUntilIdle();
    system.onDefaultChanged();
    loop.runUntilIdle();
    EXPECT_THAT(events, ElementsAre("arrived a", "gone alsa_input.usb", "default"));
    EXPECT_EQ(notifications, 3);
    EXPECT_THAT(log.texts(), Contains("audio: Mic A appeared"));
    EXPECT_THAT(log.texts(), Contains("audio: 1 input(s) disappeared"));
}

}  // namespace
}  // namespace nelvo
