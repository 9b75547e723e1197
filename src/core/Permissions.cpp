#include "core/Permissions.h"

#include "support/Log.h"

namespace nelvo {

namespace {
constexpr const char* kBusAdvice =
    "Nelvo reads the keyboard and text fields through the accessibility bus. Turn it on below, "
    "then check again.";
}  // namespace

Permissions::Permissions(AccessibilityTrust& trust, MicrophoneAccess& microphone)
    : trust_(trust), microphone_(microphone) {}

std::string Permissions::stateText(MicrophoneAccess::State state) {
    switch (state) {
        case MicrophoneAccess::State::notDetermined:
            return "not determined (no prompt answered yet)";
        case MicrophoneAccess::State::restricted:
            return "restricted by policy";
        case MicrophoneAccess::State::denied:
            return "denied — must be enabled in System Settings";
        case MicrophoneAccess::State::authorized:
            return "authorized";
        case MicrophoneAccess::State::unknown:
            break;
    }
    return "unknown";
}

bool Permissions::requestAccessibilityIfNeeded() {
    bool trusted = trust_.isTrusted() || trust_.request();
    Log::info(std::string("accessibility trusted = ") + (trusted ? "true" : "false"));
    return trusted;
}

bool Permissions::requestMicrophone() {
    Log::info("mic: status before request = " + stateText(microphone_.state()));
    auto after = microphone_.state();
    Log::info("mic: status after request = " + stateText(after));
    return after == MicrophoneAccess::State::authorized;
}

Permissions::Block Permissions::block(bool accessibility, bool microphone,
                                      const std::vector<std::string>& missing) {
    Block b{accessibility, microphone, std::nullopt, std::nullopt, {}};
    if (accessibility && microphone && missing.empty()) {
        b.readOut = "granted";
    } else if (!missing.empty()) {
        // The bus alone does not make up for what the desktop withholds: each missing piece is
        // named with its step.
        std::string advice = accessibility ? "" : std::string(kBusAdvice);
        for (const auto& step : missing) advice += (advice.empty() ? "" : "\n") + step;
        b.advice = advice;
        if (!microphone) b.buttons.emplace_back("Allow microphone");
        if (!accessibility) b.buttons.emplace_back("Open Accessibility settings");
        b.buttons.emplace_back("Check again");
    } else if (accessibility) {
        b.buttons = {"Allow microphone", "Check again"};
    } else {
        b.advice = kBusAdvice;
        if (!microphone) b.buttons.emplace_back("Allow microphone");
        b.buttons.emplace_back("Open Accessibility settings");
        b.buttons.emplace_back("Check again");
    }
    return b;
}

}  // namespace nelvo
