#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "core/Updates.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/VirtualMainLoop.h"
#include "platform/http/CurlDownloader.h"
#include "transcription/ModelStore.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

// A plain HTTP server on 127.0.0.1 serving a folder, for the length of a test.
class LocalServer {
  public:
    /// `requests`: a file that receives the server's request log.
    explicit LocalServer(const std::filesystem::path& root,
                         const std::filesystem::path& requests = {}) {
        port_ = 18000 + static_cast<int>(getpid() % 1000);
        pid_ = fork();
        if (pid_ == 0) {
            if (!requests.empty() && !std::freopen(requests.c_str(), "w", stderr)) _exit(126);
            std::string port = std::to_string(port_);
            execl("/usr/bin/python3", "python3", "-m", "http.server", port.c_str(), "--bind",
                  "127.0.0.1", "--directory", root.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100; ++i) {  // until it answers
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            testing::TempDir probe;
            if (!CurlDownloader().fetch(url(""), probe / "index", {}, {})) return;
        }
        ADD_FAILURE() << "the local HTTP server did not start";
    }
    ~LocalServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

  private:
    pid_t pid_;
    int port_;
};

class ModelDownload : public ::testing::Test {
  protected:
    testing::TempDir served;
    testing::TempDir models;
    testing::CapturedLog log;
    std::string body = std::string(3 << 20, 'm') + "model";

    void SetUp() override { testing::writeFile(served / "ggml-test.bin", body); }

    ModelStore::ModelInfo info(const LocalServer& server, std::string checksum) {
        ModelStore::ModelInfo model;
        model.name = "test";
        model.file = "ggml-test.bin";
        model.languages = {"en", "es"};
        model.size = "3 MiB";
        model.url = server.url("ggml-test.bin");
        model.checksumAlgorithm = "SHA256";
        model.checksum = std::move(checksum);
        return model;
    }
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(models.path(), ec)) {
            names.push_back(e.path().filename());
        }
        return names;
    }
};

TEST_F(ModelDownload, ChecksTheFileAndMovesItIntoPlace) {
    LocalServer server(served.path());
    auto model = info(server, *ModelStore::digest(served / "ggml-test.bin", "SHA256"));
    ModelStore store(models.path(), {model}, std::make_shared<CurlDownloader>());
    std::uint64_t last = 0, total = 0;
    bool monotonic = true;
    auto failure = store.download(model, [&](std::uint64_t received, std::uint64_t size) {
        monotonic = monotonic && received >= last;
        last = received;
        total = size;
    });
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(last, body.size());
    EXPECT_EQ(total, body.size());
    EXPECT_THAT(leftovers(), ::testing::ElementsAre("ggml-test.bin"));
    EXPECT_TRUE(store.isInstalled("es-US"));
}

// Python's server sends no ranges: a part an earlier run left is fetched again whole.
TEST_F(ModelDownload, AServerWithoutRangesSendsTheWholeFileAgain) {
    LocalServer server(served.path());
    auto model = info(server, *ModelStore::digest(served / "ggml-test.bin", "SHA256"));
    ModelStore store(models.path(), {model}, std::make_shared<CurlDownloader>());
    testing::writeFile(models / "ggml-test.bin.part", body.substr(0, 1000));
    EXPECT_EQ(store.download(model, {}), std::nullopt);
    EXPECT_EQ(testing::readFile(models / "ggml-test.bin"), body);
    EXPECT_THAT(leftovers(), ::testing::ElementsAre("ggml-test.bin"));
}

TEST_F(ModelDownload, AWrongChecksumLeavesNothingBehind) {
    LocalServer server(served.path());
    auto model = info(server, std::string(64, '0'));
    ModelStore store(models.path(), {model}, std::make_shared<CurlDownloader>());
    EXPECT_EQ(store.download(model, {}), "the file does not match its checksum");
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
    EXPECT_THAT(
        log.errors(),
        ::testing::ElementsAre(
            "speech: download of the test model failed — the file does not match its checksum"));
}

TEST_F(ModelDownload, ACanceledOrMissingDownloadLeavesNothingBehind) {
    LocalServer server(served.path());
    auto model = info(server, *ModelStore::digest(served / "ggml-test.bin", "SHA256"));
    ModelStore store(models.path(), {model}, std::make_shared<CurlDownloader>());
    std::stop_source stop;
    EXPECT_EQ(
        store.download(
            model, [&](std::uint64_t, std::uint64_t) { stop.request_stop(); }, stop.get_token()),
        "canceled");
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());

    auto missing = model;
    missing.url = server.url("nothing-here.bin");
    EXPECT_THAT(*store.download(missing, {}), ::testing::HasSubstr("HTTP"));
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

// The update check reads the feed only when the user asks, and sends nothing but the request.
TEST(UpdateFeed, ReadOnlyWhenTheUserAsks) {
    testing::TempDir served;
    testing::writeFile(served / "feed.json",
                       R"({"version": "99.0", "notes": "https://example.org/notes/99.0",
                           "downloads": {"tarball": "https://example.org/nelvo-99.0.tar.gz"}})");
    testing::TempDir logs;
    LocalServer server(served.path(), logs / "requests.log");
    auto feedRequests = [&] {
        auto log = testing::readFile(logs / "requests.log");
        std::size_t count = 0;
        for (auto at = log.find("GET /feed.json"); at != std::string::npos;
             at = log.find("GET /feed.json", at + 1))
            ++count;
        return count;
    };

    testing::VirtualMainLoop loop;
    Updates updates(loop, server.url("feed.json"), "0.1.0", std::make_shared<CurlDownloader>());
    std::optional<Updates::Result> result;
    updates.check(UpdateGate::CheckKind::background, [&](const Updates::Result& r) { result = r; });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Updates::Result::Kind::failed);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(feedRequests(), 0u);

    result.reset();
    updates.checkForUpdates([&](const Updates::Result& r) { result = r; });
    for (int i = 0; i < 100 && !result; ++i) loop.waitForPost(std::chrono::milliseconds(50));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Updates::Result::Kind::available);
    EXPECT_EQ(result->version, "99.0");
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_THAT(testing::readFile(logs / "requests.log"),
                ::testing::HasSubstr("GET /feed.json HTTP/1.1"));  // no query, no parameters
}

// What a check the user asked for tells for each feed a server may hold, or for a server that is
// not there.
TEST(UpdateFeed, NewerSameOlderMalformedOrUnreachable) {
    using Kind = Updates::Result::Kind;
    struct Case {
        const char* name;
        std::optional<std::string> feed;  // none: nothing served under that name
        Kind kind;
        std::string told;  // what the user is told, or a part of it for a failure
    };
    const std::string downloads =
        R"("notes": "https://example.org/notes", "downloads": {"deb": "https://example.org/n.deb",
        "tarball": "https://example.org/n.tar.gz"})";
    const Case cases[] = {
        {"newer", R"({"version": "0.2.0", )" + downloads + "}", Kind::available,
         "Nelvo 0.2.0 is available: https://example.org/n.tar.gz (release notes: "
         "https://example.org/notes)"},
        {"same", R"({"version": "0.1.0", )" + downloads + "}", Kind::upToDate,
         "Nelvo is up to date."},
        {"older", R"({"version": "0.0.9", )" + downloads + "}", Kind::upToDate,
         "Nelvo is up to date."},
        {"malformed", R"({"version": "0.2.0", )", Kind::failed, "the feed is not readable"},
        {"missing", std::nullopt, Kind::failed, "HTTP"},
        {"unreachable", std::nullopt, Kind::failed, "Could not check for updates — "},
    };
    testing::TempDir served;
    for (const auto& c : cases) {
        if (c.feed) testing::writeFile(served / (std::string(c.name) + ".json"), *c.feed);
    }
    LocalServer server(served.path());
    testing::VirtualMainLoop loop;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing listens on the discard port.
        const std::string address = std::string(c.name) == "unreachable"
                                        ? "http://127.0.0.1:9/feed.json"
                                        : server.url(std::string(c.name) + ".json");
        Updates updates(loop, address, "0.1.0", std::make_shared<CurlDownloader>());
        std::optional<Updates::Result> result;
        updates.checkForUpdates([&](const Updates::Result& r) { result = r; });
        for (int i = 0; i < 200 && !result; ++i) loop.waitForPost(std::chrono::milliseconds(50));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind, c.kind);
        if (c.kind == Kind::failed) {
            EXPECT_THAT(result->message(), ::testing::HasSubstr(c.told));
        } else {
            EXPECT_EQ(result->message(), c.told);
        }
        EXPECT_TRUE(updates.canCheck());  // and it can be asked again
    }
}

}  // namespace
}  // namespace nelvo
