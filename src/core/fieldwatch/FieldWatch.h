#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/AccessibilityReader.h"
#include "runtime/Task.h"
#include "runtime/Worker.h"

namespace nelvo {

class Database;
class Vocabulary;

/// Watches the field a dictation was pasted into for a minute; a word the user retypes becomes a
/// correction rule (or an exception to one), and what finally stands there is recorded as the
/// dictation's landed text. One watch at a time; a new one cancels the running one. Main thread;
/// the reader is used on the accessibility worker only, and a read not answered within a second
/// counts as failed.
class FieldWatch {
  public:
    struct Outcome {
        enum class Kind { learned, kept };
        Kind kind;
        // learned
        std::string heard;
        std::string correct;
        bool termWasNew = false;
        // kept
        std::string word;
        std::string insteadOf;

        static Outcome learned(std::string heard, std::string correct, bool termWasNew) {
            return {Kind::learned, std::move(heard), std::move(correct), termWasNew, {}, {}};
        }
        static Outcome kept(std::string word, std::string insteadOf) {
            return {Kind::kept, {}, {}, false, std::move(word), std::move(insteadOf)};
        }
        bool operator==(const Outcome&) const = default;
    };
    using OnOutcome = std::function<void(const Outcome&)>;

    FieldWatch(MainLoop& loop, Worker& worker, AccessibilityReader& reader, Database& store,
               Vocabulary& vocabulary);

    static FieldWatch& shared();
    static void setShared(std::shared_ptr<FieldWatch> watch);

    /// Starts watching the focused field; returns at once.
    void begin(std::int64_t rowID, std::string wrote, OnOutcome onOutcome);
    bool isWatching() const { return task_.isRunning(); }
    /// Stops the running watch, silently.
    void cancel() {
        task_.cancel();
        task_ = {};
    }

  private:
    Task<> watch(std::int64_t rowID, std::string wrote, OnOutcome onOutcome);
    /// The watched field's value, read on the worker.
    Task<std::optional<std::string>> valueOf(const std::shared_ptr<AccessibleElement>& element);

    MainLoop& loop_;
    Worker& worker_;
    AccessibilityReader& reader_;
    Database& store_;
    Vocabulary& vocabulary_;
    TaskHandle task_;
    Lifetime lifetime_;
};

}  // namespace nelvo
