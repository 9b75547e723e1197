#include "ui/SettingsWindowModel.h"

#include <QPointF>
#include <QSizeF>

#include "BuildInfo.h"
#include "core/Permissions.h"
#include "support/BuildVersion.h"
#include "ui/QmlText.h"

namespace nelvo {
SettingsWindowModel::SettingsWindowModel(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      view_(parts_.settings, parts_.permissions),
      theme_(std::make_unique<Theme>(parts_.settings)),
      general_(
          std::make_unique<GeneralModel>(parts_.general, parts_.updates, parts_.checkForUpdates)),
      placement_(std::make_unique<PlacementModel>(parts_.settings)),
      languages_(std::make_unique<LanguagesModel>(parts_.loop, parts_.settings, parts_.store,
                                                  parts_.downloads)),
      vocabulary_(std::make_unique<VocabularyModel>(parts_.vocabulary, parts_.settings,
                                                    parts_.pickDictionary)),
      stats_(std::make_unique<StatsModel>(parts_.database)),
      history_(std::make_unique<HistoryModel>(
          HistoryPane::Parts{parts_.loop, parts_.database, parts_.vocabulary, parts_.pasteboard},
          parts_.settings)) {
    viewChanged_ = view_.changed.connect([this] { Q_EMIT changed(); });
}

SettingsWindowModel::~SettingsWindowModel() = default;

QVariantList SettingsWindowModel::panes() const {
    QVariantList out;
    for (auto pane : allPanes) {
        out << QVariantMap{{"raw", q(rawValue(pane))}, {"title", q(nelvo::title(pane))}};
    }
    return out;
}

QString SettingsWindowModel::pane() const {
    return q(rawValue(view_.pane()));
}
QString SettingsWindowModel::title() const {
    return q(nelvo::title(view_.pane()));
}
QString SettingsWindowModel::headerLine() const {
    return q(nelvo::headerLine(view_.pane()));
}

QVariantMap SettingsWindowModel::flow(const QVariantList& sizes, double width,
                                      double spacing) const {
    std::vector<VocabularyPane::Size> chips;
    for (const auto& size : sizes) {
        const auto s = size.toSizeF();
        chips.push_back({s.width(), s.height()});
    }
    const auto laidOut =
        VocabularyPane::flow(chips, width > 0 ? std::optional(width) : std::nullopt, spacing);
    QVariantList positions;
    for (const auto& p : laidOut.positions) positions << QVariant(QPointF(p.x, p.y));
    return {{"positions", positions}, {"height", laidOut.size.height}};
}

QString SettingsWindowModel::permissionsReadOut() const {
    return q(Permissions::block(view_.accessibility(), view_.microphone(),
                                parts_.permissions.missingSteps())
                 .readOut.value_or(""));
}

QString SettingsWindowModel::permissionsAdvice() const {
    return q(Permissions::block(view_.accessibility(), view_.microphone(),
                                parts_.permissions.missingSteps())
                 .advice.value_or(""));
}

QStringList SettingsWindowModel::permissionsButtons() const {
    QStringList out;
    for (const auto& b : Permissions::block(view_.accessibility(), view_.microphone(),
                                            parts_.permissions.missingSteps())
                             .buttons) {
        out << q(b);
    }
    return out;
}

QString SettingsWindowModel::version() const {
    return QString::fromStdString(buildVersion(BuildInfo::version, BuildInfo::buildNumber));
}

QString SettingsWindowModel::footer() const {
    return QStringLiteral("Dictation runs on this computer. No audio leaves it.");
}

void SettingsWindowModel::windowShown() {
    view_.refreshPermissions();
    switch (view_.pane()) {
        case Pane::general:
            general_->shown();
            break;
        case Pane::vocabulary:
            vocabulary_->reload();
            break;
        case Pane::stats:
            stats_->shown();
            break;
        case Pane::history:
            history_->shown();
            break;
        case Pane::placement:
        case Pane::languages:
            break;
    }
}

void SettingsWindowModel::setTrayMenu(QObject* menu) {
    trayMenu_ = menu;
    Q_EMIT changed();
}

void SettingsWindowModel::select(const QString& raw) {
    if (auto pane = paneFromRaw(raw.toStdString())) view_.select(*pane);
}

void SettingsWindowModel::permissionsButton(const QString& label) {
    if (label == QLatin1String("Allow microphone")) {
        parts_.permissions.requestMicrophone();
    } else if (label == QLatin1String("Open Accessibility settings")) {
        // Here the grant is the accessibility bus, which Nelvo can switch on itself; the desktop's
        // panel is for the rest (XTest, XInput2 are the display server's).
        if (!parts_.permissions.requestAccessibilityIfNeeded() &&
            parts_.openAccessibilitySettings) {
            parts_.openAccessibilitySettings();
        }
    }
    view_.refreshPermissions();
}

}  // namespace nelvo
