// The audio adapters against a real sound server (PipeWire with its pulse server), started for
// this test program by scripts/fixture/sound-server, with a pipe-source microphone.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/audio/AudioCapture.h"
#include "core/audio/DeviceWatcher.h"
#include "core/audio/Feedback.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/DeviceEventLog.h"
#include "fakes/FakeAudioSystem.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/VirtualMainLoop.h"
#include "platform/pulse/PulseAudioSystem.h"
#include "platform/soxr/SoxrResampler.h"
#include "support/Settings.h"

namespace nelvo {
namespace {

using ::testing::Contains;

std::string runtimeDir;

void pactl(const std::string& arguments, const std::string& dir = runtimeDir) {
    std::string command = "XDG_RUNTIME_DIR='" + dir + "' pactl " + arguments + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void fixture(const std::string& action, const std::string& dir) {
    std::string command =
        std::string(NELVO_SOURCE_DIR) + "/scripts/fixture/sound-server " + action + " " + dir;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A sound server of the test's own, which it may stop and start again; the adapters made while
// it lives connect to it.
struct OwnServer {
    OwnServer() {
        char pattern[] = "/tmp/nelvo-sound-own-XXXXXX";
        dir = ::mkdtemp(pattern);
        fixture("start", dir);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~OwnServer() {
        fixture("stop", dir);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void restart() {
        fixture("stop", dir);
        fixture("start", dir);
    }
    std::string dir;
};

// Writes float samples into a pipe; false when it does not open or takes less than all of them.
bool writeAll(const std::string& fifo, const std::vector<float>& samples) {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const char* p = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size() * sizeof(float);
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= std::size_t(n);
    }
    ::close(fd);
    return left == 0;
}

// Writes float samples to a pipe source's fifo, from a thread (the write blocks while the server
// is not reading).
void feed(const std::string& fifo, std::vector<float> samples) {
    std::thread([fifo, samples = std::move(samples)] { writeAll(fifo, samples); }).detach();
}

// Plays float samples on the fixture's microphone (DIR/mic.fifo; no more than its pipe holds, so
// the write does not wait), and returns once the recording has had every one of them: the pipe is
// drained and the sound has come through the server (tests/tools/fifo-drained.py). False after
// 10 s.
bool play(const std::string& fifo, const std::vector<float>& samples) {
    if (!writeAll(fifo, samples)) return false;
    const std::string drained =
        std::string(NELVO_SOURCE_DIR) + "/tests/tools/fifo-drained.py '" + fifo + "'";
    for (int i = 0; i < 200; ++i) {
        if (std::system(drained.c_str()) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<float> tone(double seconds, double rate, int channels, std::vector<float> amplitude) {
    std::vector<float> out;
    for (std::size_t i = 0; i < std::size_t(seconds * rate); ++i) {
        for (int c = 0; c < channels; ++c) {
            out.push_back(amplitude[std::size_t(c)] *
                          float(std::sin(2 * M_PI * 440 * double(i) / rate) >= 0 ? 1 : -1));
        }
    }
    return out;
}

std::vector<float> drain(AudioStream& stream) {
    std::vector<float> all;
    while (auto b = stream.next()) all.insert(all.end(), b->begin(), b->end());
    return all;
}

std::size_t loud(const std::vector<float>& samples, float above = 0.05f) {
    return std::size_t(std::count_if(samples.begin(), samples.end(),
                                     [&](float v) { return std::fabs(v) > above; }));
}

class SoundServer : public ::testing::Test {
  protected:
    testing::CapturedLog log;
    PulseAudioSystem pulse;
    AudioCapture capture{pulse, soxrResamplers()};
};

TEST_F(SoundServer, ListsTheSourcesAndTheDefault) {
    ASSERT_TRUE(pulse.isConnected());
    auto sources = pulse.sources();
    auto mic = std::find_if(sources.begin(), sources.end(),
                            [](const auto& s) { return s.uid == "fakemic"; });
    ASSERT_NE(mic, sources.end());
    EXPECT_EQ(mic->channels, 1);
    EXPECT_EQ(mic->sampleRate, 16000);
    EXPECT_EQ(pulse.defaultSourceUID(), "fakemic");
    auto monitor = std::find_if(sources.begin(), sources.end(),
                                [](const auto& s) { return s.uid == "speakers.monitor"; });
    ASSERT_NE(monitor, sources.end());
    EXPECT_EQ(monitor->transport, fourCharacterCode("virt"));
    EXPECT_EQ(pulse.state(), MicrophoneAccess::State::authorized);
}

TEST_F(SoundServer, CapturesWhatTheMicrophoneHearsCompletely) {
    ASSERT_EQ(capture.prepare(AudioFormat{16000, 1}, false, std::nullopt), std::nullopt);
    auto opened = capture.beginStream();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<AudioStream>>(opened));
    auto stream = std::get<std::shared_ptr<AudioStream>>(opened);
    // The tone goes in once the record stream runs (its first buffer of the server's silence is
    // in): the pipe microphone plays in real time whether anyone records or not.
    std::vector<float> samples;
    for (int i = 0; i < 200 && samples.empty(); ++i) {
        if (auto b = stream->tryNext())
            samples.insert(samples.end(), b->begin(), b->end());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(samples.empty()) << "the record stream never started";
    ASSERT_TRUE(play(runtimeDir + "/mic.fifo", tone(1.0, 16000, 1, {0.5f})));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stream's last buffers
    EXPECT_GT(capture.endStream(), 10u);
    auto rest = drain(*stream);
    samples.insert(samples.end(), rest.begin(), rest.end());
    // Every sample of the second of sound arrives; the server pads the rest with silence.
    EXPECT_NEAR(double(loud(samples)), 16000, 16000 * 0.02);
    EXPECT_THAT(log.texts(), Contains("audio: listening on fakemic — 16000.0Hz → 16000.0Hz"));
}

TEST_F(SoundServer, AStereoSourceYieldsItsFirstChannelResampled) {
    std::string fifo = runtimeDir + "/stereo.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pactl("load-module module-pipe-source source_name=stereomic file=" + fifo +
          " format=float32le rate=48000 channels=2");
    // The module is loaded before the server lists its source.
    for (int i = 0; i < 50 && !capture.device("stereomic"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(capture.prepare(AudioFormat{16000, 1}, false, "stereomic"), std::nullopt);
    auto stream = std::get<std::shared_ptr<AudioStream>>(capture.beginStream());
    feed(fifo, tone(1.0, 48000, 2, {0.5f, 0.0f}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    capture.endStream();
    auto samples = drain(*stream);
    EXPECT_NEAR(double(loud(samples, 0.2f)), 16000, 16000 * 0.1);  // the left channel, at 16 kHz
    EXPECT_THAT(log.texts(), Contains("audio: converter 2ch → mono 48000.0Hz → 16000.0Hz"));
}

TEST_F(SoundServer, DeviceEventsAndDefaultChanges) {
    testing::VirtualMainLoop loop;
    capture.prepare(AudioFormat{16000, 1}, false, std::nullopt);
    DeviceWatcher watcher(loop, pulse, capture);
    std::vector<std::string> events;
    testing::logDeviceEvents(watcher, events);
    watcher.start();
    std::string fifo = runtimeDir + "/second.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pactl("load-module module-null-sink sink_name=second");  // its monitor is virtual: no offer
    pactl("load-module module-pipe-source source_name=secondmic file=" + fifo +
          " format=float32le rate=16000 channels=1");
    for (int i = 0; i < 40 && events.empty(); ++i) loop.waitForPost(std::chrono::milliseconds(100));
    loop.waitForPost(std::chrono::milliseconds(300));
    EXPECT_THAT(events, Contains("arrived secondmic"));
    EXPECT_THAT(events, ::testing::Not(Contains("arrived second.monitor")));
    events.clear();
    pactl("set-default-source secondmic");
    for (int i = 0; i < 40 && events.empty(); ++i) loop.waitForPost(std::chrono::milliseconds(100));
    EXPECT_THAT(events, Contains("default"));
    pactl("set-default-source fakemic");
}

TEST_F(SoundServer, TheStartCuePlays) {
    Settings settings(std::make_shared<testing::MemoryPreferenceStore>());
    auto output = std::make_shared<PulseAudioSystem>();
    Feedback feedback(settings, output);
    feedback.prepare();
    EXPECT_THAT(log.errors(), ::testing::IsEmpty());
    // Listen to the speakers' monitor while the cue plays.
    ASSERT_EQ(capture.prepare(AudioFormat{16000, 1}, false, "speakers.monitor"), std::nullopt);
    auto stream = std::get<std::shared_ptr<AudioStream>>(capture.beginStream());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    feedback.started();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    capture.endStream();
    auto samples = drain(*stream);
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.02f);
    EXPECT_LT(peak, 0.1f);  // the cue peaks at 0.055 of full scale
}

// libsoxr's filter delays its output: what it still holds when a stream ends belongs to that
// stream, not to the start of the next one.
TEST(SoxrConversion, EachStreamGetsAllOfItsOwnAudioAndNothingOfTheLast) {
    testing::CapturedLog log;
    testing::FakeAudioSystem system;
    system.list = {AudioSource{1, "mic48", "Mic", fourCharacterCode("usb "), 1, 48000}};
    system.defaultUID = "mic48";
    AudioCapture capture(system, soxrResamplers());
    ASSERT_EQ(capture.prepare(AudioFormat{16000, 1}, false, std::nullopt), std::nullopt);
    auto record = [&](float amplitude) {
        auto stream = std::get<std::shared_ptr<AudioStream>>(capture.beginStream());
        for (int b = 0; b < 25; ++b) {  // 25 × 20 ms
            PcmBuffer buffer{{48000, 1}, {}};
            for (int i = 0; i < 960; ++i) {
                double t = double(b * 960 + i) / 48000;
                buffer.samples.push_back(amplitude * float(std::sin(2 * M_PI * 440 * t)));
            }
            system.deliver(std::move(buffer));
        }
        capture.endStream();
        return drain(*stream);
    };
    auto spoken = record(0.5f);
    auto quiet = record(0.f);
    // Half a second at 16 kHz, up to the rounding of the rate ratio.
    EXPECT_NEAR(double(spoken.size()), 8000, 2);
    EXPECT_NEAR(double(quiet.size()), 8000, 2);
    EXPECT_GT(loud(std::vector<float>(spoken.end() - 100, spoken.end()), 0.2f), 30u);
    EXPECT_EQ(loud(quiet, 0.001f), 0u);
}

// A second of the microphone's tone, captured in a dictation that ends once it is heard; how many
// samples came.
std::size_t dictate(AudioCapture& capture, const std::string& fifo) {
    auto opened = capture.beginStream();
    if (auto* error = std::get_if<UserError>(&opened)) {
        ADD_FAILURE() << error->description;
        return 0;
    }
    auto stream = std::get<std::shared_ptr<AudioStream>>(opened);
    EXPECT_TRUE(play(fifo, tone(1.0, 16000, 1, {0.5f}))) << "the microphone did not play the tone";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capture.endStream();
    return loud(drain(*stream));
}

// The peak of what the speakers play while `play` runs, heard on their monitor.
float speakersPeak(const std::function<void()>& play) {
    PulseAudioSystem pulse;
    AudioCapture listener(pulse, soxrResamplers());
    if (listener.prepare(AudioFormat{16000, 1}, false, "speakers.monitor")) return -1;
    auto stream = std::get<std::shared_ptr<AudioStream>>(listener.beginStream());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    play();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    listener.endStream();
    float peak = 0;
    for (float v : drain(*stream)) peak = std::max(peak, std::fabs(v));
    return peak;
}

// PipeWire is started again on updates and by users: the next press records, and the cues play.
TEST(SoundServerRestart, TheNextPressRecordsAndTheCuesPlayAgain) {
    testing::CapturedLog log;
    OwnServer server;
    auto pulse = std::make_shared<PulseAudioSystem>();
    AudioCapture capture(*pulse, soxrResamplers());
    Settings settings(std::make_shared<testing::MemoryPreferenceStore>());
    Feedback feedback(settings, pulse);
    feedback.prepare();
    ASSERT_EQ(capture.prepare(AudioFormat{16000, 1}, false, std::nullopt), std::nullopt);
    // The tone is heard (its completeness is another test's).
    EXPECT_GT(dictate(capture, server.dir + "/mic.fifo"), 16000u * 8 / 10);

    server.restart();
    EXPECT_GT(dictate(capture, server.dir + "/mic.fifo"), 16000u * 8 / 10);
    EXPECT_THAT(log.texts(), Contains("audio: the record stream was lost — opening it again"));
    float peak = speakersPeak([&] { feedback.started(); });
    EXPECT_GT(peak, 0.02f);
    EXPECT_LT(peak, 0.1f);
    EXPECT_THAT(log.errors(), ::testing::IsEmpty());
}

// How many of the server's sink inputs play a sound of Nelvo's.
int cuesSounding(const std::string& dir) {
    std::string command =
        "XDG_RUNTIME_DIR='" + dir + "' pactl list sink-inputs | grep -c 'nelvo-cue-'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    int count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
    ::pclose(pipe);
    return count;
}

// A sound played again while it still sounds starts over: one sound, never two on top of each
// other, whether the server has answered the first play yet or not.
TEST(SoundServerCues, APlayWhileTheSoundStillPlaysRestartsIt) {
    testing::CapturedLog log;
    OwnServer server;  // the long sound ends with it
    PulseAudioSystem pulse;
    std::vector<double> sound(std::size_t(Feedback::sampleRate) * 30, 0.0);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = 0.05 * std::sin(2 * M_PI * 440 * double(i) / Feedback::sampleRate);
    std::string error;
    auto player = pulse.makePlayer(Feedback::wav(sound), error);
    ASSERT_TRUE(player) << error;
    for (int gapMs : {0, 300}) {
        SCOPED_TRACE(gapMs);
        player->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        player->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server has both
        // Two sounds on top of each other would both last 30 s.
        for (int i = 0; i < 100 && cuesSounding(server.dir) != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(cuesSounding(server.dir), 1);
    }
    EXPECT_THAT(log.errors(), ::testing::IsEmpty());
}

// Without a microphone the speakers' monitor is no stand-in: it carries what the speakers play.
// Nothing is recorded from it, and it is not offered as a new microphone.
TEST(SoundServerMonitors, WhenTheOnlyMicrophoneGoesThereIsNone) {
    testing::CapturedLog log;
    OwnServer server;
    PulseAudioSystem pulse;
    AudioCapture capture(pulse, soxrResamplers());
    ASSERT_EQ(capture.prepare(AudioFormat{16000, 1}, false, std::nullopt), std::nullopt);
    testing::VirtualMainLoop loop;
    DeviceWatcher watcher(loop, pulse, capture);
    std::vector<std::string> events;
    testing::logDeviceEvents(watcher, events);
    watcher.start();
    pactl("unload-module module-pipe-source", server.dir);
    for (int i = 0; i < 40 && events.empty(); ++i) loop.waitForPost(std::chrono::milliseconds(100));
    loop.waitForPost(std::chrono::milliseconds(500));
    EXPECT_THAT(events, Contains("gone fakemic"));
    EXPECT_THAT(events, ::testing::Each(::testing::Not(::testing::StartsWith("arrived "))));
    auto sources = pulse.sources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources.front().monitor);
    EXPECT_THAT(capture.inputNames(), ::testing::IsEmpty());
    auto failed = capture.beginStream();
    ASSERT_TRUE(std::holds_alternative<UserError>(failed));
    EXPECT_EQ(std::get<UserError>(failed).description, "No microphone available.");

    // Started without one, it has none either.
    PulseAudioSystem later;
    AudioCapture fresh(later, soxrResamplers());
    EXPECT_EQ(fresh.prepare(AudioFormat{16000, 1}, false, std::nullopt),
              UserError{"No microphone available."});
}

TEST(SoundServerComings, NoServerFailsCleanlyAndTheNextPressFindsItBack) {
    testing::CapturedLog log;
    char pattern[] = "/tmp/nelvo-sound-later-XXXXXX";
    std::string later = ::mkdtemp(pattern);
    ::setenv("XDG_RUNTIME_DIR", later.c_str(), 1);
    {
        PulseAudioSystem pulse;
        AudioCapture capture(pulse, soxrResamplers());
        EXPECT_FALSE(pulse.isConnected());
        EXPECT_EQ(pulse.state(), MicrophoneAccess::State::denied);
        EXPECT_EQ(capture.prepare(AudioFormat{16000, 1}, false, std::nullopt),
                  UserError{"No microphone available."});
        auto failed = capture.beginStream();
        ASSERT_TRUE(std::holds_alternative<UserError>(failed));
        EXPECT_EQ(std::get<UserError>(failed).description, "No microphone available.");

        std::string fixture = std::string(NELVO_SOURCE_DIR) + "/scripts/fixture/sound-server";
        ASSERT_EQ(std::system((fixture + " start " + later).c_str()), 0);
        auto opened = capture.beginStream();  // the next press reconnects
        EXPECT_TRUE(std::holds_alternative<std::shared_ptr<AudioStream>>(opened));
        capture.endStream();
        EXPECT_EQ(std::system((fixture + " stop " + later).c_str()), 0);
    }
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(later, ignored);
}

}  // namespace
}  // namespace nelvo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    char pattern[] = "/tmp/nelvo-sound-XXXXXX";
    nelvo::runtimeDir = ::mkdtemp(pattern);
    std::string fixture = std::string(NELVO_SOURCE_DIR) + "/scripts/fixture/sound-server";
    if (std::system((fixture + " start " + nelvo::runtimeDir).c_str()) != 0) {
        std::fprintf(stderr, "the sound server fixture did not start\n");
        return 1;
    }
    ::setenv("XDG_RUNTIME_DIR", nelvo::runtimeDir.c_str(), 1);
    int result = RUN_ALL_TESTS();
    if (std::system((fixture + " stop " + nelvo::runtimeDir).c_str()) != 0) result = 1;
    // The stopping server may still be removing its own lock file.
    std::error_code ignored;
    std::filesystem::remove_all(nelvo::runtimeDir, ignored);
    return result;
}
