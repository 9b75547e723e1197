#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "transcription/Recognizer.h"

namespace nelvo {

/// Fetches a file over the network.
class Downloader {
  public:
    virtual ~Downloader() = default;
    using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;
    /// Writes the body of `url` to `file`; the error's description on failure or when stopped.
    virtual std::optional<std::string> fetch(const std::string& url,
                                             const std::filesystem::path& file,
                                             const Progress& progress, std::stop_token stop) = 0;

    struct Fetched {
        std::optional<std::string> error;
        /// The transfer broke off after some of the body came: asking again goes on from there.
        bool interrupted = false;
        /// The SHA-256 the server states for the file, lower-case hex, when it states one.
        std::optional<std::string> statedSha256;
    };
    /// Goes on with `file` from its current length (a range request), or writes it anew when the
    /// server sends the whole body. Progress counts the bytes already there. By default, the
    /// whole body again.
    virtual Fetched resume(const std::string& url, const std::filesystem::path& file,
                           const Progress& progress, std::stop_token stop) {
        return {fetch(url, file, progress, stop), false, std::nullopt};
    }
};

/// The models on the machine, in `$XDG_DATA_HOME/nelvo/models`: which known speech model is
/// installed, which locales are reserved, and downloads, each resumable, checked against the
/// published checksum (or the one the server states) before it is moved into place.
class ModelStore final : public ModelInventory {
  public:
    struct ModelInfo {
        std::string name;                    // "base"
        std::string file;                    // "ggml-base.bin"
        std::vector<std::string> languages;  // "en", "es"
        std::string size;                    // for display: "142 MiB"
        /// Under the base address ("ggerganov/whisper.cpp/resolve/main/ggml-base.bin"), or a
        /// whole address.
        std::string url;
        std::string checksumAlgorithm;  // "SHA1" or "SHA256", as the publisher gives it
        std::string checksum;           // lower-case hex; empty: the SHA-256 the server states
        std::string note;               // one line on speed and accuracy
        std::string licence;

        bool operator==(const ModelInfo&) const = default;
        /// Whether the model recognises the locale's language ("en-US" → "en").
        bool speaks(const std::string& locale) const;
        /// The size in bytes, from `size`, for the free-space check.
        std::uint64_t bytes() const;
    };

    /// The whisper models Nelvo knows, in the order it prefers them on a two-core machine.
    static const std::vector<ModelInfo>& manifest();
    /// The clean-up's recommended language model.
    static const ModelInfo& languageModelInfo();
    /// A manifest of models in a JSON file, in place of the built-in one: {"speech": [model…],
    /// "languageModel": model}, each model an object with this struct's fields. For hosts that
    /// serve models of their own (and tests). None when the file is unreadable.
    struct Manifest {
        std::vector<ModelInfo> speech;
        std::optional<ModelInfo> languageModel;
    };
    static std::optional<Manifest> readManifest(const std::filesystem::path& file);
    /// Where models come from unless the user names a mirror.
    static constexpr const char* kDefaultBaseURL = "https://huggingface.co/";

    ModelStore(std::filesystem::path folder, std::vector<ModelInfo> known = manifest(),
               std::shared_ptr<Downloader> downloader = nullptr);

    const std::filesystem::path& folder() const { return folder_; }
    const std::vector<ModelInfo>& known() const { return known_; }
    /// The clean-up model offered for download.
    const ModelInfo& offeredLanguageModel() const { return languageModelOffer_; }
    void setOfferedLanguageModel(ModelInfo model) { languageModelOffer_ = std::move(model); }

    /// The base address models are fetched under (a mirror's, behind a firewall). Any thread.
    void setBaseURL(std::string base);
    std::string urlOf(const ModelInfo& model) const;
    /// Free space in bytes where the models go; replaceable for tests.
    std::function<std::uint64_t(const std::filesystem::path&)> freeSpace;

    /// The model the project recommends for these locales: English-only when every locale is
    /// English, multilingual otherwise.
    std::optional<ModelInfo> recommended(const std::vector<std::string>& locales) const;
    /// Whether an installed model that loads covers every one of these locales.
    bool covers(const std::vector<std::string>& locales) const;
    /// The model to recognise with: of the installed models, the one covering most of the
    /// locales (all of a model's languages when none are given), the preferred one on a tie.
    std::optional<std::filesystem::path> modelFile(
        const std::vector<std::string>& locales = {}) const;
    std::optional<ModelInfo> installedModel(const std::vector<std::string>& locales = {}) const;
    bool isModelInstalled(const ModelInfo& model) const;
    /// Deletes an installed model's file; the reason on failure.
    std::optional<std::string> remove(const ModelInfo& model);
    /// Marks the installed model as one that did not load: it counts as damaged, not installed,
    /// until a download replaces it. Any thread.
    void markDamaged();
    /// The same for the model in `file` (its name in the folder).
    void markDamaged(const std::string& file);
    /// The installed model that did not load, if any.
    std::optional<ModelInfo> damagedModel() const;

    bool isInstalled(const std::string& locale) override;
    std::optional<std::string> install(const std::string& locale) override;
    bool isReserved(const std::string& locale) override;
    void reserve(const std::string& locale) override;

    /// Downloads `model`, checks it and moves it into place. A wrong checksum, too little space
    /// or a stop leaves nothing behind; a broken connection is resumed, and what came stays
    /// beside the models (never under a name they are loaded from) for the next try. Blocks;
    /// call it off the main thread.
    std::optional<std::string> download(const ModelInfo& model,
                                        const Downloader::Progress& progress,
                                        std::stop_token stop = {});
    /// The same for the clean-up's language model, installed as `installLanguageModel` does.
    std::optional<std::string> downloadLanguageModel(const ModelInfo& model,
                                                     const Downloader::Progress& progress,
                                                     std::stop_token stop = {});

    /// The clean-up's language model: a GGUF file in the folder, with the SHA-256 recorded when it
    /// was installed (empty for a file put there by hand).
    struct LanguageModelFile {
        std::filesystem::path path;
        std::string sha256;
    };
    static constexpr const char* kLanguageModelFile = "language-model.gguf";
    std::optional<LanguageModelFile> languageModel() const;
    /// Copies a GGUF model the user picked into the folder and records its SHA-256, so that a file
    /// damaged later is noticed before it is used. The reason on failure; nothing is left behind.
    std::optional<std::string> installLanguageModel(const std::filesystem::path& source);

    /// Whether the file starts as a GGUF model does.
    static bool isGguf(const std::filesystem::path& file);

    /// The lower-case hex digest of a file with "SHA1" or "SHA256"; none when unreadable.
    static std::optional<std::string> digest(const std::filesystem::path& file,
                                             const std::string& algorithm);

  private:
    std::vector<std::string> reserved() const;
    struct Verified {
        std::optional<std::string> error;
        std::string sha256;  // of the file, once it matched its checksum
    };
    /// Fetches into `partial` and checks it. Logs under `subsystem`.
    Verified fetchVerified(const ModelInfo& model, const std::filesystem::path& partial,
                           const Downloader::Progress& progress, std::stop_token stop,
                           const std::string& subsystem);
    std::optional<std::string> installVerified(const std::filesystem::path& partial,
                                               const std::string& sha256,
                                               const std::string& origin);

    std::filesystem::path folder_;
    std::vector<ModelInfo> known_;
    ModelInfo languageModelOffer_ = languageModelInfo();
    std::shared_ptr<Downloader> downloader_;
    mutable std::mutex damageMutex_;
    std::optional<std::string> damaged_;  // the file of the model that did not load
    mutable std::mutex baseMutex_;
    std::string base_ = kDefaultBaseURL;
};

}  // namespace nelvo
