#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/AudioSystem.h"
#include "support/HotkeyTrigger.h"
#include "support/Signal.h"

namespace nelvo {

class AudioCapture;
class Cues;
class LaunchAtLogin;
class Settings;

/// The general pane: the trigger, the microphone, the cues, the clean-up switches, launch at
/// login and the appearance. Every control writes its setting at once.
class GeneralPane {
  public:
    struct Parts {
        Settings& settings;
        AudioCapture& capture;
        LaunchAtLogin& launchAtLogin;
        Cues& cues;
        std::function<bool()> isDictating;
        std::function<void()> rearmHotkey;
    };

    explicit GeneralPane(Parts parts);

    /// Re-reads what can change while the window is closed: the login item and the microphones.
    void shown();
    /// The microphones again (the sound server's sources changed).
    void refreshInputs();

    void setTrigger(HotkeyTrigger trigger);
    /// Pins a microphone, or follows the system default with none.
    void pin(std::optional<std::string> uid);
    void setSound(bool on);
    void setCleanup(bool on);
    void setFormatting(bool on);
    void setFastMode(bool on);
    void setLaunchAtLogin(bool on);
    /// Stores the appearance and tells the window.
    void setAppearance(const std::string& value);

    // Microphone rules.
    const std::vector<AudioSource>& inputs() const { return inputs_; }
    const std::optional<std::string>& pinnedUID() const { return pinnedUID_; }
    bool pinnedIsAway() const;
    std::string systemDefaultLabel() const;
    /// The picker's value: empty for the system default.
    std::string pickerValue() const;
    std::string microphoneExplanation() const;

    // The rest of the rows.
    bool launchAtLogin() const { return launchAtLogin_; }
    const std::string& launchStatus() const { return launchStatus_; }
    bool launchAwaitsApproval() const;
    std::string launchExplanation() const;

    Signal<> changed;

  private:
    Parts parts_;
    std::vector<AudioSource> inputs_;
    std::optional<std::string> systemDefaultName_;
    std::optional<std::string> pinnedUID_;
    std::optional<std::string> pinnedName_;
    bool launchAtLogin_ = false;
    std::string launchStatus_;
    Connection inputsChanged_;
};

}  // namespace nelvo
