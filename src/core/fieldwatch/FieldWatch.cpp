#include "core/fieldwatch/FieldWatch.h"

#include "core/fieldwatch/FieldEdit.h"
#include "data/Database.h"
#include "support/Log.h"
#include "support/SharedInstance.h"
#include "support/Text.h"
#include "transcription/Vocabulary.h"

namespace nelvo {
namespace {

std::string lastCharacters(std::string_view text, std::size_t count) {
    auto chars = Text::characters(text);
    std::string out;
    for (std::size_t i = chars.size() > count ? chars.size() - count : 0; i < chars.size(); ++i) {
        out += chars[i];
    }
    return out;
}

}  // namespace

FieldWatch::FieldWatch(MainLoop& loop, Worker& worker, AccessibilityReader& reader, Database& store,
                       Vocabulary& vocabulary)
    : loop_(loop), worker_(worker), reader_(reader), store_(store), vocabulary_(vocabulary) {}

FieldWatch& FieldWatch::shared() {
    return SharedInstance<FieldWatch>::get();
}

void FieldWatch::setShared(std::shared_ptr<FieldWatch> instance) {
    SharedInstance<FieldWatch>::set(std::move(instance));
}

void FieldWatch::begin(std::int64_t rowID, std::string wrote, OnOutcome onOutcome) {
    task_.cancel();
    task_ = spawn(loop_, watch(rowID, std::move(wrote), std::move(onOutcome)), lifetime_.watch());
}

Task<std::optional<std::string>> FieldWatch::valueOf(
    const std::shared_ptr<AccessibleElement>& element) {
    AccessibilityReader& reader = reader_;
    auto call = onWorker<std::optional<std::string>>(
        loop_, worker_, [&reader, element] { return reader.value(*element); }, seconds(1));
    auto value = co_await call;
    co_return value.value_or(std::nullopt);
}

Task<> FieldWatch::watch(std::int64_t rowID, std::string wrote, OnOutcome onOutcome) {
    AccessibilityReader& reader = reader_;
    // Finding the field may mean looking through its window once: it gets more time than a read.
    auto call = onWorker<std::shared_ptr<AccessibleElement>>(
        loop_, worker_, [&reader] { return reader.focusedElement(); }, seconds(3));
    auto found = co_await call;
    if (!found || !*found) co_return;
    std::shared_ptr<AccessibleElement> element = std::move(*found);
    co_await sleepFor(seconds(0.45));
    auto first = co_await valueOf(element);
    if (!first) co_return;
    const std::string baseline = *first;
    if (!FieldEdit::currentSpan(wrote, baseline, baseline)) {
        store_.recordLanded(rowID, lastCharacters(baseline, 400));
        Log::info("field watch: pasted text not found as pasted — not watching");
        co_return;
    }

    // Examines the field's text t; true when an outcome was reported.
    auto examine = [&](const std::string& t) {
        auto span = FieldEdit::currentSpan(wrote, baseline, t);
        if (!span) return false;
        store_.recordLanded(rowID, *span);
        auto lessons = FieldEdit::lessons(wrote, *span, &vocabulary_);
        if (lessons.empty()) return false;
        const auto& lesson = lessons.front();
        auto result = vocabulary_.learn(lesson.heard, lesson.correct, *span);
        switch (result.kind) {
            case Vocabulary::Lesson::Kind::learned:
                Log::info("field watch: learned a respelling from the field");
                onOutcome(Outcome::learned(lesson.heard, lesson.correct, result.termWasNew));
                return true;
            case Vocabulary::Lesson::Kind::kept:
                Log::info("field watch: a rule was reversed — kept out of this context");
                onOutcome(Outcome::kept(result.word, result.insteadOf));
                return true;
            case Vocabulary::Lesson::Kind::nothing:
                break;
        }
        return false;
    };

    std::string last = baseline;
    bool dirty = false, pending = false, firstQuiet = true;
    const auto deadline = loop_.now() + seconds(60);
    while (!(co_await isTaskCancelled()) && loop_.now() < deadline) {
        co_await sleepFor(seconds(1));
        auto read = co_await valueOf(element);
        std::string cur = read.value_or("");
        if (cur.empty() || !FieldEdit::currentSpan(wrote, baseline, cur)) {
            if (dirty) examine(last);
            Log::info("field watch: field emptied or changed — done");
            co_return;
        }
        if (cur != last) {
            last = cur;
            dirty = true;
            firstQuiet = true;
            pending = true;
            continue;
        }
        if (pending && firstQuiet) {
            firstQuiet = false;
            continue;
        }
        if (pending) {
            if (examine(cur)) co_return;
            dirty = false;
            pending = false;
            firstQuiet = true;
        }
    }
    Log::info("field watch: minute over — done");
}

}  // namespace nelvo
