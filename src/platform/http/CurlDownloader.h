#pragma once

#include "transcription/ModelStore.h"

namespace nelvo {

/// Downloads with libcurl: HTTPS with the system's certificates, redirects followed, progress
/// reported, stoppable; a stalled connection gives up after half a minute.
class CurlDownloader final : public Downloader {
  public:
    std::optional<std::string> fetch(const std::string& url, const std::filesystem::path& file,
                                     const Progress& progress, std::stop_token stop) override;
    Fetched resume(const std::string& url, const std::filesystem::path& file,
                   const Progress& progress, std::stop_token stop) override;
};

}  // namespace nelvo
