#include "ui/PaneModels.h"

#include "support/NotificationCenter.h"
#include "support/Settings.h"
#include "ui/QmlText.h"

namespace nelvo {
namespace {

QVariantMap row(const std::string& title, const std::string& line, const std::string& value) {
    return {{"title", q(title)}, {"line", q(line)}, {"value", q(value)}};
}

}  // namespace

// --- Placement ---

PlacementModel::PlacementModel(Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

QVariantList PlacementModel::cards() const {
    // A 1600 × 1000 screen drawn at a tenth, with a caret in the middle of a text field.
    constexpr PlacementRect screen{0, 0, 1600, 1000};
    constexpr PlacementPoint caret{620, 560};
    QVariantList cards;
    for (auto placement : allHUDPlacements) {
        const auto pill = frame(placement, PillGeometry::base, screen, caret);
        cards << QVariantMap{
            {"raw", q(rawValue(placement))},
            {"title", q(title(placement))},
            {"line", q(description(placement))},
            {"selected", placement == settings_.hudPlacement()},
            // Fractions of the miniature, from its top left.
            {"x", pill.x / screen.width},
            {"y", 1 - pill.maxY() / screen.height},
            {"width", pill.width / screen.width},
            {"height", pill.height / screen.height},
            {"caretX", caret.x / screen.width},
            {"caretY", 1 - caret.y / screen.height},
            {"showsCaret", placement == HUDPlacement::atCaret},
        };
    }
    return cards;
}

void PlacementModel::choose(const QString& raw) {
    if (auto placement = hudPlacementFromRaw(raw.toStdString())) {
        settings_.setHudPlacement(*placement);
        Q_EMIT changed();
    }
}

// --- Languages ---

LanguagesModel::LanguagesModel(MainLoop& loop, Settings& settings, ModelStore& store,
                               ModelDownloads& downloads, QObject* parent)
    : QObject(parent), pane_(loop, settings, store, downloads) {
    paneChanged_ = pane_.changed.connect([this] { Q_EMIT changed(); });
}

QVariantList LanguagesModel::languages() const {
    QVariantList rows;
    for (const auto& language : LanguagesPane::offered) {
        const auto state = pane_.modelState(language.code);
        static const char* const kinds[] = {"installed", "missing", "downloading", "damaged"};
        rows << QVariantMap{
            {"code", q(language.code)},
            {"name", q(language.name)},
            {"note", q(language.note)},
            {"on", pane_.isSelected(language.code)},
            {"canSwitchOff", pane_.canSwitchOff(language.code)},
            {"model", QString::fromLatin1(kinds[static_cast<int>(state.kind)])},
            {"modelLine", q(state.line)},
            {"progress", state.progress},
        };
    }
    return rows;
}

namespace {

QVariantMap modelRow(const LanguagesPane::ModelRow& row) {
    static const char* const kinds[] = {"inUse", "installed", "missing", "downloading", "damaged"};
    return {{"name", q(row.name)},
            {"title", q(row.title)},
            {"note", q(row.note)},
            {"state", QString::fromLatin1(kinds[static_cast<int>(row.kind)])},
            {"progress", row.progress}};
}

}  // namespace

QVariantList LanguagesModel::models() const {
    QVariantList rows;
    for (const auto& row : pane_.speechModels()) rows << modelRow(row);
    return rows;
}

QVariantMap LanguagesModel::languageModel() const {
    return modelRow(pane_.languageModel());
}

QString LanguagesModel::downloadError() const {
    return q(pane_.downloadError().value_or(""));
}

void LanguagesModel::set(const QString& code, bool on) {
    pane_.set(code.toStdString(), on);
}
void LanguagesModel::download(const QString& code) {
    pane_.download(code.toStdString());
}

// --- Vocabulary ---

VocabularyModel::VocabularyModel(Vocabulary& vocabulary, Settings& settings,
                                 std::function<QString()> pickFile, QObject* parent)
    : QObject(parent), pane_(vocabulary, settings), pickFile_(std::move(pickFile)) {
    paneChanged_ = pane_.changed.connect([this] { Q_EMIT changed(); });
    pane_.reload();
}

QStringList VocabularyModel::terms() const {
    QStringList out;
    for (const auto& term : pane_.terms()) out << q(term);
    return out;
}

QVariantList VocabularyModel::corrections() const {
    QVariantList out;
    for (const auto& rule : pane_.corrections()) {
        out << QVariantMap{{"heard", q(rule.heard)},
                           {"correct", q(rule.correct)},
                           {"scope", q(rule.scope.value_or(""))}};
    }
    return out;
}

QStringList VocabularyModel::previewLines() const {
    QStringList lines;
    const auto& preview = pane_.wisprPreview();
    if (!preview) return lines;
    lines << q(VocabularyPane::foundLine(*preview));
    for (const auto& [title, items] : VocabularyPane::previewDetails(*preview)) {
        lines << q(title) << q(items);
    }
    if (auto skipping = VocabularyPane::skippingLine(*preview)) lines << q(*skipping);
    return lines;
}

QString VocabularyModel::importMessage() const {
    if (pane_.wisprError()) return q(*pane_.wisprError());
    if (pane_.wisprAdded()) return q(VocabularyPane::addedLine(*pane_.wisprAdded()));
    return {};
}

bool VocabularyModel::canAdd(const QString& heard, const QString& correct) const {
    return VocabularyPane::canAdd(heard.toStdString(), correct.toStdString());
}

void VocabularyModel::addCorrection(const QString& heard, const QString& correct) {
    pane_.addCorrection(heard.toStdString(), correct.toStdString());
}

void VocabularyModel::removeCorrection(const QString& heard) {
    pane_.removeCorrection(heard.toStdString());
}

void VocabularyModel::pickDictionary() {
    if (!pickFile_) return;
    const QString file = pickFile_();
    if (file.isEmpty()) return;
    pane_.lookForDictionary(std::filesystem::path(file.toStdString()));
}

// --- Stats ---

StatsModel::StatsModel(Database& database, QObject* parent) : QObject(parent), database_(database) {
    pane_.refresh(database_);
}

void StatsModel::shown() {
    pane_.refresh(database_);
    Q_EMIT changed();
}

QString StatsModel::saved() const {
    return q(StatsPane::duration(pane_.savedMinutes()));
}
QString StatsModel::explanation() const {
    return q(pane_.explanation());
}

QVariantList StatsModel::altogether() const {
    const auto& s = pane_.stats();
    return {row("Words dictated", pane_.wordsDictatedLine(), StatsPane::round(s.words)),
            row("Time spoken", pane_.timeSpokenLine(), StatsPane::duration(s.seconds / 60.0)),
            row("Your speaking rate", "Measured from your own dictations.", pane_.speakingRate())};
}

QVariantList StatsModel::lately() const {
    const auto& s = pane_.stats();
    return {row("This week", pane_.weekComparison(), StatsPane::round(s.thisWeekWords)),
            row("Last week", "", StatsPane::round(s.lastWeekWords)),
            row("Best day", s.bestDay ? StatsPane::day(*s.bestDay) : "",
                StatsPane::round(s.bestDayWords))};
}

// --- History ---

HistoryModel::HistoryModel(HistoryPane::Parts parts, Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings), pane_(parts) {
    paneChanged_ = pane_.changed.connect([this] { Q_EMIT changed(); });
    fixLast_ = NotificationCenter::shared().observe(
        Notifications::nelvoFixLastDictation,
        [this](const std::optional<std::string>&) { pane_.consumeIntent(); });
}

QVariantList HistoryModel::rows() const {
    QVariantList out;
    for (const auto& entry : pane_.entries()) {
        const auto id = entry.id.value_or(-1);
        out << QVariantMap{
            {"id", QVariant::fromValue<qint64>(id)},
            {"text", q(HistoryPane::text(entry))},
            {"note", q(HistoryPane::landedDifference(entry).value_or(""))},
            {"subtitle", q(HistoryPane::subtitle(entry))},
            {"copied", pane_.copiedID() == id},
        };
    }
    return out;
}

QString HistoryModel::query() const {
    return q(pane_.query());
}
QString HistoryModel::emptyLine() const {
    return q(pane_.emptyLine(settings_.trigger()));
}
QString HistoryModel::footer() const {
    return q(pane_.footer());
}
QString HistoryModel::clearButton() const {
    return q(pane_.clearButton());
}
QString HistoryModel::editedText() const {
    return q(pane_.editedText());
}
QString HistoryModel::learnButton() const {
    return q(pane_.learnButton());
}

QStringList HistoryModel::lessonLines() const {
    QStringList out;
    for (const auto& line : pane_.lessonLines()) out << q(line);
    return out;
}

void HistoryModel::setEditedText(const QString& text) {
    if (text.toStdString() == pane_.editedText()) return;
    pane_.setEditedText(text.toStdString());
}

}  // namespace nelvo
