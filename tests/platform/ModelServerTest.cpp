// Model downloads through libcurl against a local model host that misbehaves on purpose.

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/CapturingLogSink.h"
#include "fakes/ModelServer.h"
#include "platform/http/CurlDownloader.h"
#include "transcription/ModelStore.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::filesystem::path kScript = NELVO_SOURCE_DIR "/tests/tools/model-server.py";

class ModelHost : public ::testing::Test {
  protected:
    testing::TempDir served;
    testing::TempDir models;
    testing::TempDir scratch;
    testing::CapturedLog log;
    // Large enough that the transfer really comes in pieces.
    std::string body = "GGUF" + std::string(6 << 20, 'w') + "end";

    ModelStore::ModelInfo put(const std::string& path, std::string checksum) {
        std::filesystem::create_directories((served / path).parent_path());
        testing::writeFile(served / path, body);
        return {"test", "ggml-test.bin",     {"en"}, "7 MiB", path,
                "SHA1", std::move(checksum), "",     ""};
    }
    std::string sha1() {
        testing::writeFile(scratch / "body", body);
        return *ModelStore::digest(scratch / "body", "SHA1");
    }
    std::vector<std::string> requests() {
        std::vector<std::string> lines;
        std::istringstream in(testing::readFile(scratch / "requests"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(models.path(), ec))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A connection that breaks halfway is asked again from where it broke, and so is a part left
// by an earlier run; the file is checked whole before it takes its name.
TEST_F(ModelHost, ABrokenDownloadResumesWhereItBroke) {
    testing::ModelServer server(kScript, served.path(),
                                {"--drop-first", "--log", (scratch / "requests").string()});
    ASSERT_TRUE(server.started());
    auto model = put("ggerganov/whisper.cpp/resolve/main/ggml-test.bin", sha1());
    ModelStore store(models.path(), {model}, std::make_shared<CurlDownloader>());
    store.setBaseURL(server.base());
    std::uint64_t last = 0;
    EXPECT_EQ(
        store.download(model, [&](std::uint64_t received, std::uint64_t) { last = received; }),
        std::nullopt);
    EXPECT_EQ(last, body.size());
    EXPECT_EQ(testing::readFile(models / "ggml-test.bin"), body);
    EXPECT_THAT(leftovers(), ElementsAre("ggml-test.bin"));
    const auto half = std::to_string((body.size()) / 2);
    EXPECT_THAT(
        requests(),
        ElementsAre("GET /ggerganov/whisper.cpp/resolve/main/ggml-test.bin -",
                    "GET /ggerganov/whisper.cpp/resolve/main/ggml-test.bin bytes=" + half + "-"));
    EXPECT_THAT(log.texts(), ::testing::Contains(HasSubstr("broke off \u2014 resuming")));

    // What an earlier run left goes on from its end.
    std::filesystem::remove(models / "ggml-test.bin");
    std::filesystem::remove(scratch / "requests");
    testing::writeFile(models / "ggml-test.bin.part", body.substr(0, 1000));
    EXPECT_EQ(store.download(model, {}), std::nullopt);
    EXPECT_EQ(testing::readFile(models / "ggml-test.bin"), body);
    EXPECT_THAT(requests(),
                ElementsAre("GET /ggerganov/whisper.cpp/resolve/main/ggml-test.bin bytes=1000-"));

    // A part that does not belong to the file fails the check and is removed with it.
    std::filesystem::remove(models / "ggml-test.bin");
    testing::writeFile(models / "ggml-test.bin.part", "something else");
    EXPECT_EQ(store.download(model, {}), "the file does not match its checksum");
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

TEST_F(ModelHost, TooLittleSpaceOrNoServerFailsWithOneLineAndLeavesNothing) {
    testing::ModelServer server(kScript, served.path(), {"--log", (scratch / "requests").string()});
    auto model = put("m/ggml-test.bin", sha1());
    ModelStore store(models.path(), {model}, std::make_shared<CurlDownloader>());
    store.setBaseURL(server.base());
    store.freeSpace = [](const std::filesystem::path&) -> std::uint64_t { return 10 << 20; };
    EXPECT_THAT(*store.download(model, {}),
                HasSubstr("not enough free space: 23 MiB needed, 10 MiB free"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "requests"));  // nothing was asked for
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());

    // A port nobody listens on: the machine without a network. The reason is curl's own words,
    // which differ between its versions ("Couldn't connect to server" in 7.88, "Could not
    // connect to server" in 8.14).
    store.freeSpace = [](const std::filesystem::path&) -> std::uint64_t { return 1ull << 40; };
    store.setBaseURL("http://127.0.0.1:9/");
    log.clear();
    const std::string refused = curl_easy_strerror(CURLE_COULDNT_CONNECT);
    EXPECT_THAT(*store.download(model, {}), HasSubstr(refused));
    EXPECT_THAT(log.errors(),
                ElementsAre("speech: download of the test model failed \u2014 " + refused));
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

// The clean-up's model is checked against the SHA-256 its host states, which is then recorded.
TEST_F(ModelHost, TheLanguageModelIsCheckedAgainstTheStatedChecksum) {
    testing::ModelServer server(kScript, served.path(), {"--state-sha256", "--drop-first"});
    auto model = put("Qwen/m/resolve/main/model.gguf", "");
    model.checksumAlgorithm = "SHA256";
    ModelStore store(models.path(), {}, std::make_shared<CurlDownloader>());
    store.setBaseURL(server.base());
    EXPECT_EQ(store.downloadLanguageModel(model, {}), std::nullopt);
    auto installed = store.languageModel();
    ASSERT_TRUE(installed);
    EXPECT_EQ(testing::readFile(installed->path), body);
    EXPECT_EQ(installed->sha256,
              ModelStore::digest(served / "Qwen/m/resolve/main/model.gguf", "SHA256"));
    EXPECT_THAT(leftovers(), ElementsAre("language-model.gguf", "language-model.gguf.sha256"));
}

}  // namespace
}  // namespace nelvo
