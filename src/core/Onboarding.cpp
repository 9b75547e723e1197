#include "core/Onboarding.h"

#include <algorithm>
#include <cmath>

namespace nelvo {

std::string Onboarding::counter() const {
    return std::to_string(static_cast<int>(step_) + 1) + " of 3";
}

std::vector<Onboarding::Button> Onboarding::buttons() const {
    using Effect = Button::Effect;
    switch (step_) {
        case Step::welcome:
            return {{"Continue", true, true, Effect::next}};
        case Step::permissions:
            if (accessibility_ && microphone_) {
                return {{"Back", false, false, Effect::back},
                        {"Continue", true, true, Effect::refreshAndNext}};
            }
            return {{"Back", false, false, Effect::back},
                    {"Skip for now", false, false, Effect::refreshAndNext}};
        case Step::tryIt:
            if (heardSomething_) {
                return {{"Back", false, false, Effect::back}, {"Done", true, true, Effect::finish}};
            }
            return {{"Back", false, false, Effect::back},
                    {"Finish later", false, true, Effect::finish}};
    }
    return {};
}

Onboarding::Button::Effect Onboarding::press(const Button& button) {
    switch (button.effect) {
        case Button::Effect::next:
        case Button::Effect::refreshAndNext:
            if (step_ != Step::tryIt) step_ = static_cast<Step>(static_cast<int>(step_) + 1);
            break;
        case Button::Effect::back:
            if (step_ != Step::welcome) step_ = static_cast<Step>(static_cast<int>(step_) - 1);
            break;
        case Button::Effect::finish:
            break;
    }
    return button.effect;
}

std::vector<Onboarding::PermissionRow> Onboarding::permissionRows() const {
    return {
        {"Microphone",
         "To hear you. Audio is transcribed on this computer and never written to disk.",
         microphone_, "Allow"},
        {"Accessibility", "To watch for the key you hold, and to type into other apps.",
         accessibility_, "Open settings"},
    };
}

std::optional<std::string> Onboarding::accessibilityNote() const {
    if (!missingSteps_.empty()) {
        std::string note;
        for (const auto& step : missingSteps_) note += (note.empty() ? "" : "\n") + step;
        return note;
    }
    if (accessibility_) return std::nullopt;
    return "Applications started before this may need a restart before Nelvo can read their "
           "fields";
}

std::vector<std::string> Onboarding::welcomeLines(bool multilingual) {
    return {"Hold a key, say something, and it appears where you were typing.",
            "Dictation that never leaves your computer. No account, no subscription. Nelvo "
            "downloads its speech model once, and nothing else.",
            "Your voice is transcribed on this computer.",
            multilingual ? "English and Spanish, detected automatically."
                         : "English now; Spanish once you download a model in Settings → "
                           "Languages.",
            "Nelvo needs two permissions. Both are explained next."};
}

std::vector<std::string> Onboarding::tryItLines(HotkeyTrigger trigger, bool keySeen) {
    if (!keySeen) {
        return {"Run nelvo --toggle (or the shortcut you gave it) and say something.",
                "Run it again when you are done. " + std::string(label(trigger)) +
                    " works after the step named under Permissions in Settings."};
    }
    return {"Hold " + std::string(label(trigger)) + " and say something.",
            "Keep holding while you speak. Let go when you are done."};
}

std::optional<std::vector<std::string>> Onboarding::fnNotice(HotkeyTrigger trigger,
                                                             int fnSystemAction, bool preview) {
    if (trigger != HotkeyTrigger::fn) return std::nullopt;
    std::string what;
    switch (fnSystemAction) {
        case 1:
            what = "change your input source";
            break;
        case 2:
            what = "open the emoji picker";
            break;
        case 3:
            what = "start Apple's own dictation";
            break;
        default:
            if (!preview) return std::nullopt;
            what = "open the emoji picker";
    }
    return std::vector<std::string>{
        "Double-tapping fn will also " + what + ".",
        "Holding fn is fine — macOS only does that on a tap. To use double-tap for hands-free, "
        "set fn to “Do Nothing” in Keyboard settings."};
}

namespace NelvoMark {

double glanceOffset(double t, const Parameters& p) {
    for (const auto& [start, direction] : p.glances) {
        const double c = t - start;
        if (c < 0 || c >= 2 * p.glanceOut + p.glanceHold) continue;
        double e = 0;
        if (c < p.glanceOut) {
            e = c / p.glanceOut;
        } else if (c < p.glanceOut + p.glanceHold) {
            return direction;
        } else {
            e = 1 - (c - p.glanceOut - p.glanceHold) / p.glanceOut;
        }
        e = std::clamp(e, 0.0, 1.0);
        return direction * e * e * (3 - 2 * e);
    }
    return 0;
}

Eyes eyes(double height, double seconds, bool reduceMotion, const Parameters& p) {
    const double u = height / 16.4;
    Eyes e;
    e.eyeWidth = 7.378048780487806 * u;
    e.gap = 15 * u;
    e.frameWidth = e.eyeWidth + e.gap;
    e.frameHeight = height;
    const double t = reduceMotion ? 0 : std::fmod(seconds, p.period);
    e.offset = reduceMotion ? 0 : 3.2 * 0.45 * u * glanceOffset(t, p);
    const bool blinking =
        !reduceMotion && std::any_of(p.blinks.begin(), p.blinks.end(),
                                     [&](double b) { return std::abs(t - b) < p.blinkDuration; });
    if (blinking) {
        e.eyeHeight = std::max(1.6 * u, 1.4);
        e.radius = 0.8 * u;
    } else {
        e.eyeHeight = height;
        e.radius = std::min(height, e.eyeWidth) / 2;
    }
    return e;
}

}  // namespace NelvoMark
}  // namespace nelvo
