#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <map>

#include "fakes/CapturingLogSink.h"
#include "platform/json/JsonPreferenceStore.h"
#include "support/Settings.h"
#include "unit/TempDir.h"

namespace nelvo {

// Failures show the values as the file would spell them.
void PrintTo(const PreferenceValue& value, std::ostream* os) {
    if (auto b = value.boolean()) {
        *os << (*b ? "true" : "false");
    } else if (auto n = value.number()) {
        *os << *n;
    } else if (auto s = value.string()) {
        *os << '"' << *s << '"';
    } else if (auto a = value.array()) {
        *os << '[';
        for (std::size_t i = 0; i < a->size(); ++i) {
            if (i > 0) *os << ", ";
            PrintTo((*a)[i], os);
        }
        *os << ']';
    } else {
        *os << "(other)";
    }
}

namespace {

using testing::CapturedLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::readFile;
using ::testing::SizeIs;
using testing::TempDir;
using testing::writeFile;

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` with every file write of the process failing: a file-size limit makes the write fail
// even for root, who ignores folder permissions.
void withWritesFailing(const std::function<void()>& body) {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    body();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

// Saves `text` over `file` as an editor would, in place. The modification time is moved a second
// past the previous one so that the change shows whatever the clock's granularity.
void editByHand(const std::filesystem::path& file, const std::string& text) {
    auto before = std::filesystem::last_write_time(file);
    writeFile(file, text);
    std::filesystem::last_write_time(file, before + std::chrono::seconds(1));
}

TEST(JsonPreferenceStore, KeepsTypesApartAcrossARestart) {
    TempDir dir;
    auto file = dir / "nelvo" / "preferences.json";  // the folder is made on the first write
    {
        JsonPreferenceStore store(file);
        store.set("flag", false);
        store.set("number", 0.25);
        store.set("text", "0.25");
        store.set("list", PreferenceValue::Array{"en-US", 1.0, true});
        store.set("gone", "soon");
        store.remove("gone");
    }
    JsonPreferenceStore again(file);
    EXPECT_EQ(again.value("flag"), PreferenceValue(false));
    EXPECT_EQ(again.value("number"), PreferenceValue(0.25));
    EXPECT_EQ(again.value("text"), PreferenceValue("0.25"));
    EXPECT_EQ(again.value("list"), PreferenceValue(PreferenceValue::Array{"en-US", 1.0, true}));
    EXPECT_EQ(again.value("gone"), std::nullopt);
    EXPECT_THAT(filesIn(file.parent_path()), ElementsAre("preferences.json"));  // no temp left
}

TEST(JsonPreferenceStore, ObjectsAndNullsReadAsOtherTypes) {
    TempDir dir;
    writeFile(dir / "preferences.json", R"({"cleanupEnabled": null, "locales": {"a": 1}})");
    JsonPreferenceStore store(dir / "preferences.json");
    EXPECT_EQ(store.value("cleanupEnabled"), PreferenceValue(PreferenceValue::Other{}));
    EXPECT_EQ(store.value("locales"), PreferenceValue(PreferenceValue::Other{}));
}

TEST(JsonPreferenceStore, DamagedFileIsKeptAsideAndDefaultsLoad) {
    for (const std::string& damaged : {std::string("{\"trigger\": \"rightShift\","),
                                       std::string("[1, 2]"), std::string("\xff\xfe garbage")}) {
        TempDir dir;
        auto file = dir / "preferences.json";
        writeFile(file, damaged);
        CapturedLog log;
        auto store = std::make_shared<JsonPreferenceStore>(file);
        Settings settings(store);
        EXPECT_EQ(settings.trigger(), HotkeyTrigger::rightControl);

        auto files = filesIn(dir.path());
        ASSERT_THAT(files, SizeIs(2)) << damaged;  // the aside copy, and the rewritten file
        EXPECT_EQ(files[0], "preferences.json");
        auto aside = dir / files[1].string();
        EXPECT_THAT(files[1].string(), HasSubstr("preferences.json.damaged-"));
        EXPECT_EQ(readFile(aside), damaged);
        ASSERT_THAT(log.errors(), SizeIs(1));
        EXPECT_THAT(log.errors()[0], HasSubstr("preferences: could not read "));
        EXPECT_THAT(log.errors()[0], HasSubstr("and loaded the defaults"));

        settings.setTrigger(HotkeyTrigger::rightShift);
        EXPECT_EQ(JsonPreferenceStore(file).value("trigger"), PreferenceValue("rightShift"));
    }
}

TEST(JsonPreferenceStore, FailedWriteLeavesThePreviousFileWhole) {
    TempDir dir;
    auto file = dir / "preferences.json";
    JsonPreferenceStore store(file);
    store.set("appearance", "dark");
    std::string before = readFile(file);

    CapturedLog log;
    withWritesFailing([&] {
        store.set("locales", PreferenceValue::Array{"en-US", "es-US", "a long enough value"});
    });

    EXPECT_EQ(readFile(file), before);
    EXPECT_THAT(filesIn(dir.path()), ElementsAre("preferences.json"));
    ASSERT_THAT(log.errors(), SizeIs(1));
    EXPECT_THAT(log.errors()[0], HasSubstr("preferences: could not save "));
    // Memory stays authoritative, and the next write that can succeed saves everything.
    EXPECT_TRUE(store.value("locales").has_value());
    store.set("fastMode", true);
    JsonPreferenceStore again(file);
    EXPECT_TRUE(again.value("locales").has_value());
    EXPECT_EQ(again.value("appearance"), PreferenceValue("dark"));
}

// The file is edited by hand while the store is in use; the next write keeps both sides' changes.
struct HandEditCase {
    std::string name;
    std::string atStart;  // the file when the store opens
    // Changes made in-process before the hand edit, whose write fails so they are still unsaved.
    std::function<void(JsonPreferenceStore&)> unsaved = nullptr;
    std::string handEdit;                              // the file as saved by hand
    std::function<void(JsonPreferenceStore&)> change;  // the in-process change after it
    std::map<std::string, std::optional<PreferenceValue>> expected;  // none: the key is absent
};

TEST(JsonPreferenceStore, WritesMergeTheFileAsEditedByHand) {
    const std::vector<HandEditCase> cases = {
        {.name = "an edit of other keys survives, types kept apart",
         .atStart = R"({"appearance": "dark", "minimumHoldSeconds": 0.25, "locales": ["en-US"]})",
         .handEdit = R"({"appearance": "dark", "minimumHoldSeconds": 0.6,
                         "locales": ["en-GB", "fr-FR"], "suppressSystemAction": true,
                         "soundEnabled": "false"})",
         .change = [](auto& store) { store.set("fastMode", true); },
         .expected = {{"appearance", "dark"},
                      {"minimumHoldSeconds", 0.6},
                      {"locales", PreferenceValue::Array{"en-GB", "fr-FR"}},
                      {"suppressSystemAction", true},
                      {"soundEnabled", "false"},
                      {"fastMode", true}}},
        {.name = "a key removed by hand stays removed",
         .atStart = R"({"appearance": "dark", "soundEnabled": false})",
         .handEdit = R"({"soundEnabled": false})",
         .change = [](auto& store) { store.set("fastMode", true); },
         .expected = {{"appearance", std::nullopt}, {"soundEnabled", false}, {"fastMode", true}}},
        {.name = "a key changed after the hand edit takes the in-process value",
         .atStart = R"({"appearance": "dark"})",
         .handEdit = R"({"appearance": "system", "suppressSystemAction": true})",
         .change = [](auto& store) { store.set("appearance", "light"); },
         .expected = {{"appearance", "light"}, {"suppressSystemAction", true}}},
        {.name = "an unsaved in-process change wins over the hand edit of the same key",
         .atStart = R"({"appearance": "dark", "minimumHoldSeconds": 0.25})",
         .unsaved = [](auto& store) { store.set("appearance", "light"); },
         .handEdit = R"({"appearance": "system", "minimumHoldSeconds": 0.6})",
         .change = [](auto& store) { store.set("fastMode", true); },
         .expected = {{"appearance", "light"}, {"minimumHoldSeconds", 0.6}, {"fastMode", true}}},
        {.name = "a key removed in-process and still in the hand edit stays removed",
         .atStart = R"({"preferredInputUID": "mic-1", "appearance": "dark"})",
         .unsaved = [](auto& store) { store.remove("preferredInputUID"); },
         .handEdit = R"({"preferredInputUID": "mic-1", "appearance": "dark",
                         "minimumHoldSeconds": 0.6})",
         .change = [](auto& store) { store.set("fastMode", true); },
         .expected = {{"preferredInputUID", std::nullopt},
                      {"appearance", "dark"},
                      {"minimumHoldSeconds", 0.6},
                      {"fastMode", true}}},
        {.name = "a key removed in-process after the hand edit stays removed",
         .atStart = R"({"preferredInputUID": "mic-1"})",
         .handEdit = R"({"preferredInputUID": "mic-2", "suppressSystemAction": true})",
         .change = [](auto& store) { store.remove("preferredInputUID"); },
         .expected = {{"preferredInputUID", std::nullopt}, {"suppressSystemAction", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir / "preferences.json";
        writeFile(file, c.atStart);
        JsonPreferenceStore store(file);
        if (c.unsaved) {
            CapturedLog log;
            withWritesFailing([&] { c.unsaved(store); });
            ASSERT_THAT(log.errors(), SizeIs(1));  // the write really failed
            ASSERT_EQ(readFile(file), c.atStart);
        }
        editByHand(file, c.handEdit);
        c.change(store);

        JsonPreferenceStore again(file);
        for (const auto& [key, expected] : c.expected) {
            EXPECT_EQ(again.value(key), expected) << key << " in the file";
            EXPECT_EQ(store.value(key), expected) << key << " in use";
        }
        EXPECT_THAT(filesIn(dir.path()), ElementsAre("preferences.json"));
    }
}

TEST(JsonPreferenceStore, ReadsSeeHandEditsWithoutWriting) {
    TempDir dir;
    auto file = dir / "preferences.json";
    writeFile(file, R"({"appearance": "dark", "soundEnabled": false})");
    JsonPreferenceStore store(file);
    EXPECT_EQ(store.value("minimumHoldSeconds"), std::nullopt);

    const std::string edited = R"({"soundEnabled": true, "minimumHoldSeconds": 0.6})";
    editByHand(file, edited);
    EXPECT_EQ(store.value("minimumHoldSeconds"), PreferenceValue(0.6));
    EXPECT_EQ(store.value("soundEnabled"), PreferenceValue(true));
    EXPECT_EQ(store.value("appearance"), std::nullopt);
    EXPECT_EQ(readFile(file), edited);  // reading never rewrites the file
}

TEST(JsonPreferenceStore, FileDamagedWhileInUseIsKeptAsideByTheNextWrite) {
    TempDir dir;
    auto file = dir / "preferences.json";
    writeFile(file, R"({"appearance": "dark", "minimumHoldSeconds": 0.6})");
    JsonPreferenceStore store(file);

    const std::string damaged = R"({"appearance": "light", "minimumHoldSeconds": )";
    editByHand(file, damaged);
    CapturedLog log;
    // A read keeps the values in use and leaves the half-edited file where it is.
    EXPECT_EQ(store.value("appearance"), PreferenceValue("dark"));
    EXPECT_EQ(readFile(file), damaged);
    EXPECT_THAT(filesIn(dir.path()), ElementsAre("preferences.json"));

    store.set("fastMode", true);
    auto files = filesIn(dir.path());
    ASSERT_THAT(files, SizeIs(2));
    EXPECT_EQ(files[0], "preferences.json");
    EXPECT_THAT(files[1].string(), HasSubstr("preferences.json.damaged-"));
    EXPECT_EQ(readFile(dir / files[1].string()), damaged);
    EXPECT_THAT(log.errors().back(), HasSubstr("kept it as " + files[1].string()));

    JsonPreferenceStore again(file);
    EXPECT_EQ(again.value("fastMode"), PreferenceValue(true));
    EXPECT_EQ(again.value("appearance"), PreferenceValue("dark"));
    EXPECT_EQ(again.value("minimumHoldSeconds"), PreferenceValue(0.6));
}

}  // namespace
}  // namespace nelvo
