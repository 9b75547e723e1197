#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/Collaborators.h"
#include "core/hud/HUDState.h"
#include "core/hud/MenuBarGlyph.h"
#include "runtime/Task.h"
#include "support/Signal.h"

namespace nelvo {

class Database;
class FieldWatch;
class Settings;
class TextPolish;
class Vocabulary;

/// Runs dictation: turns the trigger's presses and releases into gestures (hold, tap, double tap
/// to latch hands-free, Escape), opens and closes the microphone stream, runs one dictation task
/// per recording (recognition, corrections, clean-up, delivery, history, outcome), keeps the pill
/// in step and says whether dictation is possible. Main thread only.
class DictationController {
  public:
    struct Components {
        MainLoop& loop;
        Settings& settings;
        Hotkeys& hotkeys;
        Microphone& microphone;
        Transcriber& transcriber;
        DeviceEvents& devices;
        PillWindow& pill;
        CaretLocation& caret;
        Cues& cues;
        TextDelivery& delivery;
        FocusReading& focus;
        Pasteboard& pasteboard;
        Workspace& workspace;
        MicrophoneAccess& access;
        TextPolish& polish;
        Vocabulary& vocabulary;
        Database& store;
        FieldWatch& fieldWatch;
    };

    /// The observable properties.
    enum class Property { isReady, lastError, lastDictation };

    explicit DictationController(Components components);
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    /// Prepares the engine and the capture, wires the callbacks, arms the hotkey and computes
    /// readiness. Once, at launch.
    Task<> prepare();

    // Gestures.
    void pressed();
    void released();
    void escaped();
    /// A trigger with no key to hold (`nelvo --toggle`, a desktop shortcut): starts a hands-free
    /// dictation, or ends the running one as a tap of the key would.
    void toggle();
    void finishHandsFree(const std::string& reason);
    void rearmHotkey();

    // Pill actions.
    void handle(const HUDState::PanelAction& action);
    void undoCancel(std::string text);
    void adoptDevice(std::string uid, std::string name);
    /// Opens the settings window; set by the application.
    std::function<void()> onShowWindow;

    // Microphone policy.
    void offerDevice(const InputDevice& device);
    void devicesDeparted(const std::vector<std::string>& uids);
    void defaultInputChanged();

    bool isReady() const { return isReady_; }

    /// Whether a preparation got through (the key and the devices are watched).

    bool isPrepared() const { return prepared_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    const std::optional<std::string>& lastDictation() const { return lastDictation_; }
    MenuBarGlyph::State glyphState() const;
    HUDState& hud() { return hud_; }
    bool isDictating() const { return session_.isRunning(); }
    bool isHandsFree() const { return isHandsFree_; }
    /// The platform's double-click interval, at most 0.5 s.
    Duration tapWindow();

    Signal<Property> changed;

    /// The user-facing description of a stalled transcription.
    static constexpr const char* transcriptionStalled =
        "Transcription stalled — no audio was received.";

  private:
    void begin();
    void end();
    void cancel();
    void scheduleTapCancel();
    void promoteToHandsFree();
    void startLevelUpdates();
    void stopLevelUpdates();
    void scheduleLevelTick();
    void showPill();
    void hideHUD(double after);
    void setReady(bool ready);
    /// Ready when the key is armed and the microphone authorised; the error says what is missing.
    void settleReadiness(bool microphoneAuthorized);
    void setLastError(std::optional<std::string> error);
    void setLastDictation(std::string text);
    void failPrepare(const std::string& description);
    static std::string noMicrophone() { return "No microphone available."; }
    /// Watches the devices until a microphone appears, then finishes the preparation.
    void awaitMicrophone(const AudioFormat& format);
    /// The key, the devices and readiness, once the microphone is set up.
    void finishPreparation(MicrophoneAccess::State microphoneState);

    Task<> run(std::shared_ptr<AudioStream> stream, std::uint64_t generation);
    Task<std::optional<std::string>> transcribeAndDeliver(std::shared_ptr<AudioStream> stream);
    Task<std::variant<SpeechResult, UserError>> recognize(std::shared_ptr<AudioStream> stream,
                                                          std::vector<std::string> terms);
    Task<> watchdog(Latch<std::variant<SpeechResult, UserError>> first);
    Task<> deliver(std::string text, std::string raw, std::string locale, WallTime started,
                   WallTime releasedAt);
    Task<> landedText(std::int64_t rowID);
    Task<> hideLater(double after);
    Task<> tapCancel(Duration window);
    Task<> insertAfterCancel(std::string text);

    MainLoop& loop_;
    Settings& settings_;
    Hotkeys& hotkeys_;
    Microphone& microphone_;
    Transcriber& transcriber_;
    DeviceEvents& devices_;
    PillWindow& pill_;
    CaretLocation& caret_;
    Cues& cues_;
    TextDelivery& delivery_;
    FocusReading& focus_;
    Pasteboard& pasteboard_;
    Workspace& workspace_;
    MicrophoneAccess& access_;
    TextPolish& polish_;
    Vocabulary& vocabulary_;
    Database& store_;
    FieldWatch& fieldWatch_;

    HUDState hud_;
    bool isReady_ = false;
    bool prepared_ = false;  // a preparation got through, and the key's callbacks are in place
    std::optional<std::string> lastError_;
    std::optional<std::string> lastDictation_;

    TaskHandle session_;
    std::optional<WallTime> pressedAt_;
    std::optional<WallTime> releasedAt_;
    bool hasReleased_ = false;
    std::string prefilled_;  // the settled transcript the clean-up last started on
    std::optional<WallTime> startedAt_;
    TimerHandle levelTimer_;
    bool isHandsFree_ = false;
    bool ignoreNextRelease_ = false;
    std::optional<WallTime> latchedAt_;
    bool wasCanceled_ = false;
    TaskHandle pendingTap_;
    // Which recording the current dictation task belongs to: a task that ends after a newer
    // recording began leaves that recording's state alone.
    std::uint64_t generation_ = 0;

    Lifetime lifetime_;
};

}  // namespace nelvo
