#include "core/settings/HistoryPane.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

#include "core/controller/Collaborators.h"
#include "data/Database.h"
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "support/Text.h"
#include "transcription/Vocabulary.h"

namespace nelvo {
namespace {

// Lower-cased words and digits, one space apart: what two texts say, whatever their case and
// punctuation.
std::string bare(std::string_view text) {
    std::string out;
    for (const auto& piece : Text::splitOnNonAlphanumerics(Text::lowercased(text))) {
        if (piece.empty()) continue;
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::string mediumDateShortTime(WallTime time) {
    // One formatter per thread, locale and time zone: the pane formats up to 200 rows per
    // keystroke.
    thread_local std::unique_ptr<icu::DateFormat> format;
    thread_local std::string formatKey;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    std::string key = icu::Locale::getDefault().getName();
    if (zone) zone->getID(zoneID).toUTF8String(key);
    if (!format || formatKey != key) {
        format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                             icu::DateFormat::kShort));
        formatKey = key;
    }
    if (!format) return formatTimestamp(time);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    icu::UnicodeString out;
    format->format(static_cast<UDate>(ms.count()), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace

HistoryPane::HistoryPane(Parts parts) : parts_(parts) {}

void HistoryPane::reload() {
    entries_ = parts_.database.search(query_, kLimit);
    changed.emit();
}

void HistoryPane::shown() {
    query_.clear();
    reload();
    consumeIntent();
}

void HistoryPane::setQuery(std::string query) {
    query_ = std::move(query);
    reload();
}

void HistoryPane::copy(std::int64_t id) {
    for (const auto& entry : entries_) {
        if (entry.id != id) continue;
        parts_.pasteboard.setText(text(entry));
        copiedID_ = id;
        std::erase_if(copyResets_, [](const TimerHandle& h) { return !h.isPending(); });
        copyResets_.push_back(parts_.loop.postAfter(kCopiedFor, [this, id] {
            if (copiedID_ != id) return;
            copiedID_.reset();
            changed.emit();
        }));
        changed.emit();
        return;
    }
}

void HistoryPane::remove(std::int64_t id) {
    parts_.database.deleteDictation(id);
    reload();
}

void HistoryPane::askToClear() {
    confirmingClear_ = true;
    changed.emit();
}

void HistoryPane::confirmClear() {
    confirmingClear_ = false;
    parts_.database.deleteAll();
    Log::info("db: history cleared");
    reload();
}

void HistoryPane::keep() {
    confirmingClear_ = false;
    changed.emit();
}

void HistoryPane::fix(std::int64_t id) {
    for (const auto& entry : entries_) {
        if (entry.id != id) continue;
        editedText_ = text(entry);
        editing_ = entry;
        changed.emit();
        return;
    }
}

void HistoryPane::consumeIntent() {
    auto& intent = HistoryIntent::shared();
    if (!intent.fixLatest) return;
    intent.fixLatest = false;
    auto latest = parts_.database.recent(1);
    if (latest.empty()) return;
    editedText_ = text(latest.front());
    editing_ = latest.front();
    changed.emit();
}

void HistoryPane::setEditedText(std::string text) {
    editedText_ = std::move(text);
    changed.emit();
}

void HistoryPane::learn() {
    for (const auto& lesson : lessons()) {
        (void)parts_.vocabulary.learn(lesson.heard, lesson.correct, editedText_);
    }
    done();
}

void HistoryPane::done() {
    editing_.reset();
    reload();
}

std::string HistoryPane::emptyLine(HotkeyTrigger trigger) const {
    if (!query_.empty()) return "Nothing matches \u201C" + query_ + "\u201D.";
    return "Nothing yet. Hold " + std::string(label(trigger)) + " and say something.";
}

std::string HistoryPane::footer() const {
    return std::to_string(parts_.database.count()) + " dictations";
}

std::string HistoryPane::clearButton() const {
    return "Delete " + std::to_string(parts_.database.count()) + " dictations";
}

std::vector<WordDiff::Substitution> HistoryPane::lessons() const {
    if (!editing_) return {};
    return WordDiff::substitutions(text(*editing_), editedText_);
}

std::vector<std::string> HistoryPane::lessonLines() const {
    if (!editing_) return {};
    auto found = lessons();
    if (found.empty()) {
        if (editedText_ == text(*editing_)) return {"No changes yet."};
        return {"No word-level corrections found \u2014 the edit is too large to learn from."};
    }
    std::vector<std::string> lines{"Will learn:"};
    for (const auto& lesson : found) lines.push_back(lessonLine(lesson));
    return lines;
}

std::string HistoryPane::learnButton() const {
    const auto n = lessons().size();
    return "Learn " + std::to_string(n) + " correction" + (n == 1 ? "" : "s");
}

const std::string& HistoryPane::text(const Dictation& entry) {
    return entry.cleanedText ? *entry.cleanedText : entry.rawText;
}

std::string HistoryPane::subtitle(const Dictation& entry) {
    std::string app = "\u2014";
    if (entry.appBundleID) {
        const auto dot = entry.appBundleID->rfind('.');
        app = dot == std::string::npos ? *entry.appBundleID : entry.appBundleID->substr(dot + 1);
    }
    char latency[32];
    std::snprintf(latency, sizeof latency, "%.2fs", entry.latencySeconds);
    return mediumDateShortTime(entry.createdAt) + " \u00B7 " + std::to_string(entry.wordCount) +
           "w \u00B7 " + entry.localeIdentifier + " \u00B7 " + app + " \u00B7 " + latency;
}

std::optional<std::string> HistoryPane::landedDifference(const Dictation& entry) {
    if (!entry.landedText) return std::nullopt;
    const auto written = bare(text(entry));
    const auto landed = bare(*entry.landedText);
    if (written == landed || landed.find(written) != std::string::npos) return std::nullopt;
    return "ended up as: " + Text::trimmed(*entry.landedText);
}

std::string HistoryPane::lessonLine(const WordDiff::Substitution& lesson) {
    return "\u201C" + lesson.heard + "\u201D \u2192 " + lesson.correct;
}

}  // namespace nelvo
