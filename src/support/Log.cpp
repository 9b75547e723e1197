#include "support/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace nelvo::Log {
namespace {

class StderrSink final : public LogSink {
  public:
    void write(LogLevel level, std::string_view message) override {
        std::string line = level == LogLevel::error   ? "nelvo[error] "
                           : level == LogLevel::debug ? "nelvo[debug] "
                                                      : "nelvo[info] ";
        line.append(message);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

std::atomic<bool> debugOn{false};

struct Sinks {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks{stderrSink()};
};

Sinks& registry() {
    static Sinks* sinks = new Sinks();  // lives until exit, also for logs written at exit
    return *sinks;
}

void write(LogLevel level, std::string_view message) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& sink : r.sinks) sink->write(level, message);
}

}  // namespace

void info(std::string_view message) {
    write(LogLevel::info, message);
}
void error(std::string_view message) {
    write(LogLevel::error, message);
}
void debug(std::string_view message) {
    if (debugOn.load(std::memory_order_relaxed)) write(LogLevel::debug, message);
}
void setDebug(bool on) {
    debugOn.store(on, std::memory_order_relaxed);
}

void setSinks(std::initializer_list<std::shared_ptr<LogSink>> sinks) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.assign(sinks.begin(), sinks.end());
}

Registration::Registration(std::shared_ptr<LogSink> sink) : sink_(std::move(sink)) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.push_back(sink_);
}

Registration::~Registration() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.erase(std::remove(r.sinks.begin(), r.sinks.end(), sink_), r.sinks.end());
}

std::shared_ptr<LogSink> stderrSink() {
    static auto sink = std::make_shared<StderrSink>();
    return sink;
}

}  // namespace nelvo::Log
