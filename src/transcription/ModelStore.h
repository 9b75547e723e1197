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
};

/// The speech models on the machine, in `$XDG_DATA_HOME/nelvo/models`: which known model is
/// installed, which locales are reserved, and downloads that the user asks for, each checked
/// against the manifest's checksum before it is moved into place.
class ModelStore final : public ModelInventory {
  public:
    struct ModelInfo {
        std::string name;                    // "base"
        std::string file;                    // "ggml-base.bin"
        std::vector<std::string> languages;  // "en", "es"
        std::string size;                    // for display: "142 MiB"
        std::string url;
        std::string checksumAlgorithm;  // "SHA1" or "SHA256", as the publisher gives it
        std::string checksum;           // lower-case hex
    };

    /// The whisper models Nelvo knows, best first for a two-core machine.
    static const std::vector<ModelInfo>& manifest();

    ModelStore(std::filesystem::path folder, std::vector<ModelInfo> known = manifest(),
               std::shared_ptr<Downloader> downloader = nullptr);

    const std::filesystem::path& folder() const { return folder_; }
    const std::vector<ModelInfo>& known() const { return known_; }
    /// The model to recognise with: the first known model that is installed.
    std::optional<std::filesystem::path> modelFile() const;
    std::optional<ModelInfo> installedModel() const;
    bool isModelInstalled(const ModelInfo& model) const;
    /// Marks the installed model as one that did not load: it counts as damaged, not installed,
    /// until a download replaces it. Any thread.
    void markDamaged();
    /// The installed model that did not load, if any.
    std::optional<ModelInfo> damagedModel() const;

    bool isInstalled(const std::string& locale) override;
    std::optional<std::string> install(const std::string& locale) override;
    bool isReserved(const std::string& locale) override;
    void reserve(const std::string& locale) override;

    /// Downloads `model`, checks it and moves it into place. A failure, a wrong checksum or a
    /// stop leaves nothing behind. Blocks; call it off the main thread.
    std::optional<std::string> download(const ModelInfo& model,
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

    std::filesystem::path folder_;
    std::vector<ModelInfo> known_;
    std::shared_ptr<Downloader> downloader_;
    mutable std::mutex damageMutex_;
    std::optional<std::string> damaged_;  // the file of the model that did not load
};

}  // namespace nelvo
