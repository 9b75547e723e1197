#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/controller/Collaborators.h"

namespace nelvo {

/// Whether this process may watch the keyboard and read other applications' fields.
class AccessibilityTrust {
  public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isTrusted() = 0;
    /// Asks for trust (on Linux: turns the accessibility bus on); answers the trust afterwards.
    virtual bool request() = 0;
    /// What the session lacks beyond the trust itself, each with the exact step that grants it.
    virtual std::vector<std::string> missingSteps() { return {}; }
};

/// The grants dictation needs: queries, requests and their log lines, and the texts of the
/// permissions block of the settings window.
class Permissions {
  public:
    Permissions(AccessibilityTrust& trust, MicrophoneAccess& microphone);

    /// Asks for trust when it is missing; logs and answers it.
    bool requestAccessibilityIfNeeded();
    /// Logs the microphone's state before and after asking; answers whether it is granted. On
    /// Linux nothing is granted per application: asking reads the state again.
    bool requestMicrophone();
    /// The grants as they are now, without asking.
    bool accessibilityGranted() { return trust_.isTrusted(); }
    bool microphoneGranted() { return microphone_.state() == MicrophoneAccess::State::authorized; }
    /// What this session lacks for dictation, each with the step that grants it.
    std::vector<std::string> missingSteps() { return trust_.missingSteps(); }
    /// What the system does with the fn key: nothing on Linux.
    static int fnSystemAction() { return 0; }
    static std::string stateText(MicrophoneAccess::State state);

    /// The permissions block: its status lines, the advice and the buttons, by case.
    struct Block {
        bool accessibility = false;
        bool microphone = false;
        std::optional<std::string> readOut;  // "granted"
        std::optional<std::string> advice;
        std::vector<std::string> buttons;
        bool operator==(const Block&) const = default;
    };
    /// `missing`: what the session lacks beyond the accessibility bus, with the steps to take.
    static Block block(bool accessibility, bool microphone,
                       const std::vector<std::string>& missing = {});

  private:
    AccessibilityTrust& trust_;
    MicrophoneAccess& microphone_;
};

}  // namespace nelvo
