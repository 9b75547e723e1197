#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/MainLoop.h"

namespace nelvo {

/// One stored dictation, a row of table `dictation`.
struct Dictation {
    std::optional<std::int64_t> id;
    WallTime createdAt;
    std::string rawText;
    std::optional<std::string> cleanedText;
    std::optional<std::string> appBundleID;
    std::string localeIdentifier;
    double durationSeconds = 0;
    std::int64_t wordCount = 0;
    std::string injectionMethod;
    double latencySeconds = 0;
    std::optional<std::string> landedText;

    bool operator==(const Dictation&) const = default;
};

/// "yyyy-MM-dd HH:mm:ss.SSS" in UTC, the stored form of a timestamp.
std::string formatTimestamp(WallTime time);
/// The inverse of `formatTimestamp`; none for text of another form.
std::optional<WallTime> parseTimestamp(const std::string& text);

}  // namespace nelvo
