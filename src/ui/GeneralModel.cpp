#include "ui/GeneralModel.h"

#include <array>

#include "BuildInfo.h"
#include "core/Updates.h"
#include "support/BuildVersion.h"
#include "support/Log.h"
#include "support/Settings.h"
#include "ui/QmlText.h"

namespace nelvo {
namespace {

constexpr std::array<const char*, 3> kAppearances{"system", "light", "dark"};

}  // namespace

GeneralModel::GeneralModel(GeneralPane::Parts parts, Updates& updates,
                           std::function<void()> checkForUpdates, QObject* parent)
    : QObject(parent),
      settings_(parts.settings),
      updates_(updates),
      checkForUpdates_(std::move(checkForUpdates)),
      pane_(std::move(parts)) {
    paneChanged_ = pane_.changed.connect([this] { Q_EMIT changed(); });
    canCheckChanged_ = updates_.canCheckChanged.connect([this](bool) { Q_EMIT changed(); });
}

QStringList GeneralModel::triggers() const {
    return triggerLabels();
}

int GeneralModel::triggerIndex() const {
    return static_cast<int>(settings_.trigger());
}

void GeneralModel::chooseTrigger(int index) {
    if (index < 0 || index >= static_cast<int>(allHotkeyTriggers.size())) return;
    pane_.setTrigger(allHotkeyTriggers[static_cast<std::size_t>(index)]);
}

QVariantList GeneralModel::microphones() const {
    QVariantList entries{QVariantMap{{"label", q(pane_.systemDefaultLabel())}, {"uid", QString()}}};
    for (const auto& input : pane_.inputs()) {
        entries << QVariantMap{{"label", q(input.name)}, {"uid", q(input.uid)}};
    }
    return entries;
}

int GeneralModel::microphoneIndex() const {
    const auto value = pane_.pickerValue();
    if (value.empty()) return 0;
    const auto& inputs = pane_.inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].uid == value) return static_cast<int>(i) + 1;
    }
    return 0;
}

void GeneralModel::chooseMicrophone(int index) {
    const auto& inputs = pane_.inputs();
    if (index <= 0 || index > static_cast<int>(inputs.size())) {
        pane_.pin(std::nullopt);
        return;
    }
    pane_.pin(inputs[static_cast<std::size_t>(index - 1)].uid);
}

QString GeneralModel::microphoneExplanation() const {
    return q(pane_.microphoneExplanation());
}
bool GeneralModel::sound() const {
    return settings_.soundEnabled();
}
bool GeneralModel::cleanup() const {
    return settings_.cleanupEnabled();
}
bool GeneralModel::formatting() const {
    return settings_.formattingEnabled();
}
bool GeneralModel::fastMode() const {
    return settings_.fastMode();
}
QString GeneralModel::launchExplanation() const {
    return q(pane_.launchExplanation());
}

int GeneralModel::appearanceIndex() const {
    for (std::size_t i = 0; i < kAppearances.size(); ++i) {
        if (settings_.appearance() == kAppearances[i]) return static_cast<int>(i);
    }
    return 0;
}

void GeneralModel::chooseAppearance(int index) {
    if (index < 0 || index >= static_cast<int>(kAppearances.size())) return;
    pane_.setAppearance(kAppearances[static_cast<std::size_t>(index)]);
}

bool GeneralModel::canCheck() const {
    return updates_.canCheck();
}

QString GeneralModel::checkUnavailable() const {
    return q(updates_.unavailableReason());
}

QString GeneralModel::version() const {
    return q(buildVersion(BuildInfo::version, BuildInfo::buildNumber));
}

void GeneralModel::checkForUpdates() {
    if (!updates_.canCheck()) return;
    Log::info("updates: user asked for a check");
    if (checkForUpdates_) checkForUpdates_();
}

}  // namespace nelvo
