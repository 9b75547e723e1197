#include "transcription/ModelStore.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/AtomicFile.h"
#include "support/Log.h"
#include "support/Text.h"

namespace nelvo {
namespace {

std::string languageOf(const std::string& locale) {
    auto lower = Text::lowercased(locale);
    return lower.substr(0, lower.find_first_of("-_"));
}

}  // namespace

const std::vector<ModelStore::ModelInfo>& ModelStore::manifest() {
    // Checksums are the SHA-1 digests whisper.cpp publishes for its converted models. Speeds are
    // measured on two cores with the window cut to the dictation; accuracies are the published
    // word error rates on read English speech. The quantised files are left out: nobody
    // publishes their checksums.
    static const std::string repository = "ggerganov/whisper.cpp/resolve/main/";
    auto model = [](std::string name, std::vector<std::string> languages, std::string size,
                    std::string checksum, std::string note) {
        std::string file = "ggml-" + name + ".bin";
        return ModelInfo{name,
                         file,
                         std::move(languages),
                         std::move(size),
                         repository + file,
                         "SHA1",
                         std::move(checksum),
                         std::move(note),
                         "MIT"};
    };
    static const std::vector<ModelInfo> models{
        model("base.en", {"en"}, "142 MiB", "137c40403d78fd54d454da0f9bd998f78703390c",
              "English only. Recommended: about 0.6 s for 5 s of speech on two cores, about 4 % "
              "of words wrong"),
        model("base", {"en", "es"}, "142 MiB", "465707469ff3a37a2b9b8d8f89f2f99de7299dac",
              "English and Spanish. Recommended: about 0.6 s for 5 s of speech on two cores, "
              "about 5 % of English words wrong"),
        model("small.en", {"en"}, "466 MiB", "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022",
              "English only. Most accurate, about 3 % of words wrong, but about 2 s for 5 s of "
              "speech on two cores"),
        model("small", {"en", "es"}, "466 MiB", "55356645c2b361a969dfd0ef2c5a50d530afd8d5",
              "English and Spanish. More accurate than base, but about 2 s for 5 s of speech on "
              "two cores"),
        model("tiny.en", {"en"}, "75 MiB", "c78c86eb1a8faa21b369bcd33207cc90d64ae9df",
              "English only. Fastest, about 0.3 s for 5 s of speech, and least accurate: about "
              "6 % of words wrong"),
        model("tiny", {"en", "es"}, "75 MiB", "bd577a113a864445d4c299885e0cb97d4ba92b5f",
              "English and Spanish. Fastest, about 0.3 s for 5 s of speech, and least accurate: "
              "about 7 % of English words wrong"),
    };
    return models;
}

const ModelStore::ModelInfo& ModelStore::languageModelInfo() {
    // No digest is published beside the file: the one the server states for it is checked,
    // then recorded and checked again before every load.
    static const ModelInfo model{
        "Qwen2.5 0.5B Instruct",
        kLanguageModelFile,
        {"en", "es"},
        "469 MiB",
        "Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/qwen2.5-0.5b-instruct-q4_k_m.gguf",
        "SHA256",
        "",
        "Tidies each dictation in about a second on two cores",
        "Apache-2.0"};
    return model;
}

std::optional<ModelStore::Manifest> ModelStore::readManifest(const std::filesystem::path& file) {
    auto text = AtomicFile::read(file);
    if (!text) return std::nullopt;
    auto document = nlohmann::json::parse(*text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    auto model = [](const nlohmann::json& o,
                    const std::string& fixedFile = {}) -> std::optional<ModelInfo> {
        if (!o.is_object()) return std::nullopt;
        auto field = [&](const char* key) {
            auto it = o.find(key);
            return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        ModelInfo m{field("name"),     field("file"), {},
                    field("size"),     field("url"),  field("checksumAlgorithm"),
                    field("checksum"), field("note"), field("licence")};
        if (!fixedFile.empty()) m.file = fixedFile;
        if (auto it = o.find("languages"); it != o.end() && it->is_array()) {
            for (const auto& l : *it) {
                if (l.is_string()) m.languages.push_back(l.get<std::string>());
            }
        }
        // A file name with a folder in it would place the model outside the models' folder.
        if (m.name.empty() || m.file.empty() || m.url.empty() ||
            m.file.find('/') != std::string::npos || m.file.starts_with(".")) {
            return std::nullopt;
        }
        return m;
    };
    Manifest manifest;
    if (auto it = document.find("speech"); it != document.end() && it->is_array()) {
        for (const auto& o : *it) {
            if (auto m = model(o)) manifest.speech.push_back(*m);
        }
    }
    if (auto it = document.find("languageModel"); it != document.end()) {
        manifest.languageModel = model(*it, kLanguageModelFile);
    }
    return manifest;
}

std::uint64_t ModelStore::ModelInfo::bytes() const {
    double amount = 0;
    char unit[8] = {};
    if (std::sscanf(size.c_str(), "%lf %7s", &amount, unit) != 2) return 0;
    const std::string u = unit;
    const double scale = u == "GiB" ? 1024.0 * 1024 * 1024 : u == "MiB" ? 1024.0 * 1024 : 1024.0;
    const double amountBytes = amount * scale;
    // A manifest may say anything: no size is read from a negative or not-a-number amount, and one
    // past what 64 bits hold asks for more space than any disk has.
    if (!(amountBytes >= 0)) return 0;
    if (amountBytes >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(amountBytes);
}

ModelStore::ModelStore(std::filesystem::path folder, std::vector<ModelInfo> known,
                       std::shared_ptr<Downloader> downloader)
    : freeSpace([](const std::filesystem::path& where) -> std::uint64_t {
          std::error_code ec;
          auto space = std::filesystem::space(where, ec);
          return ec ? UINT64_MAX : space.available;
      }),
      folder_(std::move(folder)),
      known_(std::move(known)),
      downloader_(std::move(downloader)) {}

void ModelStore::setBaseURL(std::string base) {
    if (base.empty()) base = kDefaultBaseURL;
    if (base.back() != '/') base += '/';
    std::lock_guard lock(baseMutex_);
    base_ = std::move(base);
}

std::string ModelStore::urlOf(const ModelInfo& model) const {
    if (model.url.starts_with("http://") || model.url.starts_with("https://")) return model.url;
    std::lock_guard lock(baseMutex_);
    return base_ + model.url;
}

bool ModelStore::ModelInfo::speaks(const std::string& locale) const {
    return std::find(languages.begin(), languages.end(), languageOf(locale)) != languages.end();
}

std::optional<ModelStore::ModelInfo> ModelStore::recommended(
    const std::vector<std::string>& locales) const {
    const bool englishOnly =
        std::all_of(locales.begin(), locales.end(),
                    [](const std::string& locale) { return languageOf(locale) == "en"; });
    // The first known model of the right kind that speaks every locale.
    for (const auto& m : known_) {
        if ((m.languages.size() == 1) != englishOnly) continue;
        if (std::all_of(locales.begin(), locales.end(),
                        [&](const std::string& locale) { return m.speaks(locale); })) {
            return m;
        }
    }
    return std::nullopt;
}

bool ModelStore::covers(const std::vector<std::string>& locales) const {
    auto model = installedModel(locales);
    if (!model) return false;
    if (auto damaged = damagedModel(); damaged && damaged->file == model->file) return false;
    return std::all_of(locales.begin(), locales.end(),
                       [&](const std::string& locale) { return model->speaks(locale); });
}

bool ModelStore::isModelInstalled(const ModelInfo& model) const {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder_ / model.file, ec);
}

std::optional<ModelStore::ModelInfo> ModelStore::installedModel(
    const std::vector<std::string>& locales) const {
    std::optional<ModelInfo> best;
    std::size_t bestCover = 0;
    for (const auto& m : known_) {
        if (!isModelInstalled(m)) continue;
        const std::size_t cover =
            locales.empty() ? m.languages.size()
                            : static_cast<std::size_t>(std::count_if(
                                  locales.begin(), locales.end(),
                                  [&](const std::string& locale) { return m.speaks(locale); }));
        if (!best || cover > bestCover) {
            best = m;
            bestCover = cover;
        }
    }
    return best;
}

std::optional<std::filesystem::path> ModelStore::modelFile(
    const std::vector<std::string>& locales) const {
    if (auto m = installedModel(locales)) return folder_ / m->file;
    return std::nullopt;
}

std::optional<std::string> ModelStore::remove(const ModelInfo& model) {
    std::error_code ec;
    std::filesystem::remove(folder_ / model.file, ec);
    if (ec) return "Could not remove " + model.file + " \u2014 " + ec.message();
    std::filesystem::remove(folder_ / (model.file + ".part"), ec);
    {
        std::lock_guard lock(damageMutex_);
        if (damaged_ == model.file) damaged_.reset();
    }
    Log::info("speech: the " + model.name + " model is removed");
    return std::nullopt;
}

void ModelStore::markDamaged() {
    if (auto m = installedModel()) markDamaged(m->file);
}

void ModelStore::markDamaged(const std::string& file) {
    std::lock_guard lock(damageMutex_);
    damaged_ = file;
}

std::optional<ModelStore::ModelInfo> ModelStore::damagedModel() const {
    std::lock_guard lock(damageMutex_);
    if (!damaged_) return std::nullopt;
    for (const auto& m : known_) {
        if (m.file == *damaged_ && isModelInstalled(m)) return m;
    }
    return std::nullopt;
}

bool ModelStore::isInstalled(const std::string& locale) {
    auto m = installedModel();
    if (!m || damagedModel()) return false;
    return m->speaks(locale);
}

std::optional<std::string> ModelStore::install(const std::string& locale) {
    // A whisper model speaks its languages or not: another is fetched in the background, while
    // dictation goes on, and takes this one's place once it has loaded.
    return "No speech model for " + locale +
           " is installed \u2014 download one in Settings \u203a Languages.";
}

std::vector<std::string> ModelStore::reserved() const {
    auto text = AtomicFile::read(folder_ / "reserved.json");
    if (!text) return {};
    auto document = nlohmann::json::parse(*text, nullptr, false);
    if (!document.is_array()) return {};
    std::vector<std::string> out;
    for (const auto& item : document) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

bool ModelStore::isReserved(const std::string& locale) {
    auto list = reserved();
    return std::find(list.begin(), list.end(), locale) != list.end();
}

void ModelStore::reserve(const std::string& locale) {
    auto list = reserved();
    list.push_back(locale);
    AtomicFile::write(folder_ / "reserved.json", nlohmann::json(list).dump());
}

std::optional<std::string> ModelStore::digest(const std::filesystem::path& file,
                                              const std::string& algorithm) {
    const EVP_MD* md = EVP_get_digestbyname(algorithm.c_str());
    if (!md) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, value, &length);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char part[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, "%02x", value[i]);
        hex += part;
    }
    return hex;
}

std::optional<ModelStore::LanguageModelFile> ModelStore::languageModel() const {
    auto file = folder_ / kLanguageModelFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    auto recorded = AtomicFile::read(folder_ / (std::string(kLanguageModelFile) + ".sha256"));
    return LanguageModelFile{file, recorded ? Text::trimmed(*recorded) : std::string()};
}

bool ModelStore::isGguf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) == "GGUF";
}

std::optional<std::string> ModelStore::installLanguageModel(const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec)) return source.string() + " is not a file";
    if (!isGguf(source)) return source.filename().string() + " is not a GGUF model";
    std::filesystem::create_directories(folder_, ec);
    if (ec) return "Could not create " + folder_.string() + " \u2014 " + ec.message();
    auto partial = folder_ / (std::string(kLanguageModelFile) + ".part");
    auto fail = [&](std::string why) {
        std::filesystem::remove(partial, ec);
        Log::error("polish: installing " + source.filename().string() + " failed \u2014 " + why);
        return why;
    };
    std::filesystem::copy_file(source, partial, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) return fail(ec.message());
    auto hash = digest(partial, "SHA256");
    if (!hash) return fail("the copy cannot be read");
    if (auto failure = installVerified(partial, *hash, source.filename().string()))
        return fail(*failure);
    Log::info("polish: language model installed from " + source.string());
    return std::nullopt;
}

std::optional<std::string> ModelStore::installVerified(const std::filesystem::path& partial,
                                                       const std::string& sha256,
                                                       const std::string& origin) {
    std::error_code ec;
    auto target = folder_ / kLanguageModelFile;
    auto sum = folder_ / (std::string(kLanguageModelFile) + ".sha256");
    // The checksum goes first: a model without its recorded sum is still usable, while a sum that
    // belongs to the previous model would make the new one look damaged.
    std::filesystem::remove(sum, ec);
    std::filesystem::rename(partial, target, ec);
    if (ec) return ec.message();
    if (AtomicFile::write(sum, sha256 + "\n")) {
        Log::error("polish: could not record the checksum of " + origin);
    }
    return std::nullopt;
}

namespace {

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

}  // namespace

ModelStore::Verified ModelStore::fetchVerified(const ModelInfo& model,
                                               const std::filesystem::path& partial,
                                               const Downloader::Progress& progress,
                                               std::stop_token stop, const std::string& subsystem) {
    std::error_code ec;
    auto fail = [&](std::string why, bool keepPartial = false) {
        if (!keepPartial) std::filesystem::remove(partial, ec);
        if (stop.stop_requested()) {
            Log::info(subsystem + ": download of the " + model.name + " model cancelled");
            return Verified{"canceled", {}};
        }
        Log::error(subsystem + ": download of the " + model.name + " model failed \u2014 " + why);
        return Verified{why, {}};
    };
    if (!downloader_) return fail("Downloads are not available.");
    std::filesystem::create_directories(folder_, ec);
    if (ec) return fail("Could not create " + folder_.string() + " \u2014 " + ec.message());

    // What a broken download left goes on; the space for the rest is there before it starts.
    std::uint64_t have =
        std::filesystem::is_regular_file(partial, ec) ? std::filesystem::file_size(partial, ec) : 0;
    if (ec) have = 0;
    const std::uint64_t needed = model.bytes() > have ? model.bytes() - have : 0;
    const std::uint64_t margin = 16ull << 20;
    if (const auto available = freeSpace(folder_); available < needed + margin) {
        return fail("not enough free space: " + mebibytes(needed + margin) + " needed, " +
                    mebibytes(available) + " free in " + folder_.string());
    }

    Log::info(subsystem + ": downloading the " + model.name + " model" +
              (have ? " from " + mebibytes(have) : std::string()) + "\u2026");
    Downloader::Fetched fetched;
    for (int attempt = 0;; ++attempt) {
        fetched = downloader_->resume(urlOf(model), partial, progress, stop);
        if (stop.stop_requested()) return fail("canceled");
        if (!fetched.error) break;
        // A connection that broke after some of the file came is asked again from there, a few
        // times; past that, what came waits for the next try.
        if (!fetched.interrupted) return fail(*fetched.error);
        if (attempt == 2) return fail(*fetched.error, true);
        Log::info(subsystem + ": the download of the " + model.name +
                  " model broke off \u2014 resuming (" + *fetched.error + ")");
    }

    const bool published = !model.checksum.empty();
    const std::string expected = published ? model.checksum : fetched.statedSha256.value_or("");
    if (expected.empty()) return fail("the server did not state the file's checksum");
    auto actual = digest(partial, published ? model.checksumAlgorithm : "SHA256");
    if (!actual || *actual != Text::lowercased(expected)) {
        return fail("the file does not match its checksum");
    }
    auto sha256 =
        published && model.checksumAlgorithm != "SHA256" ? digest(partial, "SHA256") : actual;
    return {std::nullopt, sha256.value_or("")};
}

std::optional<std::string> ModelStore::download(const ModelInfo& model,
                                                const Downloader::Progress& progress,
                                                std::stop_token stop) {
    auto partial = folder_ / (model.file + ".part");
    auto verified = fetchVerified(model, partial, progress, stop, "speech");
    if (verified.error) return verified.error;
    std::error_code ec;
    std::filesystem::rename(partial, folder_ / model.file, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        Log::error("speech: the " + model.name + " model could not be put in place \u2014 " +
                   ec.message());
        return ec.message();
    }
    {
        std::lock_guard lock(damageMutex_);
        if (damaged_ == model.file) damaged_.reset();
    }
    Log::info("speech: the " + model.name + " model is installed");
    return std::nullopt;
}

std::optional<std::string> ModelStore::downloadLanguageModel(const ModelInfo& model,
                                                             const Downloader::Progress& progress,
                                                             std::stop_token stop) {
    auto partial = folder_ / (std::string(kLanguageModelFile) + ".part");
    auto verified = fetchVerified(model, partial, progress, stop, "polish");
    if (verified.error) return verified.error;
    std::error_code ec;
    auto failure = !isGguf(partial) ? std::optional<std::string>("the file is not a GGUF model")
                                    : installVerified(partial, verified.sha256, model.name);
    if (failure) {
        std::filesystem::remove(partial, ec);
        Log::error("polish: download of the " + model.name + " model failed \u2014 " + *failure);
        return failure;
    }
    Log::info("polish: the " + model.name + " model is installed");
    return std::nullopt;
}

}  // namespace nelvo
