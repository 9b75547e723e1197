#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Log.h"

namespace nelvo::fuzz {

/// Keeps the log's error lines of one run instead of printing them.
class ErrorLines final : public LogSink {
  public:
    void write(LogLevel level, std::string_view message) override {
        std::lock_guard lock(mutex_);
        if (level == LogLevel::error) lines_.emplace_back(message);
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

/// The log of the fuzzing process: errors are counted, nothing is printed.
inline ErrorLines& errorLines() {
    static auto sink = [] {
        auto s = std::make_shared<ErrorLines>();
        Log::setSinks({s});
        return s;
    }();
    return *sink;
}

/// A private folder for the whole process, removed when it ends, emptied before each input.
inline const std::filesystem::path& freshFolder() {
    struct Folder {
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "nelvo-fuzz-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) std::abort();
            path = pattern;
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
    errorLines().clear();
    return folder.path;
}

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

/// Writes the input as `name` in a fresh private folder; returns the file.
inline std::filesystem::path inputAsFile(const char* name, const std::uint8_t* data,
                                         std::size_t size) {
    auto file = freshFolder() / name;
    writeBytes(file, {reinterpret_cast<const char*>(data), size});
    return file;
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The bytes of the copy kept aside of `folder/name` (`name.damaged-…`), when there is one.
inline std::optional<std::string> keptAside(const std::filesystem::path& folder,
                                            const std::string& name) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().starts_with(name + ".damaged-")) {
            return readBytes(entry.path());
        }
    }
    return std::nullopt;
}

/// Stops the run with the broken expectation named: libFuzzer keeps the input that did it.
inline void expect(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz: expectation broken: %s\n", what);
        std::abort();
    }
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace nelvo::fuzz
