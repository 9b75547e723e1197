#include "core/settings/GeneralPane.h"

#include "core/Updates.h"
#include "core/audio/AudioCapture.h"
#include "core/controller/Collaborators.h"
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "support/Settings.h"

namespace nelvo {

GeneralPane::GeneralPane(Parts parts) : parts_(std::move(parts)) {
    inputsChanged_ = NotificationCenter::shared().observe(
        Notifications::nelvoInputsChanged,
        [this](const std::optional<std::string>&) { refreshInputs(); });
    shown();
}

void GeneralPane::shown() {
    const auto status = parts_.launchAtLogin.status();
    launchAtLogin_ = status == LaunchAtLogin::Status::enabled;
    launchStatus_ = LaunchAtLogin::statusText(status);
    refreshInputs();
}

void GeneralPane::refreshInputs() {
    inputs_ = parts_.capture.selectableInputs();
    auto fallback = parts_.capture.defaultInput();
    systemDefaultName_ = fallback ? std::optional(fallback->name) : std::nullopt;
    pinnedUID_ = parts_.settings.preferredInputUID();
    pinnedName_ = parts_.settings.preferredInputName();
    changed.emit();
}

void GeneralPane::setTrigger(HotkeyTrigger trigger) {
    parts_.settings.setTrigger(trigger);
    if (parts_.rearmHotkey) parts_.rearmHotkey();
    changed.emit();
}

void GeneralPane::pin(std::optional<std::string> uid) {
    if (uid && uid->empty()) uid.reset();
    std::optional<std::string> name;
    if (uid) {
        for (const auto& input : inputs_) {
            if (input.uid == *uid) name = input.name;
        }
    }
    parts_.settings.setPreferredInputUID(uid);
    parts_.settings.setPreferredInputName(name);
    pinnedUID_ = uid;
    pinnedName_ = name;
    if (parts_.isDictating && parts_.isDictating()) {
        Log::info("controller: microphone change deferred \u2014 a dictation is running");
    } else {
        parts_.capture.selectInput(uid);
    }
    changed.emit();
}

void GeneralPane::setSound(bool on) {
    parts_.settings.setSoundEnabled(on);
    if (on) parts_.cues.started();  // the knock it turned on, so the user hears what it is
    changed.emit();
}

void GeneralPane::setCleanup(bool on) {
    parts_.settings.setCleanupEnabled(on);
    changed.emit();
}

void GeneralPane::setFormatting(bool on) {
    parts_.settings.setFormattingEnabled(on);
    changed.emit();
}

void GeneralPane::setFastMode(bool on) {
    parts_.settings.setFastMode(on);
    changed.emit();
}

void GeneralPane::setLaunchAtLogin(bool on) {
    parts_.launchAtLogin.set(on);
    const auto status = parts_.launchAtLogin.status();
    launchAtLogin_ = status == LaunchAtLogin::Status::enabled;
    launchStatus_ = LaunchAtLogin::statusText(status);
    changed.emit();
}

void GeneralPane::setAppearance(const std::string& value) {
    parts_.settings.setAppearance(value);
    NotificationCenter::shared().post(Notifications::nelvoAppearanceChanged);
    changed.emit();
}

bool GeneralPane::pinnedIsAway() const {
    if (!pinnedUID_) return false;
    for (const auto& input : inputs_) {
        if (input.uid == *pinnedUID_) return false;
    }
    return true;
}

std::string GeneralPane::systemDefaultLabel() const {
    return systemDefaultName_ ? "System default \u2014 " + *systemDefaultName_ : "System default";
}

std::string GeneralPane::pickerValue() const {
    if (!pinnedUID_ || pinnedIsAway()) return {};
    return *pinnedUID_;
}

std::string GeneralPane::microphoneExplanation() const {
    if (!pinnedUID_) return "Follows whatever the system is using, and changes with it.";
    if (!pinnedIsAway())
        return "Nelvo always listens to this one, whatever the system switches to.";
    return pinnedName_.value_or("The microphone you picked") +
           " is unplugged, so Nelvo is using the system default. It goes back on its own when it "
           "returns.";
}

bool GeneralPane::launchAwaitsApproval() const {
    return launchStatus_.find("approval") != std::string::npos;
}

std::string GeneralPane::launchExplanation() const {
    if (launchAwaitsApproval()) {
        return "Waiting for your approval in System Settings \u25B8 General \u25B8 Login Items.";
    }
    return "Start Nelvo when you log in.";
}

}  // namespace nelvo
