#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/Database.h"
#include "fakes/CapturingLogSink.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using testing::CapturedLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::readFile;
using ::testing::SizeIs;
using testing::TempDir;
using testing::writeFile;

WallTime at(const std::string& utc) {
    return parseTimestamp(utc).value();
}

Dictation dictation(const std::string& raw, const std::string& when = "2026-03-04 17:05:09.123",
                    std::int64_t words = 1) {
    Dictation d;
    d.createdAt = at(when);
    d.rawText = raw;
    d.localeIdentifier = "en-US";
    d.wordCount = words;
    d.injectionMethod = "keystroke";
    return d;
}

// Runs one SQL statement on the file with SQLite directly; returns the rows as text.
std::vector<std::string> query(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    std::vector<std::string> rows;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int n, char** values, char**) {
            std::string row;
            for (int i = 0; i < n; ++i)
                row += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
            static_cast<std::vector<std::string>*>(out)->push_back(row);
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    return rows;
}

std::vector<std::string> rawTexts(const std::vector<Dictation>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.rawText);
    return out;
}

TEST(Database, NewFileGetsBothMigrationsAndTheExactSchema) {
    TempDir dir;
    CapturedLog log;
    {
        Database db(dir.path());
        ASSERT_TRUE(db.isOpen());
    }
    auto file = dir / "nelvo.sqlite";
    EXPECT_THAT(log.texts(), ElementsAre("db: " + dir.path().string() + "/nelvo.sqlite"));
    EXPECT_THAT(query(file, "SELECT identifier FROM schema_migrations ORDER BY rowid"),
                ElementsAre("v1_dictation", "v2_landedText"));
    EXPECT_THAT(
        query(file,
              "SELECT name, type, \"notnull\", dflt_value, pk FROM "
              "pragma_table_info('dictation')"),
        ElementsAre("id|INTEGER|0|NULL|1", "createdAt|DATETIME|1|NULL|0", "rawText|TEXT|1|NULL|0",
                    "cleanedText|TEXT|0|NULL|0", "appBundleID|TEXT|0|NULL|0",
                    "localeIdentifier|TEXT|1|NULL|0", "durationSeconds|DOUBLE|1|0|0",
                    "wordCount|INTEGER|1|0|0", "injectionMethod|TEXT|1|''|0",
                    "latencySeconds|DOUBLE|1|0|0", "landedText|TEXT|0|NULL|0"));
    EXPECT_THAT(query(file,
                      "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                      "tbl_name = 'dictation' AND sql IS NOT NULL ORDER BY name"),
                ElementsAre("dictation_on_appBundleID", "dictation_on_createdAt"));
    EXPECT_THAT(query(file, "PRAGMA journal_mode"), ElementsAre("delete"));

    Database again(dir.path());  // nothing left to run
    EXPECT_TRUE(again.isOpen());
    EXPECT_THAT(query(file, "SELECT COUNT(*) FROM schema_migrations"), ElementsAre("2"));
}

TEST(Database, FileOfTheFirstSchemaIsMigratedInPlace) {
    TempDir dir;
    auto file = dir / "nelvo.sqlite";
    query(file,
          "CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY);"
          "INSERT INTO schema_migrations VALUES ('v1_dictation');"
          "CREATE TABLE dictation (id INTEGER PRIMARY KEY AUTOINCREMENT, createdAt DATETIME NOT "
          "NULL, rawText TEXT NOT NULL, cleanedText TEXT, appBundleID TEXT, localeIdentifier TEXT "
          "NOT NULL, durationSeconds DOUBLE NOT NULL DEFAULT 0, wordCount INTEGER NOT NULL "
          "DEFAULT 0, injectionMethod TEXT NOT NULL DEFAULT '', latencySeconds DOUBLE NOT NULL "
          "DEFAULT 0);"
          "INSERT INTO dictation (createdAt, rawText, localeIdentifier) VALUES "
          "('2025-01-02 03:04:05.006', 'old words', 'es-US');");
    Database db(dir.path());
    ASSERT_TRUE(db.isOpen());
    auto rows = db.recent(10);
    ASSERT_THAT(rows, SizeIs(1));
    EXPECT_EQ(rows[0].rawText, "old words");
    EXPECT_EQ(rows[0].landedText, std::nullopt);
    db.recordLanded(*rows[0].id, "old words, landed");
    EXPECT_EQ(db.recent(1)[0].landedText, "old words, landed");
    EXPECT_THAT(query(file, "SELECT identifier FROM schema_migrations ORDER BY rowid"),
                ElementsAre("v1_dictation", "v2_landedText"));
}

TEST(Database, SavedRecordReadsBackWhole) {
    TempDir dir;
    Database db(dir.path());
    Dictation d = dictation("hello world", "2025-03-04 17:05:09.123", 2);
    d.cleanedText = "Hello, world.";
    d.appBundleID = "org.gnome.TextEditor";
    d.localeIdentifier = "es-US";
    d.durationSeconds = 2.5;
    d.injectionMethod = "clipboard";
    d.latencySeconds = 0.75;

    auto id = db.save(d);
    ASSERT_TRUE(id.has_value());
    d.id = id;
    EXPECT_THAT(db.recent(10), ElementsAre(d));
    EXPECT_THAT(query(dir / "nelvo.sqlite", "SELECT createdAt FROM dictation"),
                ElementsAre("2025-03-04 17:05:09.123"));
    EXPECT_EQ(db.count(), 1);
}

TEST(Database, IdsAreNeverReusedAndDeletingAMissingIdDoesNothing) {
    TempDir dir;
    Database db(dir.path());
    auto first = db.save(dictation("one"));
    auto second = db.save(dictation("two"));
    db.deleteDictation(999);
    EXPECT_EQ(db.count(), 2);
    db.deleteDictation(*second);
    db.deleteAll();
    EXPECT_EQ(db.count(), 0);
    auto third = db.save(dictation("three"));
    EXPECT_GT(*third, *second);
    EXPECT_GT(*second, *first);
    EXPECT_THAT(query(dir / "nelvo.sqlite", "SELECT COUNT(*) FROM schema_migrations"),
                ElementsAre("2"));  // the ledger survives deleteAll
}

TEST(Database, RecentIsNewestFirstWithinTheLimit) {
    TempDir dir;
    Database db(dir.path());
    db.save(dictation("middle", "2026-03-04 10:00:00.000"));
    db.save(dictation("newest", "2026-03-05 10:00:00.000"));
    db.save(dictation("oldest", "2026-03-03 10:00:00.000"));
    EXPECT_THAT(rawTexts(db.recent(2)), ElementsAre("newest", "middle"));
}

TEST(Database, SearchMatchesBothTextsWithUnescapedWildcards) {
    TempDir dir;
    Database db(dir.path());
    auto withCleaned = dictation("send the report", "2026-03-01 10:00:00.000");
    withCleaned.cleanedText = "Send the REPORT to Ana.";
    db.save(withCleaned);
    db.save(dictation("50% done", "2026-03-02 10:00:00.000"));
    db.save(dictation("file_name here", "2026-03-03 10:00:00.000"));
    db.save(dictation("filename here", "2026-03-04 10:00:00.000"));

    EXPECT_THAT(rawTexts(db.search("   \n ", 3)),
                ElementsAre("filename here", "file_name here", "50% done"));
    EXPECT_THAT(rawTexts(db.search("  to ana ", 10)), ElementsAre("send the report"));
    EXPECT_THAT(rawTexts(db.search("REPORT", 10)), ElementsAre("send the report"));
    // "_" matches any one character and "%" any run, since neither is escaped.
    EXPECT_THAT(rawTexts(db.search("file_name", 10)), ElementsAre("file_name here"));
    EXPECT_THAT(rawTexts(db.search("file_ame", 10)), ElementsAre("filename here"));
    EXPECT_THAT(rawTexts(db.search("fil%here", 10)),
                ElementsAre("filename here", "file_name here"));
    EXPECT_THAT(rawTexts(db.search("50%", 10)), ElementsAre("50% done"));
    EXPECT_THAT(rawTexts(db.search("'); DROP TABLE dictation; --", 10)), IsEmpty());
    EXPECT_EQ(db.count(), 4);
}

TEST(Database, DictationsMentioningCountsEitherText) {
    TempDir dir;
    Database db(dir.path());
    auto d = dictation("deploy to cooper netes");
    d.cleanedText = "Deploy to Kubernetes.";
    db.save(d);
    db.save(dictation("kubernetes again"));
    EXPECT_EQ(db.dictationsMentioning("kubernetes"), 2);
    EXPECT_EQ(db.dictationsMentioning("cooper"), 1);
    EXPECT_EQ(db.dictationsMentioning("nowhere"), 0);
}

TEST(Database, EvidenceIsNewestFirstFilteredAndAtMostFifty) {
    TempDir dir;
    Database db(dir.path());
    auto landed = [&](const std::string& raw, std::optional<std::string> cleaned,
                      std::optional<std::string> land, const std::string& when) {
        auto d = dictation(raw, when);
        d.cleanedText = std::move(cleaned);
        auto id = db.save(d);
        if (land) db.recordLanded(*id, *land);
    };
    landed("i use cooper netes", std::nullopt, "I use Kubernetes", "2026-03-01 10:00:00.000");
    landed("cooper netes rocks", "Cooper netes rocks.", "Kubernetes rocks.",
           "2026-03-02 10:00:00.000");
    landed("cooper netes", std::nullopt, std::nullopt,
           "2026-03-03 10:00:00.000");  // nothing landed
    landed("cooper netes", std::nullopt, "cooper netes", "2026-03-04 10:00:00.000");  // not fixed
    landed("other words", std::nullopt, "Kubernetes", "2026-03-05 10:00:00.000");     // not heard

    EXPECT_THAT(db.evidence("Cooper Netes", "kubernetes"),
                ElementsAre(Database::Evidence{"Cooper netes rocks.", "Kubernetes rocks."},
                            Database::Evidence{"i use cooper netes", "I use Kubernetes"}));

    for (int i = 0; i < 60; ++i) {
        char when[32];
        std::snprintf(when, sizeof when, "2026-04-01 10:%02d:00.000", i);
        landed("teh " + std::to_string(i), std::nullopt, "the " + std::to_string(i), when);
    }
    auto pairs = db.evidence("teh", "the");
    ASSERT_THAT(pairs, SizeIs(50));
    EXPECT_EQ(pairs.front().written, "teh 59");
    EXPECT_EQ(pairs.back().written, "teh 10");
}

TEST(Database, StatsOfAnEmptyTable) {
    TempDir dir;
    Database db(dir.path());
    EXPECT_EQ(db.stats(), Database::Stats{});
}

TEST(Database, StatsCountUtcDaysAndWeeksAgainstSqlNow) {
    TempDir dir;
    // Monday 2026-03-09 12:00 UTC: this week began at 00:00 that day.
    Database db(dir.path(), [] { return parseTimestamp("2026-03-09 12:00:00.000").value(); });
    auto save = [&](const char* when, std::int64_t words, double seconds, const char* method) {
        auto d = dictation("words", when, words);
        d.durationSeconds = seconds;
        d.injectionMethod = method;
        db.save(d);
    };
    save("2026-03-08 23:30:00.000", 30, 10, "keystroke");   // Sunday: last week
    save("2026-03-09 00:30:00.000", 20, 5, "cancelled");    // Monday: this week
    save("2026-03-09 08:00:00.000", 15, 5, "blocked");      // Monday again
    save("2026-03-02 09:00:00.000", 10, 4, "clipboard");    // last week's Monday
    save("2026-02-28 09:00:00.000", 100, 60, "keystroke");  // the week before
    auto stats = db.stats();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(*stats, (Database::Stats{5, 175, 84, 35, 40, 100, "2026-02-28", "2026-02-28"}));
}

TEST(Database, DamagedFileIsLeftAsItIsAndTheStoreAnswersEmpty) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    std::vector<Case> cases{
        {"not a database",
         [](const auto& file) { writeFile(file, std::string(4096, 'x') + "not sqlite"); },
         "file is not a database"},
        {"newer schema",
         [](const auto& file) {
             query(file,
                   "CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY);"
                   "INSERT INTO schema_migrations VALUES ('v1_dictation'), ('v2_landedText'), "
                   "('v3_future');");
         },
         "written by a newer version of Nelvo (v3_future)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir / "nelvo.sqlite";
        c.make(file);
        std::string before = readFile(file);
        CapturedLog log;
        {
            Database db(dir.path());
            EXPECT_FALSE(db.isOpen());
            EXPECT_EQ(db.save(dictation("lost?")), std::nullopt);
            db.recordLanded(1, "x");
            db.deleteAll();
            EXPECT_THAT(db.recent(5), IsEmpty());
            EXPECT_THAT(db.search("x", 5), IsEmpty());
            EXPECT_EQ(db.count(), 0);
            EXPECT_EQ(db.stats(), std::nullopt);
        }
        EXPECT_EQ(readFile(file), before);
        auto errors = log.errors();
        ASSERT_THAT(errors, SizeIs(2));
        EXPECT_THAT(errors[0], HasSubstr("db: could not open " + file.string() + " — "));
        EXPECT_THAT(errors[0], HasSubstr(c.reason));
        EXPECT_EQ(errors[1], "db: save failed — the history database is not open");
    }
}

TEST(Database, NoSupportFolderMeansAClosedStore) {
    CapturedLog log;
    Database db(std::nullopt);
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.count(), 0);
    EXPECT_THAT(log.errors(), ElementsAre("db: could not open the history — the support folder "
                                          "could not be created"));
}

// Root ignores folder permissions, so the check runs as an unprivileged user in a child process.
int runWithoutPrivileges(const std::function<bool()>& check) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(Database, ReadOnlyFolderNeitherCrashesNorChangesTheFile) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    auto empty = dir / "empty";
    auto filled = dir / "filled";
    std::filesystem::create_directory(empty);
    std::filesystem::create_directory(filled);
    {
        Database db(filled);
        db.save(dictation("kept words"));
    }
    auto file = filled / "nelvo.sqlite";
    std::string before = readFile(file);
    ::chmod(empty.c_str(), 0555);
    ::chmod(filled.c_str(), 0555);
    ::chmod(file.c_str(), 0444);

    EXPECT_EQ(runWithoutPrivileges([&] {
                  Database db(empty);
                  return !db.isOpen() && db.count() == 0 && !db.save(dictation("x"));
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(empty / "nelvo.sqlite"));
    EXPECT_EQ(runWithoutPrivileges([&] {
                  Database db(filled);
                  auto rows = db.recent(5);
                  return rows.size() == 1 && rows[0].rawText == "kept words" &&
                         !db.save(dictation("x"));
              }),
              0);
    EXPECT_EQ(readFile(file), before);
    ::chmod(empty.c_str(), 0755);
    ::chmod(filled.c_str(), 0755);
}

TEST(Timestamps, FormatAndParseInUtcWithMilliseconds) {
    auto t = WallClock::from_time_t(1741107909) + std::chrono::milliseconds(123);
    EXPECT_EQ(formatTimestamp(t), "2025-03-04 17:05:09.123");
    EXPECT_EQ(parseTimestamp("2025-03-04 17:05:09.123"), t);
    EXPECT_EQ(parseTimestamp("2025-03-04 17:05:09"), std::nullopt);
    EXPECT_EQ(parseTimestamp("2025-03-04 17:05:09.123Z"), std::nullopt);
}

TEST(Timestamps, AYearTheClockCannotHoldIsNoTimestamp) {
    EXPECT_EQ(parseTimestamp("2200-01-01 00:00:00.000"), WallClock::from_time_t(7258118400));
    EXPECT_EQ(parseTimestamp("0000-01-01 00:00:00.000"), std::nullopt);
    EXPECT_EQ(parseTimestamp("9999-12-31 23:59:59.999"), std::nullopt);
    EXPECT_EQ(parseTimestamp("2025-03-04 17:05:09.-12"), std::nullopt);
}

// Found by fuzz_history_database: a row whose date was damaged to the year 0000 overflowed the
// clock's nanoseconds while the history was read.
TEST(Database, ARowWithADateOutOfRangeReadsWithItsTextsKept) {
    TempDir dir;
    {
        Database db(dir.path());
        ASSERT_TRUE(db.save(dictation("first words")));
        ASSERT_TRUE(db.save(dictation("second words", "2026-03-05 09:00:00.000")));
    }
    query(dir / "nelvo.sqlite",
          "UPDATE dictation SET createdAt = '0000-01-01 00:00:00.000' WHERE rawText = 'first "
          "words'");
    Database db(dir.path());
    auto rows = db.recent(10);
    ASSERT_THAT(rawTexts(rows), ElementsAre("second words", "first words"));
    EXPECT_EQ(rows[0].createdAt, at("2026-03-05 09:00:00.000"));
    EXPECT_EQ(rows[1].createdAt, WallTime{});
    EXPECT_THAT(rawTexts(db.search("first", 10)), ElementsAre("first words"));
}

}  // namespace
}  // namespace nelvo
