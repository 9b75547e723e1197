#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "fakes/CapturingLogSink.h"
#include "platform/json/JsonPreferenceStore.h"
#include "support/Settings.h"
#include "unit/TempDir.h"

namespace nelvo {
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

    // A file-size limit makes the write fail even for root, who ignores folder permissions.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    CapturedLog log;
    store.set("locales", PreferenceValue::Array{"en-US", "es-US", "a long enough value"});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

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

}  // namespace
}  // namespace nelvo
