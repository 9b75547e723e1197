#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/Dictation.h"
#include "runtime/MainLoop.h"
#include "support/HotkeyTrigger.h"
#include "support/Signal.h"
#include "transcription/WordDiff.h"

namespace nelvo {

class Database;
class Pasteboard;
class Vocabulary;

/// The history pane: past dictations, newest first, with search, copy, delete, delete-all and the
/// fix sheet that teaches the vocabulary from an edit. The stored dictations never change through
/// a fix. Main thread only.
class HistoryPane {
  public:
    struct Parts {
        MainLoop& loop;
        Database& database;
        Vocabulary& vocabulary;
        Pasteboard& pasteboard;
    };
    static constexpr int kLimit = 200;
    static constexpr Duration kCopiedFor = std::chrono::milliseconds(1400);

    explicit HistoryPane(Parts parts);

    // State.
    const std::vector<Dictation>& entries() const { return entries_; }
    const std::string& query() const { return query_; }
    std::optional<std::int64_t> copiedID() const { return copiedID_; }
    const std::optional<Dictation>& editing() const { return editing_; }
    const std::string& editedText() const { return editedText_; }
    bool confirmingClear() const { return confirmingClear_; }

    // Actions.
    /// The pane is shown: empty query, reload, then the menu's intent.
    void shown();
    void setQuery(std::string query);
    void copy(std::int64_t id);
    void remove(std::int64_t id);
    void askToClear();
    void confirmClear();
    void keep();
    /// Opens the fix sheet on a row.
    void fix(std::int64_t id);
    /// Opens the sheet on the newest dictation when "Fix Last Dictation…" asked for it.
    void consumeIntent();
    void setEditedText(std::string text);
    /// Teaches every lesson of the sheet, then closes it.
    void learn();
    /// Closes the sheet and reloads.
    void done();

    // Texts.
    /// The empty list's line: nothing matches, or how to start.
    std::string emptyLine(HotkeyTrigger trigger) const;
    /// "12 dictations", the store's total.
    std::string footer() const;
    /// "Delete 12 dictations", counted when the dialog is built.
    std::string clearButton() const;
    /// The sheet's lessons: stored text to the edited text.
    std::vector<WordDiff::Substitution> lessons() const;
    /// "Will learn:" and a line per lesson, or why there is nothing to learn.
    std::vector<std::string> lessonLines() const;
    std::string learnButton() const;
    bool canLearn() const { return !lessons().empty(); }

    /// The text shown and copied: the cleaned text when there is one.
    static const std::string& text(const Dictation& entry);
    /// "4 Mar 2025, 14:05 · 12w · en-US · Notes · 0.80s".
    static std::string subtitle(const Dictation& entry);
    /// "ended up as: …" when what landed in the field differs from what was written.
    static std::optional<std::string> landedDifference(const Dictation& entry);
    static std::string lessonLine(const WordDiff::Substitution& lesson);

    /// After every change of the state.
    Signal<> changed;

  private:
    void reload();

    Parts parts_;
    std::vector<Dictation> entries_;
    std::string query_;
    std::optional<std::int64_t> copiedID_;
    std::optional<Dictation> editing_;
    std::string editedText_;
    bool confirmingClear_ = false;
    std::vector<TimerHandle> copyResets_;
};

}  // namespace nelvo
