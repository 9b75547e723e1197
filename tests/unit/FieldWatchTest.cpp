#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fieldwatch/FieldWatch.h"
#include "data/Database.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/FakeAccessibilityReader.h"
#include "fakes/FakeSpellChecker.h"
#include "fakes/InlineWorker.h"
#include "fakes/VirtualMainLoop.h"
#include "transcription/Vocabulary.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Outcome = FieldWatch::Outcome;

class FieldWatchTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    testing::VirtualMainLoop loop;
    Database store{dir.path()};
    Vocabulary vocabulary{dir.path(), store, std::make_shared<testing::FakeSpellChecker>()};
    testing::FakeAccessibilityReader field;
    testing::InlineWorker worker;
    FieldWatch watch{loop, worker, field, store, vocabulary};
    testing::CapturedLog log;
    std::vector<Outcome> outcomes;

    std::int64_t row(const std::string& text) {
        Dictation d;
        d.createdAt = WallClock::now();
        d.rawText = text;
        d.localeIdentifier = "en-US";
        return *store.save(d);
    }
    void begin(std::int64_t id, const std::string& wrote) {
        watch.begin(id, wrote, [this](const Outcome& o) { outcomes.push_back(o); });
        loop.runUntilIdle();
    }
    std::optional<std::string> landed(std::int64_t id) {
        for (const auto& d : store.recent(100)) {
            if (d.id == id) return d.landedText;
        }
        return std::nullopt;
    }
    std::vector<std::string> watchLines() {
        std::vector<std::string> out;
        for (const auto& t : log.texts()) {
            if (t.starts_with("field watch:")) out.push_back(t);
        }
        return out;
    }
};

TEST_F(FieldWatchTest, RetypedWordIsLearnedAtTheSecondQuietPoll) {
    const std::string wrote = "we deployed to cube flow yesterday";
    auto id = row(wrote);
    field.text = "Notes: " + wrote;
    begin(id, wrote);
    loop.advance(seconds(0.45));  // baseline
    loop.advance(seconds(1));     // quiet
    field.text = "Notes: we deployed to Kubeflow yesterday";
    loop.advance(seconds(1));  // changed
    loop.advance(seconds(1));  // first quiet poll
    EXPECT_THAT(outcomes, IsEmpty());
    loop.advance(seconds(1));  // second quiet poll: settled
    EXPECT_THAT(outcomes, ElementsAre(Outcome::learned("cube flow", "Kubeflow", true)));
    EXPECT_EQ(landed(id), "we deployed to Kubeflow yesterday");
    EXPECT_EQ(vocabulary.corrections().at("cube flow"), "Kubeflow");
    EXPECT_THAT(watchLines(), ElementsAre("field watch: learned a respelling from the field"));
    EXPECT_FALSE(watch.isWatching());
}

TEST_F(FieldWatchTest, TypingForTheWholeMinuteNeverSettles) {
    const std::string wrote = "call Kristin today";
    auto id = row(wrote);
    field.text = wrote;
    begin(id, wrote);
    loop.advance(seconds(0.45));
    for (int i = 0; i < 60; ++i) {
        *field.text += "x";
        loop.advance(seconds(1));
    }
    EXPECT_THAT(outcomes, IsEmpty());
    EXPECT_THAT(watchLines(), ElementsAre("field watch: minute over — done"));
    EXPECT_FALSE(watch.isWatching());
    EXPECT_EQ(landed(id), std::nullopt);
}

TEST_F(FieldWatchTest, ANewerWatchCancelsTheRunningOneSilently) {
    field.text = "first text here and second text here";
    begin(row("first text here"), "first text here");
    loop.advance(seconds(5));
    begin(row("second text here"), "second text here");
    EXPECT_THAT(watchLines(), IsEmpty());
    loop.advance(seconds(70));
    EXPECT_THAT(watchLines(), ElementsAre("field watch: minute over — done"));
}

TEST_F(FieldWatchTest, PastedTextThatIsNotThereRecordsTheFieldsEnd) {
    auto id = row("hello there friend");
    field.text = std::string(500, 'a') + " something else";
    begin(id, "hello there friend");
    loop.advance(seconds(0.45));
    EXPECT_THAT(watchLines(),
                ElementsAre("field watch: pasted text not found as pasted — not watching"));
    EXPECT_EQ(landed(id), std::string(385, 'a') + " something else");
}

TEST_F(FieldWatchTest, FieldEmptiedAfterAnEditExaminesItFirst) {
    const std::string wrote = "call Kristin today";
    auto id = row(wrote);
    field.text = wrote;
    begin(id, wrote);
    loop.advance(seconds(0.45));
    field.text = "call Christine today";
    loop.advance(seconds(1));
    field.text = "";
    loop.advance(seconds(1));
    EXPECT_THAT(outcomes, ElementsAre(Outcome::learned("Kristin", "Christine", true)));
    EXPECT_THAT(watchLines(), ElementsAre("field watch: learned a respelling from the field",
                                          "field watch: field emptied or changed — done"));
    EXPECT_EQ(landed(id), "call Christine today");
}

TEST_F(FieldWatchTest, UndoingARuleKeepsItOutOfThisContext) {
    const std::string wrote = "the dragon has a Tailscale pattern";
    auto id = row(wrote);
    field.text = wrote;
    begin(id, wrote);
    loop.advance(seconds(0.45));
    field.text = "the dragon has a tail scale pattern";
    loop.advance(seconds(3));
    EXPECT_THAT(outcomes, ElementsAre(Outcome::kept("tail scale", "Tailscale")));
    EXPECT_THAT(watchLines(),
                ElementsAre("field watch: a rule was reversed — kept out of this context"));
    EXPECT_EQ(vocabulary.guards().at("tail scale").notNear,
              (std::vector<std::string>{"dragon", "pattern"}));
}

TEST_F(FieldWatchTest, AnEditWithoutALessonIsNotExaminedAgain) {
    const std::string wrote = "send the file now";
    auto id = row(wrote);
    field.text = wrote;
    begin(id, wrote);
    loop.advance(seconds(0.45));
    field.text = "send the report now";
    loop.advance(seconds(3));
    EXPECT_EQ(landed(id), "send the report now");
    store.recordLanded(id, "marker");
    loop.advance(seconds(5));
    EXPECT_EQ(landed(id), "marker");  // unchanged field: nothing examined again
    EXPECT_THAT(outcomes, IsEmpty());
}

TEST_F(FieldWatchTest, NothingIsWatchedWithoutAFocusedFieldOrItsValue) {
    field.focused.reset();
    begin(row("x"), "hello there");
    EXPECT_FALSE(watch.isWatching());
    field.focused = std::make_shared<testing::FakeAccessibilityReader::Field>();
    field.text.reset();
    begin(row("x"), "hello there");
    loop.advance(seconds(1));
    EXPECT_FALSE(watch.isWatching());
    EXPECT_THAT(watchLines(), IsEmpty());
}

}  // namespace
}  // namespace nelvo
