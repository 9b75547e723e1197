#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/HotkeyTrigger.h"

namespace nelvo {

/// The first-run walk-through: its three steps, their texts and the footer's buttons. The window
/// shows what this says.
class Onboarding {
  public:
    enum class Step { welcome, permissions, tryIt };

    struct Button {
        enum class Effect { next, back, refreshAndNext, finish };
        std::string label;
        bool primary = false;
        bool returnKey = false;
        Effect effect = Effect::next;
        bool operator==(const Button&) const = default;
    };

    struct PermissionRow {
        std::string title, detail;
        bool granted = false;
        std::string button;  // shown only when not granted
    };

    Onboarding(bool accessibility, bool microphone)
        : accessibility_(accessibility), microphone_(microphone) {}

    Step step() const { return step_; }
    /// "1 of 3".
    std::string counter() const;
    std::vector<Button> buttons() const;
    /// Follows a footer button: moves the step, or says to refresh the permissions or finish.
    Button::Effect press(const Button& button);

    void setPermissions(bool accessibility, bool microphone) {
        accessibility_ = accessibility;
        microphone_ = microphone;
    }
    /// What the session lacks beyond the two permissions, each with its step.
    void setMissingSteps(std::vector<std::string> steps) { missingSteps_ = std::move(steps); }
    std::vector<PermissionRow> permissionRows() const;
    /// Shown under the rows while Accessibility or something the session lacks is missing.
    std::optional<std::string> accessibilityNote() const;

    /// The text area of the last step changed.
    void typed(const std::string& text) {
        if (!text.empty()) heardSomething_ = true;
    }
    bool heardSomething() const { return heardSomething_; }

    /// The first step's lines; Spanish is promised only once a multilingual model is installed.
    static std::vector<std::string> welcomeLines(bool multilingual);
    static std::string permissionsLead() { return "Two permissions, and what each is for."; }
    /// Where the session cannot see the key (`keySeen` false), the command that works instead.
    static std::vector<std::string> tryItLines(HotkeyTrigger trigger, bool keySeen = true);
    static std::string doneLine() { return "That is the whole app."; }
    /// The fn notice's two sentences, when it is shown.
    static std::optional<std::vector<std::string>> fnNotice(HotkeyTrigger trigger,
                                                            int fnSystemAction, bool preview);

  private:
    Step step_ = Step::welcome;
    bool accessibility_;
    bool microphone_;
    bool heardSomething_ = false;
    std::vector<std::string> missingSteps_;
};

/// The small animated mark of the window headers: two eyes that blink and glance now and then.
namespace NelvoMark {

struct Parameters {
    double period = 24;
    std::vector<double> blinks{3.0, 12.4, 20.8};
    double blinkDuration = 0.12;
    std::vector<std::pair<double, int>> glances{{6.6, -1}, {15.4, 1}};
    double glanceOut = 0.55;
    double glanceHold = 1.3;
};

struct Eyes {
    double frameWidth = 0, frameHeight = 0;
    double eyeWidth = 0, eyeHeight = 0, radius = 0;
    double gap = 0;
    double offset = 0;  // horizontal, both eyes
};

/// −1…1: where the eyes look at `t` seconds into the period.
double glanceOffset(double t, const Parameters& parameters = {});
/// The eyes of a mark `height` points tall at wall-clock `seconds` since 1970.
Eyes eyes(double height, double seconds, bool reduceMotion, const Parameters& parameters = {});

}  // namespace NelvoMark
}  // namespace nelvo
