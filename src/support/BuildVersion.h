#pragma once

#include <string>
#include <string_view>

namespace nelvo {

/// "1.2.0 (45)": the short version and the build number in parentheses, each 0 when missing.
inline std::string buildVersion(std::string_view shortVersion, std::string_view buildNumber) {
    return std::string(shortVersion.empty() ? "0" : shortVersion) + " (" +
           std::string(buildNumber.empty() ? "0" : buildNumber) + ")";
}

}  // namespace nelvo
