#include "data/Dictation.h"

#include <cstdio>
#include <ctime>

namespace nelvo {

std::string formatTimestamp(WallTime time) {
    using namespace std::chrono;
    auto ms = floor<milliseconds>(time.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    int millis = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buffer;
}

std::optional<WallTime> parseTimestamp(const std::string& text) {
    std::tm tm{};
    int millis = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%n", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis, &consumed) != 7 ||
        static_cast<std::size_t>(consumed) != text.size()) {
        return std::nullopt;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    std::time_t secs = timegm(&tm);
    // A damaged row may name any year: one the clock cannot hold (before 1678 or after 2262 at
    // nanoseconds) is no timestamp either.
    constexpr auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(WallClock::duration::max()).count() - 1;
    if (millis < 0 || secs <= -limit || secs >= limit) return std::nullopt;
    return WallClock::from_time_t(secs) + std::chrono::milliseconds(millis);
}

}  // namespace nelvo
