// nelvo-transcribe: runs a WAV file through the speech engine, the vocabulary's corrections and
// the clean-up's text rules, and prints the text. For scripting and for the benchmarks.
//
//   nelvo-transcribe [--json] [--locales en-US,es-US] [--model FILE] [--no-cleanup] FILE.wav
//   nelvo-transcribe --download base|small|tiny[.en]
//   nelvo-transcribe --help | --version

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "data/Database.h"
#include "platform/cld2/Cld2LanguageIdentifier.h"
#include "platform/http/CurlDownloader.h"
#include "platform/hunspell/HunspellSpellChecker.h"
#include "platform/json/JsonPreferenceStore.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "runtime/BlockingMainLoop.h"
#include "support/BuildVersion.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/Settings.h"
#include "support/WavFile.h"
#include "transcription/ModelStore.h"
#include "transcription/SpeechEngine.h"
#include "transcription/TextPolish.h"
#include "transcription/Vocabulary.h"

namespace {

using namespace nelvo;

struct Options {
    bool json = false;
    bool cleanup = true;
    std::vector<std::string> locales{"en-US", "es-US"};
    std::optional<std::string> model;
    std::optional<std::string> download;
    std::string file;
};

constexpr const char* usageText =
    "usage: nelvo-transcribe [--json] [--locales en-US,es-US] [--model FILE] [--no-cleanup] "
    "FILE.wav\n"
    "       nelvo-transcribe --download base|small|tiny[.en]\n"
    "       nelvo-transcribe --help | --version\n";

int usage() {
    std::fprintf(stderr, "%s", usageText);
    return 2;
}

int help() {
    std::printf(
        "%s\n"
        "Runs a WAV file (16 kHz mono) through Nelvo's speech recognition (a whisper model), the\n"
        "vocabulary's corrections and the clean-up's text rules, and prints the text.\n"
        "\n"
        "  --json          print every locale's result, the winner and the timings as JSON\n"
        "  --locales LIST  the locales to recognise, comma separated (default en-US,es-US)\n"
        "  --model FILE    the whisper model to use (default: the one installed for Nelvo)\n"
        "  --no-cleanup    leave out the clean-up's text rules\n"
        "  --download NAME download a whisper model (base, small or tiny; .en: English only)\n"
        "  --help          show this help\n"
        "  --version       show the version and the build number\n",
        usageText);
    return 0;
}

// A language model that is not there: the clean-up then keeps to its text rules.
class NoLanguageModel final : public LanguageModel {
  public:
    Availability availability() const override { return Availability::unavailable("not loaded"); }
    bool supportsLocale(const std::string&) const override { return false; }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string&) override {
        return nullptr;
    }
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            return help();
        } else if (a == "--version") {
            std::printf("nelvo-transcribe %s\n",
                        buildVersion(BuildInfo::version, BuildInfo::buildNumber).c_str());
            return 0;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--no-cleanup") {
            options.cleanup = false;
        } else if (a == "--locales" && i + 1 < argc) {
            options.locales.clear();
            std::string list = argv[++i];
            for (std::size_t start = 0; start <= list.size();) {
                auto comma = list.find(',', start);
                auto piece = list.substr(start, comma - start);
                if (!piece.empty()) options.locales.push_back(piece);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (a == "--model" && i + 1 < argc) {
            options.model = argv[++i];
        } else if (a == "--download" && i + 1 < argc) {
            options.download = argv[++i];
        } else if (!a.empty() && a[0] != '-' && options.file.empty()) {
            options.file = a;
        } else {
            return usage();
        }
    }
    Log::setSinks({});  // the program's output is its result; errors go to stderr below
    auto support = Paths::supportFolder();
    ModelStore store(support.value_or(Paths::dataHome() / "nelvo") / "models",
                     ModelStore::manifest(), std::make_shared<CurlDownloader>());
    if (const char* mirror = std::getenv("NELVO_MODEL_BASE_URL"); mirror && *mirror)
        store.setBaseURL(mirror);

    if (options.download) {
        for (const auto& m : ModelStore::manifest()) {
            if (m.name != *options.download) continue;
            std::fprintf(stderr, "downloading the %s model (%s)…\n", m.name.c_str(),
                         m.size.c_str());
            auto failure = store.download(m, [](std::uint64_t got, std::uint64_t total) {
                if (total) std::fprintf(stderr, "\r%3d%%", int(got * 100 / total));
            });
            std::fprintf(stderr, "\n");
            if (failure) {
                std::fprintf(stderr, "nelvo-transcribe: %s\n", failure->c_str());
                return 1;
            }
            std::fprintf(stderr, "installed in %s\n", store.folder().c_str());
            return 0;
        }
        std::fprintf(stderr, "nelvo-transcribe: no model called %s\n", options.download->c_str());
        return 2;
    }
    if (options.file.empty()) return usage();

    std::string error;
    auto audio = WavFile::read(options.file, error);
    if (!audio) {
        std::fprintf(stderr, "nelvo-transcribe: %s: %s\n", options.file.c_str(), error.c_str());
        return 1;
    }
    auto modelFile =
        options.model ? std::optional<std::filesystem::path>(*options.model) : store.modelFile();
    if (!modelFile) {
        std::fprintf(stderr,
                     "nelvo-transcribe: no speech model is installed — try --download base\n");
        return 1;
    }

    BlockingMainLoop loop;
    auto identifier = std::make_shared<Cld2LanguageIdentifier>();
    auto started = std::chrono::steady_clock::now();
    WhisperRecognizer::routeLogs();
    auto whisper = std::make_shared<WhisperRecognizer>(*modelFile);
    double loadMs = millisecondsSince(started);
    if (!whisper->isLoaded()) {
        std::fprintf(stderr, "nelvo-transcribe: %s\n", whisper->loadError()->c_str());
        return 1;
    }
    struct Everything final : ModelInventory {
        bool isInstalled(const std::string&) override { return true; }
        std::optional<std::string> install(const std::string&) override { return std::nullopt; }
        bool isReserved(const std::string&) override { return true; }
        void reserve(const std::string&) override {}
    };
    SpeechEngine engine(loop, whisper, std::make_shared<Everything>(), identifier);
    Database database(support);
    Vocabulary vocabulary(support, database, std::make_shared<HunspellSpellChecker>());
    Settings settings(
        std::make_shared<JsonPreferenceStore>(Paths::configFolder() / "preferences.json"));
    TextPolish polish(loop, settings, std::make_shared<NoLanguageModel>(), identifier,
                      std::shared_ptr<const TermLookup>(&vocabulary, [](const TermLookup*) {}));

    std::optional<std::optional<UserError>> prepared;
    std::optional<std::variant<SpeechResult, UserError>> recognized;
    std::string text;
    double recognitionMs = 0, cleanupMs = 0;
    bool finished = false;
    auto run = [&]() -> Task<> {
        prepared = co_await engine.prepare(options.locales);
        if (*prepared) {
            finished = true;
            co_return;
        }
        auto stream = std::make_shared<AudioStream>();
        for (std::size_t i = 0; i < audio->size(); i += 1600) {
            stream->push(
                std::vector<float>(audio->begin() + long(i),
                                   audio->begin() + long(std::min(i + 1600, audio->size()))));
        }
        stream->finish();
        auto t0 = std::chrono::steady_clock::now();
        recognized = co_await engine.transcribe(stream, vocabulary.terms(), nullptr);
        recognitionMs = millisecondsSince(t0);
        if (auto* result = std::get_if<SpeechResult>(&*recognized)) {
            auto t1 = std::chrono::steady_clock::now();
            text = vocabulary.applyCorrections(result->text);
            if (options.cleanup) text = co_await polish.polish(text, result->locale, seconds(4));
            cleanupMs = millisecondsSince(t1);
        }
        finished = true;
    };
    spawn(loop, run());
    loop.runUntil([&] { return finished; });

    if (*prepared) {
        std::fprintf(stderr, "nelvo-transcribe: %s\n", (*prepared)->description.c_str());
        return 1;
    }
    if (auto* failure = std::get_if<UserError>(&*recognized)) {
        std::fprintf(stderr, "nelvo-transcribe: %s\n", failure->description.c_str());
        return 1;
    }
    const auto& winner = std::get<SpeechResult>(*recognized);
    if (!options.json) {
        std::printf("%s\n", text.c_str());
        return 0;
    }
    nlohmann::json out;
    out["text"] = text;
    out["winner"] = winner.locale;
    out["audioSeconds"] = double(audio->size()) / 16000;
    out["timings"] = {
        {"loadMs", loadMs}, {"recognitionMs", recognitionMs}, {"cleanupMs", cleanupMs}};
    out["results"] = nlohmann::json::array();
    for (const auto& r : engine.lastCandidates()) {
        out["results"].push_back(
            {{"locale", r.locale}, {"text", r.text}, {"confidence", r.confidence}});
    }
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}
