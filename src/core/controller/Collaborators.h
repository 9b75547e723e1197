#pragma once

// What the dictation controller drives, each behind a small interface that the real component
// (hotkey monitor, capture, speech engine, device watcher, pill window, sound cues, text injector,
// focus inspector) and the platform services implement, and that tests fake.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/Task.h"
#include "support/AudioStream.h"
#include "support/HUDPlacement.h"
#include "support/UserError.h"
#include "transcription/SpeechTypes.h"

namespace nelvo {

/// The trigger key and Escape, watched across the desktop.
class Hotkeys {
  public:
    virtual ~Hotkeys() = default;
    virtual void setCallbacks(std::function<void()> onPress, std::function<void()> onRelease,
                              std::function<void()> onEscape) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    /// Whether the key watcher is installed after `start()`.
    virtual bool isArmed() const = 0;
};

/// One input device.
struct InputDevice {
    std::string uid;
    std::string name;
    bool operator==(const InputDevice&) const = default;
};

/// The microphone session and its stream.
class Microphone {
  public:
    virtual ~Microphone() = default;
    virtual std::optional<UserError> prepare(AudioFormat target, bool voiceIsolation,
                                             std::optional<std::string> preferredInputUID) = 0;
    virtual std::variant<std::shared_ptr<AudioStream>, UserError> beginStream() = 0;
    /// Ends the stream; returns how many buffers it delivered. Harmless when already ended.
    virtual std::size_t endStream() = 0;
    /// The current input level, 0…1; any thread.
    virtual float level() const = 0;
    virtual std::string currentDeviceDescription() const = 0;
    /// The names of every input device.
    virtual std::vector<std::string> inputNames() const = 0;
    // Selection.
    virtual void selectInput(std::optional<std::string> uid) = 0;
    virtual void selectInputForcingReconfigure(std::optional<std::string> uid) = 0;
    virtual void reconcileDevice() = 0;
    virtual void followSystemDefault() = 0;
};

/// Microphones coming and going, and the system default changing.
class DeviceEvents {
  public:
    virtual ~DeviceEvents() = default;
    virtual void setCallbacks(std::function<void(const InputDevice&)> onArrival,
                              std::function<void(const std::vector<std::string>&)> onDeparture,
                              std::function<void()> onDefaultInputChanged) = 0;
    virtual void start() = 0;
};

/// The pill's floating window.
class PillWindow {
  public:
    virtual ~PillWindow() = default;
    virtual bool exists() const = 0;
    virtual void build() = 0;
    virtual void resizeToFit() = 0;
    /// Brings the window to the front without taking the focus.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void layoutChanged() = 0;
};

struct ScreenPoint {
    double x = 0, y = 0;
};

/// Where the caret is, and the main screen's horizontal middle.
class CaretLocation {
  public:
    virtual ~CaretLocation() = default;
    /// The caret as last looked up; none until a look-up has found it.
    virtual std::optional<ScreenPoint> caret() = 0;
    /// The horizontal middle of the monitor the user works on.
    virtual std::optional<double> mainScreenMidX() = 0;
    /// Where the user works, as last looked up: the monitor the pill belongs on.
    virtual WorkPlace workPlace() { return {}; }
    /// Looks the caret and the work place up again without waiting for them; `found` runs on the
    /// main thread each time an answer brings something new (not when there is none).
    virtual void lookUp(std::function<void()> found) = 0;
};

/// The start and stop knocks.
class Cues {
  public:
    virtual ~Cues() = default;
    virtual void prepare() = 0;
    virtual void started() = 0;
    virtual void stopped() = 0;
};

/// The keys that paste: Control-V in most applications, Control-Shift-V in terminals, and
/// Shift-Insert (from the primary selection) in xterm.
enum class PasteKeys { controlV, controlShiftV, shiftInsert };

/// What the focused element allows, read just before and just after a delivery.
struct FocusSnapshot {
    struct Preceding {
        enum class Kind { character, fieldStart, unknown };
        Kind kind = Kind::unknown;
        std::string character;
        bool operator==(const Preceding&) const = default;
    };
    bool isEditable = true;
    bool isSecure = false;
    /// The field cannot be told from a password field (an empty GTK 4 entry): its text is not
    /// read, and nothing is typed into it.
    bool mayBeSecure = false;
    std::optional<std::string> bundleID;
    Preceding preceding;
    std::optional<std::string> surroundingText;
    bool isConfirmed = false;
    /// The application in front is a terminal, pasted into with these keys. A terminal takes
    /// typed text, but a line break reaches it only inside a paste: typed, it would run a command.
    std::optional<PasteKeys> terminal;
};

class FocusReading {
  public:
    virtual ~FocusReading() = default;
    /// A snapshot of the focused element; never waits on another process from the main thread.
    virtual Task<FocusSnapshot> current() = 0;
};

/// How a delivery went.
struct DeliveryOutcome {
    enum class Kind { delivered, refused, notDelivered };
    Kind kind = Kind::notDelivered;
    std::string method;  // delivered
    std::string reason;  // refused; notDelivered: why, when it was a choice
    static DeliveryOutcome delivered(std::string method) {
        return {Kind::delivered, std::move(method), {}};
    }
    static DeliveryOutcome refused(std::string reason) {
        return {Kind::refused, {}, std::move(reason)};
    }
    static DeliveryOutcome notDelivered() { return {}; }
    /// Left on the clipboard on purpose, for the user to paste.
    static DeliveryOutcome clipboardOnly(std::string why) {
        return {Kind::notDelivered, {}, std::move(why)};
    }
    bool operator==(const DeliveryOutcome&) const = default;
};

/// Types or pastes text into the focused field.
class TextDelivery {
  public:
    virtual ~TextDelivery() = default;
    virtual Task<DeliveryOutcome> inject(std::string text, bool atomic, bool keepOnClipboard) = 0;
};

/// The clipboard, for text.
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    /// Clears the clipboard and puts `text` on it as plain text.
    virtual void setText(const std::string& text) = 0;
};

struct FrontmostApplication {
    std::optional<std::string> name;
    std::optional<std::string> bundleID;
};

/// The desktop around the application.
class Workspace {
  public:
    virtual ~Workspace() = default;
    virtual FrontmostApplication frontmostApplication() = 0;
    /// The desktop's double-click interval.
    virtual Duration doubleClickInterval() = 0;
    /// Opens the desktop's sound (input) settings, when it has such a panel.
    virtual void openSoundSettings() = 0;
};

/// Whether the microphone may be used.
class MicrophoneAccess {
  public:
    enum class State { notDetermined, restricted, denied, authorized, unknown };
    virtual ~MicrophoneAccess() = default;
    virtual State state() = 0;
    /// Logs the platform's microphone mode.
    virtual void logMicrophoneMode() = 0;
};

}  // namespace nelvo
