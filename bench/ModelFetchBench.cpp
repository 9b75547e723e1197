// How long a new user waits between Nelvo's first start and whisper taking over from PocketSphinx:
// the speech model fetched from a model host on this machine (so the figure is the program's own
// cost: transfer, checksum, move into place), then loaded as the engine loads it. Random weights
// of the real shapes, so the sizes and the load are a real model's.
//   nelvo_model_fetch_bench [--runs N] [--shapes tiny,base,small]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/WhisperTestModel.h"
#include "fakes/ModelServer.h"
#include "platform/http/CurlDownloader.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "transcription/ModelStore.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nelvo;
    int runs = 5;
    std::vector<std::string> shapes{"tiny", "base", "small"};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--shapes") {
            shapes.clear();
            std::string list = argv[i + 1];
            for (std::size_t at = 0; at <= list.size();) {
                auto comma = std::min(list.find(',', at), list.size());
                shapes.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        }
    }
    std::printf("%-6s %9s %12s %12s %12s\n", "shape", "size", "fetch+check", "load", "MiB/s");
    for (const auto& shape : shapes) {
        testing::WhisperShape s{384, 6, 4, true};
        if (shape == "base") s = {512, 8, 6, true};
        if (shape == "small") s = {768, 12, 12, true};
        testing::TempDir served, models;
        std::filesystem::create_directories(served / "m");
        testing::writeWhisperTestModel(served / "m" / "ggml-x.bin", s);
        const auto bytes = std::filesystem::file_size(served / "m" / "ggml-x.bin");
        ModelStore::ModelInfo model;
        model.name = shape;
        model.file = "ggml-" + shape + ".bin";
        model.languages = {"en", "es"};
        model.size = std::to_string(bytes >> 20) + " MiB";
        model.url = "m/ggml-x.bin";
        model.checksumAlgorithm = "SHA1";
        model.checksum = *ModelStore::digest(served / "m" / "ggml-x.bin", "SHA1");
        testing::ModelServer server(NELVO_SOURCE_DIR "/tests/tools/model-server.py", served.path());
        if (!server.started()) {
            std::fprintf(stderr, "the model host did not start\n");
            return 1;
        }
        ModelStore store(models.path(), {model}, std::make_shared<CurlDownloader>());
        store.setBaseURL(server.base());
        std::vector<double> fetches, loads;
        for (int r = 0; r < runs; ++r) {
            std::filesystem::remove(models / model.file);
            auto start = std::chrono::steady_clock::now();
            if (auto failure = store.download(model, {})) {
                std::fprintf(stderr, "download failed: %s\n", failure->c_str());
                return 1;
            }
            fetches.push_back(seconds(start));
            start = std::chrono::steady_clock::now();
            WhisperRecognizer whisper(models / model.file, 2);
            if (!whisper.isLoaded()) return 1;
            loads.push_back(seconds(start));
        }
        const double fetch = median(fetches);
        std::printf("%-6s %5.0f MiB %10.2f s %10.2f s %12.0f\n", shape.c_str(),
                    static_cast<double>(bytes) / (1 << 20), fetch, median(loads),
                    static_cast<double>(bytes) / (1 << 20) / fetch);
    }
    return 0;
}
