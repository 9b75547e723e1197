#include "ui/OnboardingModel.h"

#include "core/Permissions.h"
#include "support/HotkeyTrigger.h"
#include "support/Settings.h"
#include "ui/QmlText.h"

namespace nelvo {
OnboardingModel::OnboardingModel(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      flow_(parts_.permissions.accessibilityGranted(), parts_.permissions.microphoneGranted()),
      theme_(parts_.settings) {
    flow_.setMissingSteps(parts_.permissions.missingSteps());
    if (parts_.downloads) {
        downloadsChanged_ = parts_.downloads->changed.connect([this] { Q_EMIT changed(); });
    }
}

QString OnboardingModel::downloadLine() const {
    if (!parts_.downloads) return {};
    const auto& state = parts_.downloads->state();
    if (auto line = parts_.downloads->progressLine()) return q(*line);
    if (state.kind == ModelDownloads::State::Kind::failed && !state.languageModel) {
        return q("The speech model did not download (" + state.error.value_or("") +
                 "). English works meanwhile; Nelvo tries again at its next start.");
    }
    return {};
}

double OnboardingModel::downloadProgress() const {
    if (!parts_.downloads || !parts_.downloads->isDownloading()) return -1;
    return parts_.downloads->state().progress;
}

void OnboardingModel::refreshPermissions() {
    flow_.setPermissions(parts_.permissions.accessibilityGranted(),
                         parts_.permissions.microphoneGranted());
    flow_.setMissingSteps(parts_.permissions.missingSteps());
}

QString OnboardingModel::counter() const {
    return q(flow_.counter());
}
QStringList OnboardingModel::welcomeLines() const {
    return qList(Onboarding::welcomeLines(parts_.multilingual && parts_.multilingual()));
}
QString OnboardingModel::permissionsLead() const {
    return q(Onboarding::permissionsLead());
}
QString OnboardingModel::doneLine() const {
    return q(Onboarding::doneLine());
}

QVariantList OnboardingModel::permissionRows() const {
    QVariantList rows;
    for (const auto& row : flow_.permissionRows()) {
        rows << QVariantMap{{"title", q(row.title)},
                            {"detail", q(row.detail)},
                            {"granted", row.granted},
                            {"button", q(row.button)}};
    }
    return rows;
}

QString OnboardingModel::accessibilityNote() const {
    return q(flow_.accessibilityNote().value_or(""));
}

QStringList OnboardingModel::tryItLines() const {
    return qList(
        Onboarding::tryItLines(parts_.settings.trigger(), !parts_.keySeen || parts_.keySeen()));
}

QStringList OnboardingModel::triggers() const {
    return triggerLabels();
}

int OnboardingModel::triggerIndex() const {
    return static_cast<int>(parts_.settings.trigger());
}

QStringList OnboardingModel::fnNotice() const {
    auto notice = Onboarding::fnNotice(parts_.settings.trigger(), Permissions::fnSystemAction(),
                                       parts_.settings.fnNoticePreview());
    return notice ? qList(*notice) : QStringList{};
}

QVariantList OnboardingModel::buttons() const {
    QVariantList out;
    for (const auto& b : flow_.buttons()) {
        out << QVariantMap{
            {"label", q(b.label)}, {"primary", b.primary}, {"returnKey", b.returnKey}};
    }
    return out;
}

void OnboardingModel::press(int index) {
    const auto all = flow_.buttons();
    if (index < 0 || index >= static_cast<int>(all.size())) return;
    switch (flow_.press(all[static_cast<std::size_t>(index)])) {
        case Onboarding::Button::Effect::finish:
            if (parts_.finish) parts_.finish();
            return;
        case Onboarding::Button::Effect::refreshAndNext:
            refreshPermissions();
            break;
        case Onboarding::Button::Effect::next:
        case Onboarding::Button::Effect::back:
            break;
    }
    Q_EMIT changed();
}

void OnboardingModel::permissionAction(int row) {
    if (row == 0) {
        parts_.permissions.requestMicrophone();
        refreshPermissions();
        Q_EMIT changed();
    } else {
        // Turning the bus on is all most desktops need; where it was not enough, the desktop's
        // own settings are where the user grants it. The row follows when the window is back.
        if (!parts_.permissions.requestAccessibilityIfNeeded() &&
            parts_.openAccessibilitySettings) {
            parts_.openAccessibilitySettings();
        }
        recheck();
    }
}

void OnboardingModel::recheck() {
    refreshPermissions();
    Q_EMIT changed();
}

void OnboardingModel::chooseTrigger(int index) {
    if (index < 0 || index >= static_cast<int>(allHotkeyTriggers.size())) return;
    parts_.settings.setTrigger(allHotkeyTriggers[static_cast<std::size_t>(index)]);
    if (parts_.rearmHotkey) parts_.rearmHotkey();
    Q_EMIT changed();
}

void OnboardingModel::typed(const QString& text) {
    const bool before = flow_.heardSomething();
    flow_.typed(text.toStdString());
    if (flow_.heardSomething() != before) Q_EMIT changed();
}

void OnboardingModel::openKeyboardSettings() {
    if (parts_.openKeyboardSettings) parts_.openKeyboardSettings();
}

}  // namespace nelvo
