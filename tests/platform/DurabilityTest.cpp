// Nelvo's files after the worst a machine does to them: the process killed in the middle of
// writing its history, vocabulary and preferences, and a file system with no room left. Whatever
// was saved before is there afterwards, and every file opens.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "data/Database.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/FakeSpellChecker.h"
#include "platform/json/JsonPreferenceStore.h"
#include "support/Settings.h"
#include "transcription/Vocabulary.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

Dictation dictation(int n) {
    Dictation d;
    d.rawText = "dictation number " + std::to_string(n) + " " + std::string(300, 'x');
    d.localeIdentifier = "en-US";
    d.injectionMethod = "keystroke";
    d.wordCount = 4;
    d.createdAt = std::chrono::system_clock::now();
    return d;
}

std::string integrity(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "does not open";
    }
    std::string result;
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] ? values[0] : "";
            return 0;
        },
        &result, nullptr);
    sqlite3_close(db);
    return result;
}

std::vector<std::string> asides(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().find("damaged") != std::string::npos)
            names.push_back(e.path().filename());
    }
    return names;
}

// The three of them, as the application keeps them in one folder.
struct Files {
    explicit Files(const std::filesystem::path& dir)
        : database(dir),
          vocabulary(dir, database, std::make_shared<testing::FakeSpellChecker>()),
          settings(std::make_shared<JsonPreferenceStore>(dir / "preferences.json")) {}
    Database database;
    Vocabulary vocabulary;
    Settings settings;
};

// In a child process: a history row, a vocabulary term and a preference each round, and the
// round's number to the parent once all three calls have returned.
[[noreturn]] void keepWriting(const std::filesystem::path& dir, int acknowledge) {
    Files files(dir);
    for (int round = 1;; ++round) {
        if (!files.database.save(dictation(round))) _exit(3);
        files.vocabulary.add("Term" + std::to_string(round));
        files.settings.setMinimumHoldSeconds(round);
        if (write(acknowledge, &round, sizeof round) != sizeof round) _exit(4);
    }
}

TEST(Durability, KilledWhileWritingLosesNothingThatWasSaved) {
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        testing::TempDir dir;
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(acks[0]);
            keepWriting(dir.path(), acks[1]);
        }
        close(acks[1]);
        // Killed at a different moment each time, some of them in the first writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(15 + (trial * 53) % 400));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
        int saved = 0;
        for (int round = 0; read(acks[0], &round, sizeof round) == sizeof round;) saved = round;
        close(acks[0]);

        testing::CapturedLog log;
        Files again(dir.path());
        // Opened as the application opens it, which rolls back what the kill left half done.
        EXPECT_EQ(integrity(dir / "nelvo.sqlite"), "ok");
        ASSERT_TRUE(again.database.isOpen());
        EXPECT_GE(again.database.count(), saved);
        if (saved > 0) {
            EXPECT_TRUE(again.vocabulary.containsTerm("term" + std::to_string(saved)));
            EXPECT_GE(again.settings.minimumHoldSeconds(), saved);
        }
        EXPECT_THAT(asides(dir.path()), ::testing::IsEmpty());
        EXPECT_THAT(log.errors(), ::testing::IsEmpty());
    }
}

// NELVO_SMALL_FS: a small file system of the test's own (tests/platform/durability.sh mounts one).
TEST(Durability, AFullFileSystemLosesNothingThatWasSaved) {
    const char* small = std::getenv("NELVO_SMALL_FS");
    ASSERT_TRUE(small && *small) << "run through durability.sh, which mounts the small file system";
    const std::filesystem::path dir = std::filesystem::path(small) / "nelvo";
    std::filesystem::create_directories(dir);
    {
        Files files(dir);
        for (int n = 1; n <= 5; ++n) ASSERT_TRUE(files.database.save(dictation(n)));
        files.vocabulary.add("Kubernetes");
        files.settings.setAppearance("dark");
    }
    // Everything else the file system holds goes to a file that fills it.
    {
        std::ofstream filler(dir / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    {
        testing::CapturedLog log;
        Files files(dir);
        ASSERT_TRUE(files.database.isOpen());
        EXPECT_EQ(files.database.save(dictation(6)), std::nullopt);
        files.vocabulary.add("Overflow");
        files.settings.setAppearance("light");
        EXPECT_FALSE(log.errors().empty()) << "the failed writes were not reported";
    }
    {
        Files files(dir);
        EXPECT_EQ(files.database.count(), 5);
        EXPECT_TRUE(files.vocabulary.containsTerm("kubernetes"));
        EXPECT_EQ(files.settings.appearance(), "dark");
        EXPECT_THAT(asides(dir), ::testing::IsEmpty());
    }
    EXPECT_EQ(integrity(dir / "nelvo.sqlite"), "ok");
    // With room again, writing goes on.
    std::filesystem::remove(dir / "filler");
    Files files(dir);
    EXPECT_TRUE(files.database.save(dictation(7)).has_value());
    EXPECT_EQ(files.database.count(), 6);
}

}  // namespace
}  // namespace nelvo
