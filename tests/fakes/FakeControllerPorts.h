#pragma once

// Fakes of what the dictation controller drives. Each records what it was asked and answers as
// the test scripts it.

#include <string>
#include <vector>

#include "core/Permissions.h"
#include "core/controller/Collaborators.h"

namespace nelvo::testing {

class FakeHotkeys final : public Hotkeys {
  public:
    void setCallbacks(std::function<void()> press, std::function<void()> release,
                      std::function<void()> escape) override {
        onPress = std::move(press);
        onRelease = std::move(release);
        onEscape = std::move(escape);
    }
    void start() override {
        ++starts;
        armed = canArm;
    }
    void stop() override { armed = false; }
    bool isArmed() const override { return armed; }

    std::function<void()> onPress, onRelease, onEscape;
    bool canArm = true;
    bool armed = false;
    int starts = 0;
};

class FakeMicrophone final : public Microphone {
  public:
    std::optional<UserError> prepare(AudioFormat target, bool,
                                     std::optional<std::string> uid) override {
        calls.push_back("prepare " + std::to_string(static_cast<int>(target.sampleRate)) + " " +
                        uid.value_or("default"));
        return prepareError;
    }
    std::variant<std::shared_ptr<AudioStream>, UserError> beginStream() override {
        calls.emplace_back("begin");
        if (order) order->emplace_back("microphone");
        if (beginError) return *beginError;
        stream = std::make_shared<AudioStream>();
        for (int i = 0; i < buffers; ++i) stream->push(AudioStream::Buffer(160, 0.1f));
        ended = Latch<bool>();
        return stream;
    }
    std::size_t endStream() override {
        calls.emplace_back("end");
        ended.settle(true);
        return stream ? stream->finish() : 0;
    }
    float level() const override { return currentLevel; }
    std::string currentDeviceDescription() const override { return "Fake Mic (usb)"; }
    std::vector<std::string> inputNames() const override { return names; }
    std::vector<std::string> names{"Built-in", "USB Mic"};
    void selectInput(std::optional<std::string> uid) override {
        calls.push_back("selectInput " + uid.value_or("none"));
    }
    void selectInputForcingReconfigure(std::optional<std::string> uid) override {
        calls.push_back("selectInputForcingReconfigure " + uid.value_or("none"));
    }
    void reconcileDevice() override { calls.emplace_back("reconcileDevice"); }
    void followSystemDefault() override { calls.emplace_back("followSystemDefault"); }

    std::optional<UserError> prepareError;
    std::optional<UserError> beginError;
    int buffers = 10;
    float currentLevel = 0.5f;
    std::shared_ptr<AudioStream> stream;
    Latch<bool> ended;
    std::vector<std::string> calls;
    std::vector<std::string>* order = nullptr;  // shared with other fakes, when set
};

/// Returns its scripted result once the microphone's stream has ended, or hangs when told to.
class FakeTranscriber final : public Transcriber {
  public:
    explicit FakeTranscriber(FakeMicrophone& microphone) : microphone_(microphone) {}

    Task<std::optional<UserError>> prepare(std::vector<std::string> locales) override {
        preparedLocales = locales;
        co_return prepareError;
    }
    std::optional<AudioFormat> audioFormat() const override { return format; }
    std::string noCompatibleAudioFormatDescription() const override {
        return "No audio format the speech models accept.";
    }
    Task<std::variant<SpeechResult, UserError>> transcribe(
        std::shared_ptr<AudioStream>, std::vector<std::string> vocabulary,
        std::function<void(const SpeechTranscript&)> onUpdate) override {
        terms = vocabulary;
        for (const auto& partial : partials) onUpdate({partial, false, partial, "en-US"});
        co_await microphone_.ended;
        if (hang) co_await Latch<bool>();  // never settled
        co_return result;
    }

    std::optional<UserError> prepareError;
    std::optional<AudioFormat> format = AudioFormat{};
    std::variant<SpeechResult, UserError> result = SpeechResult{"hello world", "en-US", 0.9};
    std::vector<std::string> partials;
    bool hang = false;
    std::vector<std::string> preparedLocales;
    std::vector<std::string> terms;

  private:
    FakeMicrophone& microphone_;
};

class FakeDeviceEvents final : public DeviceEvents {
  public:
    void setCallbacks(std::function<void(const InputDevice&)> arrival,
                      std::function<void(const std::vector<std::string>&)> departure,
                      std::function<void()> defaultChanged) override {
        onArrival = std::move(arrival);
        onDeparture = std::move(departure);
        onDefaultInputChanged = std::move(defaultChanged);
    }
    void start() override { started = true; }

    std::function<void(const InputDevice&)> onArrival;
    std::function<void(const std::vector<std::string>&)> onDeparture;
    std::function<void()> onDefaultInputChanged;
    bool started = false;
};

class FakePillWindow final : public PillWindow {
  public:
    bool exists() const override { return built; }
    void build() override { built = true; }
    void resizeToFit() override {}
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    void layoutChanged() override { ++layouts; }
    bool built = false;
    bool visible = false;
    int layouts = 0;
};

/// A look-up finds `caretPoint` once the test calls `answer()`, as the worker's would later.
class FakeCaretLocation final : public CaretLocation {
  public:
    std::optional<ScreenPoint> caret() override { return found; }
    std::optional<double> mainScreenMidX() override { return midX; }
    void lookUp(std::function<void()> onFound) override {
        if (order) order->emplace_back("caret");
        found.reset();
        pending = std::move(onFound);
    }
    void answer() {
        found = caretPoint;
        if (found && pending) std::exchange(pending, nullptr)();
    }
    std::optional<ScreenPoint> caretPoint;
    std::optional<ScreenPoint> found;
    std::function<void()> pending;
    std::optional<double> midX = 640;
    std::vector<std::string>* order = nullptr;
};

class FakeCues final : public Cues {
  public:
    void prepare() override { calls.emplace_back("prepare"); }
    void started() override {
        calls.emplace_back("started");
        if (order) order->emplace_back("cue");
    }
    void stopped() override { calls.emplace_back("stopped"); }
    std::vector<std::string> calls;
    std::vector<std::string>* order = nullptr;
};

class FakeFocusReading final : public FocusReading {
  public:
    Task<FocusSnapshot> current() override { co_return snapshot; }
    FocusSnapshot snapshot;
};

class FakeTextDelivery final : public TextDelivery {
  public:
    struct Call {
        std::string text;
        bool atomic, keepOnClipboard;
    };
    Task<DeliveryOutcome> inject(std::string text, bool atomic, bool keepOnClipboard) override {
        calls.push_back({text, atomic, keepOnClipboard});
        if (hang) co_await Latch<bool>();
        co_return outcome;
    }
    DeliveryOutcome outcome = DeliveryOutcome::delivered("keystroke");
    bool hang = false;
    std::vector<Call> calls;
};

class FakePasteboard final : public Pasteboard {
  public:
    void setText(const std::string& text) override { contents = text; }
    std::optional<std::string> contents;
};

class FakeWorkspace final : public Workspace {
  public:
    FrontmostApplication frontmostApplication() override { return frontmost; }
    Duration doubleClickInterval() override { return interval; }
    void openSoundSettings() override { ++soundSettingsOpened; }
    FrontmostApplication frontmost{"Text Editor", "org.gnome.TextEditor"};
    Duration interval = seconds(0.4);
    int soundSettingsOpened = 0;
};

class FakeMicrophoneAccess final : public MicrophoneAccess {
  public:
    State state() override { return current; }
    void logMicrophoneMode() override { ++modeLogged; }
    State current = State::authorized;
    int modeLogged = 0;
};

class FakeAccessibilityTrust final : public AccessibilityTrust {
  public:
    bool isTrusted() override { return trusted; }
    bool request() override {
        if (grantsOnRequest) trusted = true;
        return trusted;
    }
    bool trusted = true;
    bool grantsOnRequest = false;  // turning the bus on is all it takes
};

}  // namespace nelvo::testing
