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
    // Checksums are the SHA-1 digests whisper.cpp publishes for its converted models.
    static const std::vector<ModelInfo> models{
        {"base",
         "ggml-base.bin",
         {"en", "es"},
         "142 MiB",
         "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin",
         "SHA1",
         "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
        {"small",
         "ggml-small.bin",
         {"en", "es"},
         "466 MiB",
         "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin",
         "SHA1",
         "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
        {"tiny",
         "ggml-tiny.bin",
         {"en", "es"},
         "75 MiB",
         "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin",
         "SHA1",
         "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
    };
    return models;
}

ModelStore::ModelStore(std::filesystem::path folder, std::vector<ModelInfo> known,
                       std::shared_ptr<Downloader> downloader)
    : folder_(std::move(folder)), known_(std::move(known)), downloader_(std::move(downloader)) {}

bool ModelStore::isModelInstalled(const ModelInfo& model) const {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder_ / model.file, ec);
}

std::optional<ModelStore::ModelInfo> ModelStore::installedModel() const {
    for (const auto& m : known_) {
        if (isModelInstalled(m)) return m;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ModelStore::modelFile() const {
    if (auto m = installedModel()) return folder_ / m->file;
    return std::nullopt;
}

void ModelStore::markDamaged() {
    auto m = installedModel();
    if (!m) return;
    std::lock_guard lock(damageMutex_);
    damaged_ = m->file;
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
    return std::find(m->languages.begin(), m->languages.end(), languageOf(locale)) !=
           m->languages.end();
}

std::optional<std::string> ModelStore::install(const std::string& locale) {
    // Downloads happen only when the user asks for them (the Languages pane, the setup script).
    return "No speech model for " + locale +
           " is installed — download one in Settings › Languages.";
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
    if (ec) return "Could not create " + folder_.string() + " — " + ec.message();
    auto target = folder_ / kLanguageModelFile;
    auto partial = folder_ / (std::string(kLanguageModelFile) + ".part");
    auto sum = folder_ / (std::string(kLanguageModelFile) + ".sha256");
    auto fail = [&](std::string why) {
        std::filesystem::remove(partial, ec);
        Log::error("polish: installing " + source.filename().string() + " failed — " + why);
        return why;
    };
    std::filesystem::copy_file(source, partial, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) return fail(ec.message());
    auto hash = digest(partial, "SHA256");
    if (!hash) return fail("the copy cannot be read");
    // The checksum goes first: a model without its recorded sum is still usable, while a sum that
    // belongs to the previous model would make the new one look damaged.
    std::filesystem::remove(sum, ec);
    std::filesystem::rename(partial, target, ec);
    if (ec) return fail(ec.message());
    if (AtomicFile::write(sum, *hash + "\n")) {
        Log::error("polish: could not record the checksum of " + source.filename().string());
    }
    Log::info("polish: language model installed from " + source.string());
    return std::nullopt;
}

std::optional<std::string> ModelStore::download(const ModelInfo& model,
                                                const Downloader::Progress& progress,
                                                std::stop_token stop) {
    if (!downloader_) return "Downloads are not available.";
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return "Could not create " + folder_.string() + " — " + ec.message();
    auto partial = folder_ / (model.file + ".part");
    auto fail = [&](std::string why) {
        std::filesystem::remove(partial, ec);
        if (stop.stop_requested()) {
            Log::info("speech: download of the " + model.name + " model cancelled");
            return why;
        }
        Log::error("speech: download of the " + model.name + " model failed — " + why);
        return why;
    };
    Log::info("speech: downloading the " + model.name + " model…");
    if (auto failure = downloader_->fetch(model.url, partial, progress, stop))
        return fail(*failure);
    if (stop.stop_requested()) return fail("canceled");
    auto actual = digest(partial, model.checksumAlgorithm);
    if (!actual || *actual != model.checksum) {
        return fail("the file does not match its checksum");
    }
    std::filesystem::rename(partial, folder_ / model.file, ec);
    if (ec) return fail(ec.message());
    {
        std::lock_guard lock(damageMutex_);
        if (damaged_ == model.file) damaged_.reset();
    }
    Log::info("speech: the " + model.name + " model is installed");
    return std::nullopt;
}

}  // namespace nelvo
