#include "platform/http/CurlDownloader.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace nelvo {
namespace {

struct Transfer {
    std::FILE* out;
    const Downloader::Progress* progress;
    std::stop_token stop;
    std::uint64_t offset = 0;  // bytes already in the file when the transfer began
    int writeErrno = 0;
    std::optional<std::string> statedSha256;
};

std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t written = std::fwrite(data, size, count, t->out) * size;
    if (written != size * count) t->writeErrno = errno;
    return written;
}

std::string trimmedLower(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    text = text.substr(start);
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isSha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Model hosts state a file's SHA-256 as its linked entity tag (on the redirect to the storage),
// or as the entity tag of the file itself.
std::size_t header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    const auto name = trimmedLower(line.substr(0, colon));
    if (name != "x-linked-etag" && name != "etag") return size * count;
    auto value = trimmedLower(line.substr(colon + 1));
    if (value.starts_with("w/")) value = value.substr(2);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (isSha256(value) && (name == "x-linked-etag" || !t->statedSha256)) t->statedSha256 = value;
    return size * count;
}

int onProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop.stop_requested()) return 1;  // aborts the transfer
    if (*t->progress && received > 0) {
        (*t->progress)(t->offset + static_cast<std::uint64_t>(received),
                       total > 0 ? t->offset + static_cast<std::uint64_t>(total) : 0);
    }
    return 0;
}

bool isInterruption(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

Downloader::Fetched perform(const std::string& url, const std::filesystem::path& file,
                            const Downloader::Progress& progress, std::stop_token stop,
                            bool resume) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::FILE* out = std::fopen(file.c_str(), resume ? "ab" : "wb");
    if (!out) return {"could not write " + file.string(), false, std::nullopt};
    Transfer transfer{out, &progress, stop, 0, 0, std::nullopt};
    if (resume) {
        std::fseek(out, 0, SEEK_END);
        const long at = std::ftell(out);
        transfer.offset = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    }
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Nelvo");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Less than a byte a second for 30 s: the connection is gone, whatever the socket says.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    if (transfer.offset > 0) {
        curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(transfer.offset));
    }
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t received = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_cleanup(curl);
    bool closed = std::fclose(out) == 0;
    // A server that cannot send a range (curl stops before any of the body) sends the whole file
    // again.
    if (code == CURLE_RANGE_ERROR) return perform(url, file, progress, stop, false);
    Downloader::Fetched fetched{std::nullopt, false, transfer.statedSha256};
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        fetched.error = "canceled";
    } else if (code == CURLE_WRITE_ERROR && transfer.writeErrno == ENOSPC) {
        fetched.error = "the disk is full";
    } else if (code == CURLE_WRITE_ERROR && transfer.writeErrno) {
        fetched.error = "could not write " + file.string();
    } else if (transfer.offset > 0 && status == 416) {
        // The file was already whole: nothing was left to send.
        fetched.error.reset();
    } else if (code != CURLE_OK) {
        fetched.error = curl_easy_strerror(code);
        fetched.interrupted = isInterruption(code) && (received > 0 || transfer.offset > 0);
    } else if (!closed) {
        fetched.error = "could not write " + file.string();
    }
    return fetched;
}

}  // namespace

std::optional<std::string> CurlDownloader::fetch(const std::string& url,
                                                 const std::filesystem::path& file,
                                                 const Progress& progress, std::stop_token stop) {
    return perform(url, file, progress, stop, false).error;
}

Downloader::Fetched CurlDownloader::resume(const std::string& url,
                                           const std::filesystem::path& file,
                                           const Progress& progress, std::stop_token stop) {
    return perform(url, file, progress, stop, true);
}

}  // namespace nelvo
