// The settings window's panes without a screen: their texts, their rules and what they store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <condition_variable>

#include "core/Permissions.h"
#include "core/Updates.h"
#include "core/audio/AudioCapture.h"
#include "core/settings/GeneralPane.h"
#include "core/settings/HistoryPane.h"
#include "core/settings/LanguagesPane.h"
#include "core/settings/SettingsView.h"
#include "core/settings/VocabularyPane.h"
#include "data/Database.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeControllerPorts.h"
#include "fakes/FakeSpellChecker.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/VirtualMainLoop.h"
#include "support/NotificationCenter.h"
#include "support/Settings.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;
using namespace std::chrono_literals;

Dictation dictation(std::string text, std::optional<std::string> landed = std::nullopt) {
    Dictation d;
    d.createdAt = WallTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 4) + 14h + 5min);
    d.rawText = std::move(text);
    d.localeIdentifier = "en-US";
    d.wordCount = 3;
    d.injectionMethod = "paste";
    d.landedText = std::move(landed);
    return d;
}

// --- History ---

class HistoryPaneTest : public ::testing::Test {
  protected:
    TempDir dir;
    testing::CapturedLog log;
    testing::VirtualMainLoop loop;
    Database database{dir.path()};
    Vocabulary vocabulary{dir.path(), database, std::make_shared<testing::FakeSpellChecker>()};
    testing::FakePasteboard pasteboard;
    HistoryPane pane{{loop, database, vocabulary, pasteboard}};

    std::int64_t save(const std::string& text) { return *database.save(dictation(text)); }
    void TearDown() override { HistoryIntent::shared().fixLatest = false; }
};

TEST_F(HistoryPaneTest, EmptyListLinesAndTheFooterCount) {
    pane.shown();
    EXPECT_EQ(pane.emptyLine(HotkeyTrigger::rightOption),
              "Nothing yet. Hold Right Alt and say something.");
    EXPECT_EQ(pane.emptyLine(HotkeyTrigger::fn), "Nothing yet. Hold fn and say something.");
    // Two spaces search like an empty query but are shown as typed.
    pane.setQuery("  ");
    EXPECT_THAT(pane.entries(), IsEmpty());
    EXPECT_EQ(pane.emptyLine(HotkeyTrigger::fn), "Nothing matches \u201C  \u201D.");

    save("ship the release notes");
    save("lunch at noon");
    pane.setQuery("  ");
    EXPECT_EQ(pane.entries().size(), 2U);
    pane.setQuery("lunch");
    ASSERT_EQ(pane.entries().size(), 1U);
    EXPECT_EQ(pane.footer(), "2 dictations");  // the total, not the matches
    // Showing the pane again starts from an empty query.
    pane.shown();
    EXPECT_EQ(pane.query(), "");
    EXPECT_EQ(pane.entries().size(), 2U);
}

TEST_F(HistoryPaneTest, SubtitleAndTheCleanedText) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    auto d = dictation("raw words");
    d.appBundleID = "org.gnome.Notes";
    d.latencySeconds = 0.8;
    EXPECT_EQ(HistoryPane::subtitle(d),
              "Mar 4, 2025, 2:05\u202FPM \u00B7 3w \u00B7 en-US \u00B7 Notes \u00B7 0.80s");
    d.appBundleID.reset();
    EXPECT_THAT(HistoryPane::subtitle(d),
                ::testing::EndsWith(" \u00B7 en-US \u00B7 \u2014 \u00B7 0.80s"));
    EXPECT_EQ(HistoryPane::text(d), "raw words");
    d.cleanedText = "Raw words.";
    EXPECT_EQ(HistoryPane::text(d), "Raw words.");
}

TEST(HistoryPane, LandedDifference) {
    struct Case {
        std::string written;
        std::optional<std::string> landed;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases{
        {"Ship it today.", std::nullopt, std::nullopt},
        {"Ship it today.", "ship it, TODAY", std::nullopt},
        {"Ship it today.", "Dear team, ship it today! Thanks", std::nullopt},  // contains it
        {"Ship it today.", "  Ship it tomorrow.\n", "ended up as: Ship it tomorrow."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryPane::landedDifference(dictation(c.written, c.landed)), c.note)
            << c.written << " / " << c.landed.value_or("(none)");
    }
}

TEST_F(HistoryPaneTest, CopiedShowsForItsOwnMomentOnly) {
    auto first = save("first");
    auto second = save("second");
    pane.shown();
    pane.copy(first);
    EXPECT_EQ(pasteboard.contents, "first");
    EXPECT_EQ(pane.copiedID(), first);
    loop.advance(1s);
    pane.copy(second);  // the first row's "Copied" goes at once
    EXPECT_EQ(pane.copiedID(), second);
    loop.advance(500ms);  // the first copy's moment is over, the second's is not
    EXPECT_EQ(pane.copiedID(), second);
    loop.advance(900ms);
    EXPECT_EQ(pane.copiedID(), std::nullopt);
}

TEST_F(HistoryPaneTest, DeleteOneAndClearAll) {
    auto first = save("first");
    save("second");
    pane.shown();
    pane.remove(first);
    ASSERT_EQ(pane.entries().size(), 1U);
    EXPECT_EQ(pane.entries()[0].rawText, "second");

    pane.askToClear();
    EXPECT_TRUE(pane.confirmingClear());
    EXPECT_EQ(pane.clearButton(), "Delete 1 dictations");
    pane.keep();
    EXPECT_FALSE(pane.confirmingClear());
    EXPECT_EQ(database.count(), 1);
    pane.askToClear();
    pane.confirmClear();
    EXPECT_EQ(database.count(), 0);
    EXPECT_THAT(pane.entries(), IsEmpty());
    EXPECT_THAT(log.texts(), ::testing::Contains("db: history cleared"));
}

TEST_F(HistoryPaneTest, FixSheetTeachesTheVocabularyAndLeavesTheDictation) {
    auto id = save("deploy to cube and tail scale tonight");
    pane.shown();
    pane.fix(id);
    ASSERT_TRUE(pane.editing());
    EXPECT_THAT(pane.lessonLines(), ElementsAre("No changes yet."));
    EXPECT_FALSE(pane.canLearn());

    pane.setEditedText("Completely different words were said here");
    EXPECT_THAT(pane.lessonLines(),
                ElementsAre("No word-level corrections found \u2014 the edit is too large to "
                            "learn from."));

    pane.setEditedText("deploy to kube and tailscale tonight");
    EXPECT_THAT(pane.lessonLines(), ElementsAre("Will learn:", "\u201Ccube\u201D \u2192 kube",
                                                "\u201Ctail scale\u201D \u2192 tailscale"));
    EXPECT_EQ(pane.learnButton(), "Learn 2 corrections");
    pane.setEditedText("deploy to kube and tail scale tonight");
    EXPECT_EQ(pane.learnButton(), "Learn 1 correction");
    pane.setEditedText("deploy to kube and tailscale tonight");
    pane.learn();

    EXPECT_FALSE(pane.editing());
    EXPECT_EQ(vocabulary.corrections().at("cube"), "kube");
    EXPECT_EQ(vocabulary.corrections().at("tail scale"), "tailscale");
    EXPECT_EQ(database.recent(1).at(0).rawText, "deploy to cube and tail scale tonight");
}

TEST_F(HistoryPaneTest, FixLastDictationOpensTheSheetOnce) {
    HistoryIntent::shared().fixLatest = true;
    pane.shown();  // empty history: no sheet, the flag is spent
    EXPECT_FALSE(pane.editing());
    EXPECT_FALSE(HistoryIntent::shared().fixLatest);

    save("older");
    save("newest words");
    HistoryIntent::shared().fixLatest = true;
    pane.consumeIntent();
    ASSERT_TRUE(pane.editing());
    EXPECT_EQ(pane.editedText(), "newest words");
    pane.done();
    pane.consumeIntent();  // the second path finds the flag cleared
    EXPECT_FALSE(pane.editing());
}

// --- Vocabulary ---

class VocabularyPaneTest : public ::testing::Test {
  protected:
    TempDir dir;
    Database database{dir.path()};
    Vocabulary vocabulary{dir.path(), database, std::make_shared<testing::FakeSpellChecker>()};
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    VocabularyPane pane{vocabulary, settings};
};

TEST_F(VocabularyPaneTest, ChipsSortAndRemoveIgnoringCase) {
    vocabulary.editableTerms() = {"figma", "Zed", "Figma", "apple"};
    vocabulary.reindex();
    pane.reload();
    EXPECT_THAT(pane.terms(), ElementsAre("apple", "figma", "Figma", "Zed"));
    pane.removeTerm("figma");
    EXPECT_THAT(pane.terms(), ElementsAre("apple", "Zed"));
    EXPECT_THAT(vocabulary.terms(), ElementsAre("Zed", "apple"));
    EXPECT_FALSE(vocabulary.containsTerm("figma"));
    pane.addTerm("  Nelvo ");
    EXPECT_THAT(pane.terms(), ElementsAre("apple", "Nelvo", "Zed"));
}

TEST_F(VocabularyPaneTest, RulesWithTheirScopes) {
    using Guard = Vocabulary::RuleGuard;
    const Guard ten{{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10"}, {}};
    EXPECT_EQ(VocabularyPane::scopeLine(ten), "near: a1, a2, a3, a4, a5, a6, a7, a8");
    EXPECT_EQ(VocabularyPane::scopeLine(Guard{{}, {"sugar", "coffee"}}),
              "only after the next fix \u00B7 not near: sugar, coffee");
    EXPECT_EQ(VocabularyPane::scopeLine(Guard{{"tea"}, {"n1", "n2", "n3", "n4", "n5", "n6", "n7"}}),
              "near: tea \u00B7 not near: n1, n2, n3, n4, n5, n6");

    vocabulary.addCorrection("teh", "the");
    pane.reload();
    auto rule = std::find_if(pane.corrections().begin(), pane.corrections().end(),
                             [](const auto& r) { return r.heard == "teh"; });
    ASSERT_NE(rule, pane.corrections().end());
    EXPECT_EQ(rule->correct, "the");
    EXPECT_EQ(rule->scope, std::nullopt);  // a rule the user typed has no guard
    EXPECT_TRUE(std::is_sorted(pane.corrections().begin(), pane.corrections().end(),
                               [](const auto& a, const auto& b) { return a.heard < b.heard; }));
    pane.removeCorrection("teh");
    EXPECT_FALSE(vocabulary.corrections().contains("teh"));
}

TEST_F(VocabularyPaneTest, AddRuleNeedsBothFields) {
    EXPECT_FALSE(VocabularyPane::canAdd("  ", "the"));
    EXPECT_FALSE(VocabularyPane::canAdd("teh", "   "));
    EXPECT_FALSE(VocabularyPane::canAdd("", ""));
    EXPECT_TRUE(VocabularyPane::canAdd(" teh", "the "));
    pane.addCorrection("  ", "the");
    EXPECT_FALSE(vocabulary.corrections().contains(""));
}

TEST_F(VocabularyPaneTest, LearningSwitchWritesThePreference) {
    pane.setLearnFromEdits(false);
    EXPECT_FALSE(settings.learnFromEdits());
    pane.setLearnFromEdits(true);
    EXPECT_TRUE(settings.learnFromEdits());
}

TEST(VocabularyPaneTexts, PreviewLines) {
    WisprImport::Result result;
    for (int i = 1; i <= 15; ++i) result.terms.push_back("w" + std::to_string(i));
    result.corrections = {{"teh", "the"}};
    EXPECT_EQ(VocabularyPane::foundLine(result), "Found 16 entries.");
    auto details = VocabularyPane::previewDetails(result);
    ASSERT_EQ(details.size(), 2U);
    EXPECT_EQ(details[0].first, "15 words");
    EXPECT_EQ(details[0].second,
              "w1 \u00B7 w2 \u00B7 w3 \u00B7 w4 \u00B7 w5 \u00B7 w6 \u00B7 w7 \u00B7 w8 \u00B7 w9 "
              "\u00B7 w10 \u00B7 w11 \u00B7 w12 \u00B7 and 3 more");
    EXPECT_EQ(details[1].first, "1 corrections");
    EXPECT_EQ(details[1].second, "teh \u2192 the");
    EXPECT_EQ(VocabularyPane::skippingLine(result), std::nullopt);
    result.skippedSnippets = {"sig", "addr"};
    EXPECT_EQ(VocabularyPane::skippingLine(result),
              "Skipping 2 snippets \u2014 those are typed expansions, and Nelvo has no snippet "
              "feature.");
    EXPECT_EQ(VocabularyPane::foundLine({{"one"}, {}, {}}), "Found 1 entry.");
    EXPECT_EQ(VocabularyPane::addedLine(1), "Added 1 entry.");
    EXPECT_EQ(VocabularyPane::addedLine(3), "Added 3 entries.");
}

TEST(VocabularyPaneTexts, ChipsFlowIntoRows) {
    using Size = VocabularyPane::Size;
    using Point = VocabularyPane::Point;
    // 120 + 8 + 150 = 278 fits in 300; the third would cross and starts a row; a chip wider than
    // the whole width still takes a row of its own rather than an empty one before it.
    auto flow = VocabularyPane::flow({{120, 20}, {150, 24}, {100, 20}, {500, 20}}, 300, 8);
    EXPECT_THAT(flow.positions,
                ElementsAre(Point{0, 0}, Point{128, 0}, Point{0, 32}, Point{0, 60}));
    EXPECT_EQ(flow.size, (Size{300, 80}));
    EXPECT_EQ(VocabularyPane::flow({{390, 20}, {20, 20}}, std::nullopt, 8).positions.back(),
              (Point{0, 28}));  // 400 when nothing is proposed
    EXPECT_EQ(VocabularyPane::flow({}, 300, 8).size, (Size{300, 0}));
}

TEST_F(VocabularyPaneTest, ImportFromAPickedFileTwice) {
    auto missing = dir / "nowhere.sqlite";
    pane.lookForDictionary(missing);
    EXPECT_EQ(pane.wisprError(), "No Wispr Flow dictionary found on this computer.");
    EXPECT_FALSE(pane.wisprPreview());

    testing::writeFile(dir / "flow.sqlite", "");
    {
        sqlite3* raw = nullptr;
        sqlite3_open((dir / "flow.sqlite").c_str(), &raw);
        sqlite3_exec(raw,
                     "CREATE TABLE Dictionary (phrase TEXT, replacement TEXT, isSnippet INTEGER, "
                     "isDeleted INTEGER, frequencyUsed INTEGER);"
                     "INSERT INTO Dictionary VALUES ('Kubernetes', NULL, 0, 0, 2),"
                     "('teh', 'the', 0, 0, 1);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    pane.lookForDictionary(dir / "flow.sqlite");
    ASSERT_TRUE(pane.wisprPreview());
    EXPECT_EQ(pane.wisprError(), std::nullopt);
    EXPECT_EQ(VocabularyPane::foundLine(*pane.wisprPreview()), "Found 3 entries.");
    pane.importPreview();
    EXPECT_FALSE(pane.wisprPreview());
    EXPECT_EQ(pane.wisprAdded(), 3);
    EXPECT_TRUE(vocabulary.containsTerm("kubernetes"));
    EXPECT_TRUE(std::count(pane.terms().begin(), pane.terms().end(), "Kubernetes"));

    pane.lookForDictionary(dir / "flow.sqlite");
    pane.importPreview();
    EXPECT_EQ(VocabularyPane::addedLine(*pane.wisprAdded()),
              "Nothing new \u2014 everything in that dictionary is already here.");
    pane.lookForDictionary(dir / "flow.sqlite");
    pane.cancelPreview();
    EXPECT_FALSE(pane.wisprPreview());
}

// --- General ---

AudioSource source(std::string uid, std::string name) {
    return {1, std::move(uid), std::move(name), fourCharacterCode("usb "), 1, 48000};
}

class GeneralPaneTest : public ::testing::Test {
  protected:
    TempDir dir;
    testing::CapturedLog log;
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    testing::FakeAudioSystem system;
    AudioCapture capture{system, {}};
    LaunchAtLogin login{dir / "autostart", "/usr/bin/nelvo"};
    testing::FakeCues cues;
    bool dictating = false;
    int rearmed = 0;
    std::unique_ptr<GeneralPane> pane;

    void SetUp() override {
        system.list = {source("usb-mic", "USB Microphone"), source("builtin", "Built-in Audio")};
        system.defaultUID = "builtin";
        pane = std::make_unique<GeneralPane>(GeneralPane::Parts{
            settings, capture, login, cues, [this] { return dictating; }, [this] { ++rearmed; }});
    }
};

TEST_F(GeneralPaneTest, MicrophoneFollowsTheSystemUntilPinned) {
    EXPECT_EQ(pane->systemDefaultLabel(), "System default \u2014 Built-in Audio");
    EXPECT_EQ(pane->pickerValue(), "");
    EXPECT_EQ(pane->microphoneExplanation(),
              "Follows whatever the system is using, and changes with it.");

    pane->pin("usb-mic");
    EXPECT_EQ(settings.preferredInputUID(), "usb-mic");
    EXPECT_EQ(settings.preferredInputName(), "USB Microphone");
    EXPECT_EQ(pane->pickerValue(), "usb-mic");
    EXPECT_FALSE(pane->pinnedIsAway());
    EXPECT_EQ(pane->microphoneExplanation(),
              "Nelvo always listens to this one, whatever the system switches to.");

    // Unplugged: the picker shows the default, "Forget it" appears, and it comes back by itself.
    system.list = {source("builtin", "Built-in Audio")};
    NotificationCenter::shared().post(Notifications::nelvoInputsChanged);
    EXPECT_TRUE(pane->pinnedIsAway());
    EXPECT_EQ(pane->pickerValue(), "");
    EXPECT_EQ(pane->microphoneExplanation(),
              "USB Microphone is unplugged, so Nelvo is using the system default. It goes back "
              "on its own when it returns.");
    system.list = {source("usb-mic", "USB Microphone"), source("builtin", "Built-in Audio")};
    NotificationCenter::shared().post(Notifications::nelvoInputsChanged);
    EXPECT_EQ(pane->pickerValue(), "usb-mic");

    // Forget it: back to the system default, nothing stored.
    pane->pin(std::nullopt);
    EXPECT_EQ(settings.preferredInputUID(), std::nullopt);
    EXPECT_EQ(settings.preferredInputName(), std::nullopt);
    system.defaultUID.reset();
    pane->refreshInputs();
    EXPECT_EQ(pane->systemDefaultLabel(), "System default");
}

TEST_F(GeneralPaneTest, AwayWithoutAName) {
    settings.setPreferredInputUID("gone");
    pane->refreshInputs();
    EXPECT_EQ(pane->microphoneExplanation(),
              "The microphone you picked is unplugged, so Nelvo is using the system default. It "
              "goes back on its own when it returns.");
}

TEST_F(GeneralPaneTest, ChoosingWhileDictatingIsStoredAndDeferred) {
    dictating = true;
    pane->pin("usb-mic");
    EXPECT_EQ(settings.preferredInputUID(), "usb-mic");
    EXPECT_THAT(log.texts(), ::testing::Contains("controller: microphone change deferred \u2014 a "
                                                 "dictation is running"));
}

TEST_F(GeneralPaneTest, TriggerSoundLoginAndAppearance) {
    pane->setTrigger(HotkeyTrigger::rightCommand);
    EXPECT_EQ(settings.trigger(), HotkeyTrigger::rightCommand);
    EXPECT_EQ(rearmed, 1);

    pane->setSound(false);
    EXPECT_THAT(cues.calls, IsEmpty());
    pane->setSound(true);
    EXPECT_THAT(cues.calls, ElementsAre("started"));  // the cue it switched on

    EXPECT_FALSE(pane->launchAtLogin());
    EXPECT_EQ(pane->launchExplanation(), "Start Nelvo when you log in.");
    pane->setLaunchAtLogin(true);
    EXPECT_TRUE(pane->launchAtLogin());
    EXPECT_EQ(pane->launchStatus(), "on");
    EXPECT_TRUE(std::filesystem::exists(dir / "autostart" / "nelvo.desktop"));
    pane->setLaunchAtLogin(false);
    EXPECT_FALSE(pane->launchAtLogin());

    int told = 0;
    auto watch = NotificationCenter::shared().observe(
        Notifications::nelvoAppearanceChanged, [&](const std::optional<std::string>&) { ++told; });
    pane->setAppearance("dark");
    EXPECT_EQ(settings.appearance(), "dark");
    EXPECT_EQ(told, 1);
}

// --- Languages ---

const std::string kModelBody = "a speech model";

std::string sha256(const std::string& text) {
    TempDir scratch;
    testing::writeFile(scratch / "body", text);
    return ModelStore::digest(scratch / "body", "SHA256").value();
}

// Serves one body in two halves; the second waits until the test lets it go. States the body's
// SHA-256 as a model host does, when asked to.
class GatedDownloader final : public Downloader {
  public:
    std::optional<std::string> fetch(const std::string&, const std::filesystem::path& file,
                                     const Progress& progress, std::stop_token stop) override {
        progress(kModelBody.size() / 2, kModelBody.size());
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, stop, [this] { return released; });
        }
        if (stop.stop_requested()) return "stopped";
        testing::writeFile(file, kModelBody);
        progress(kModelBody.size(), kModelBody.size());
        return std::nullopt;
    }
    Fetched resume(const std::string& url, const std::filesystem::path& file,
                   const Progress& progress, std::stop_token stop) override {
        auto error = fetch(url, file, progress, stop);
        return {error, false, statesChecksum ? std::optional(sha256(kModelBody)) : std::nullopt};
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable_any wake;
    bool released = false;
    bool statesChecksum = false;
};

class LanguagesPaneTest : public ::testing::Test {
  protected:
    TempDir dir;
    testing::CapturedLog log;
    testing::VirtualMainLoop loop;
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    std::shared_ptr<GatedDownloader> downloader = std::make_shared<GatedDownloader>();
    ModelStore store{dir.path(),
                     {{"base.en",
                       "ggml-base.en.bin",
                       {"en"},
                       "142 MiB",
                       "https://x",
                       "SHA256",
                       sha256(kModelBody),
                       "English only",
                       "MIT"},
                      {"base",
                       "ggml-base.bin",
                       {"en", "es"},
                       "142 MiB",
                       "https://x",
                       "SHA256",
                       sha256(kModelBody),
                       "English and Spanish",
                       "MIT"}},
                     downloader};
    ModelDownloads downloads{loop, store};
    std::vector<std::string> installed;  // what the downloads said was put in place

    void SetUp() override {
        downloads.onInstalled = [this](const ModelStore::ModelInfo& model, bool languageModel) {
            installed.push_back(languageModel ? "clean-up" : model.name);
        };
    }
    template <class Done>
    void waitUntil(Done done) {
        for (int i = 0; i < 100 && !done(); ++i) loop.waitForPost(100ms);
    }
    void waitFor(LanguagesPane& pane, LanguagesPane::ModelState::Kind kind) {
        waitUntil([&] { return pane.modelState("es-US").kind == kind; });
    }
};

TEST_F(LanguagesPaneTest, TheLastLanguageStaysOnAndTheOrderIsTheTables) {
    settings.setLocales({"en-US"});
    LanguagesPane pane(loop, settings, store, downloads);
    EXPECT_FALSE(pane.canSwitchOff("en-US"));
    pane.set("en-US", false);
    EXPECT_THAT(settings.locales(), ElementsAre("en-US"));
    pane.set("es-US", true);
    EXPECT_THAT(settings.locales(), ElementsAre("en-US", "es-US"));
    pane.set("en-US", false);
    EXPECT_THAT(settings.locales(), ElementsAre("es-US"));
    pane.set("en-US", true);  // switched on after Spanish, stored before it
    EXPECT_THAT(settings.locales(), ElementsAre("en-US", "es-US"));
}

TEST_F(LanguagesPaneTest, ModelStatesThroughADownload) {
    using Kind = LanguagesPane::ModelState::Kind;
    LanguagesPane pane(loop, settings, store, downloads);
    EXPECT_EQ(pane.modelState("en-US").kind, Kind::installed);  // PocketSphinx needs nothing
    EXPECT_EQ(
        pane.modelState("es-US"),
        (LanguagesPane::ModelState{Kind::missing, "Needs the whisper base model (142 MiB)", 0}));

    pane.download("es-US");
    waitUntil([&] { return pane.modelState("es-US").progress >= 0.5; });
    EXPECT_EQ(pane.modelState("es-US").kind, Kind::downloading);
    EXPECT_DOUBLE_EQ(pane.modelState("es-US").progress, 0.5);
    EXPECT_EQ(downloads.progressLine(),
              "Downloading the whisper base speech model (142 MiB) \u2014 50%");
    EXPECT_EQ(downloads.shortProgressLine(), "Speech model 50%");
    downloader->release();
    waitFor(pane, Kind::installed);
    // In use from the next dictation: the downloads hand it over, no restart.
    EXPECT_EQ(pane.modelState("es-US").line, "Installed: whisper base, 142 MiB");
    EXPECT_THAT(installed, ElementsAre("base"));
    EXPECT_EQ(pane.downloadError(), std::nullopt);
    EXPECT_EQ(downloads.progressLine(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(dir / "ggml-base.bin"));
}

TEST_F(LanguagesPaneTest, ADamagedModelIsDownloadedAgain) {
    using Kind = LanguagesPane::ModelState::Kind;
    testing::writeFile(dir / "ggml-base.bin", "cut sh");
    store.markDamaged("ggml-base.bin");
    LanguagesPane pane(loop, settings, store, downloads);
    for (const char* code : {"en-US", "es-US"}) {
        EXPECT_EQ(pane.modelState(code),
                  (LanguagesPane::ModelState{
                      Kind::damaged,
                      "The whisper base model is damaged \u2014 download it again (142 MiB)", 0}))
            << code;
    }
    pane.download("es-US");
    downloader->release();
    waitFor(pane, Kind::installed);
    EXPECT_EQ(pane.modelState("en-US").line, "Installed: whisper base, 142 MiB");
    EXPECT_EQ(store.damagedModel(), std::nullopt);
    EXPECT_EQ(testing::readFile(dir / "ggml-base.bin"), kModelBody);
}

TEST_F(LanguagesPaneTest, ACancelledDownloadLeavesNothing) {
    using Kind = LanguagesPane::ModelState::Kind;
    LanguagesPane pane(loop, settings, store, downloads);
    pane.download("es-US");
    EXPECT_EQ(pane.modelState("es-US").kind, Kind::downloading);
    pane.cancelDownload();
    waitFor(pane, Kind::missing);
    EXPECT_EQ(pane.modelState("es-US").kind, Kind::missing);
    EXPECT_EQ(pane.downloadError(), std::nullopt);  // the user's own cancel is no failure
    EXPECT_THAT(log.errors(), IsEmpty());
    EXPECT_THAT(log.texts(), ::testing::Contains("speech: download of the base model cancelled"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_THAT(installed, IsEmpty());
}

TEST_F(LanguagesPaneTest, TheModelListSaysWhatIsInUseAndRemovesWhatIsNot) {
    using Kind = LanguagesPane::ModelRow::Kind;
    settings.setLocales({"en-US", "es-US"});
    LanguagesPane pane(loop, settings, store, downloads);
    auto kinds = [&] {
        std::vector<Kind> out;
        for (const auto& row : pane.speechModels()) out.push_back(row.kind);
        return out;
    };
    EXPECT_THAT(kinds(), ElementsAre(Kind::missing, Kind::missing));
    EXPECT_EQ(pane.speechModels()[1].title, "whisper base \u00b7 142 MiB");
    testing::writeFile(dir / "ggml-base.en.bin", kModelBody);
    testing::writeFile(dir / "ggml-base.bin", kModelBody);
    EXPECT_THAT(kinds(), ElementsAre(Kind::installed, Kind::inUse));  // both languages: base
    pane.removeModel("base");
    EXPECT_FALSE(std::filesystem::exists(dir / "ggml-base.bin"));
    EXPECT_THAT(kinds(), ElementsAre(Kind::inUse, Kind::missing));

    pane.downloadModel("base");
    EXPECT_THAT(kinds(), ElementsAre(Kind::inUse, Kind::downloading));
    pane.removeModel("base.en");  // nothing stops a removal beside a download
    EXPECT_THAT(kinds(), ElementsAre(Kind::missing, Kind::downloading));
    downloader->release();
    waitUntil([&] { return !downloads.isDownloading(); });
    EXPECT_THAT(kinds(), ElementsAre(Kind::missing, Kind::inUse));

    EXPECT_TRUE(pane.downloadsAutomatically());
    pane.setDownloadsAutomatically(false);
    EXPECT_FALSE(settings.downloadModelsAutomatically());
}

// The clean-up's model has no published checksum: it is used only with the one its server states.
TEST_F(LanguagesPaneTest, TheCleanUpModelNeedsTheChecksumItsServerStates) {
    using Kind = LanguagesPane::ModelRow::Kind;
    LanguagesPane pane(loop, settings, store, downloads);
    EXPECT_EQ(pane.languageModel().kind, Kind::missing);
    EXPECT_THAT(pane.languageModel().title, ::testing::HasSubstr("Apache-2.0"));
    downloader->release();
    pane.downloadLanguageModel();
    waitUntil([&] { return !downloads.isDownloading(); });
    EXPECT_EQ(pane.downloadError(), "the server did not state the file's checksum");
    EXPECT_EQ(store.languageModel(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    downloader->statesChecksum = true;
    pane.downloadLanguageModel();
    waitUntil([&] { return !downloads.isDownloading(); });
    // A body that is no GGUF model is refused even with a matching checksum.
    EXPECT_EQ(pane.downloadError(), "the file is not a GGUF model");
    EXPECT_EQ(store.languageModel(), std::nullopt);
    EXPECT_THAT(installed, IsEmpty());
}

// Preparation's part: the model the chosen languages need, fetched once, with the engine's lines.
TEST_F(LanguagesPaneTest, PreparationFetchesWhatTheLanguagesNeed) {
    downloads.prepare({"en-US"}, false);
    EXPECT_FALSE(downloads.isDownloading());
    EXPECT_THAT(log.texts(), ::testing::Contains(
                                 ::testing::HasSubstr("speech: automatic model download is off")));

    downloads.prepare({"en-US", "es-US"}, true);
    ASSERT_TRUE(downloads.isDownloading());
    EXPECT_TRUE(downloads.state().automatic);
    EXPECT_EQ(downloads.state().model->name, "base");
    downloader->release();
    waitUntil([&] { return !downloads.isDownloading(); });
    EXPECT_THAT(installed, ElementsAre("base"));
    EXPECT_THAT(log.texts(), ::testing::IsSupersetOf({"speech: downloading model for en-US\u2026",
                                                      "speech: en-US installed"}));

    // Covered now, English alone too: nothing more is fetched.
    for (const auto& locales :
         {std::vector<std::string>{"en-US", "es-US"}, std::vector<std::string>{"es-US"},
          std::vector<std::string>{"en-US"}}) {
        downloads.prepare(locales, true);
        EXPECT_FALSE(downloads.isDownloading());
    }
}

// --- The window ---

TEST(SettingsView, PanesAppearanceAndGrants) {
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    testing::FakeAccessibilityTrust trust;
    trust.trusted = false;
    testing::FakeMicrophoneAccess microphone;
    Permissions permissions(trust, microphone);
    SettingsView view(settings, permissions);
    EXPECT_EQ(view.pane(), Pane::general);
    EXPECT_FALSE(view.accessibility());
    EXPECT_TRUE(view.microphone());

    NotificationCenter::shared().post(Notifications::nelvoShowPane, "history");
    EXPECT_EQ(view.pane(), Pane::history);
    NotificationCenter::shared().post(Notifications::nelvoShowPane, "nowhere");
    NotificationCenter::shared().post(Notifications::nelvoShowPane);
    EXPECT_EQ(view.pane(), Pane::history);

    EXPECT_EQ(view.scheme(), SettingsView::Scheme::system);
    settings.setAppearance("dark");
    EXPECT_EQ(view.scheme(), SettingsView::Scheme::system);  // read again only when told
    NotificationCenter::shared().post(Notifications::nelvoAppearanceChanged);
    EXPECT_EQ(view.scheme(), SettingsView::Scheme::dark);
    EXPECT_EQ(SettingsView::scheme("light"), SettingsView::Scheme::light);
    EXPECT_EQ(SettingsView::scheme("sepia"), SettingsView::Scheme::system);

    trust.trusted = true;
    view.refreshPermissions();
    EXPECT_TRUE(view.accessibility());

    EXPECT_EQ(title(Pane::history), "History");
    EXPECT_EQ(headerLine(Pane::history),
              "Everything you have dictated. Nothing here has left this computer.");
    EXPECT_EQ(paneFromRaw("stats"), Pane::stats);
}

}  // namespace
}  // namespace nelvo
