#pragma once

#include <memory>
#include <string_view>

namespace nelvo {

enum class LogLevel { info, error, debug };

/// Where log lines go: the journal, stderr, or a test's capture.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view message) = 0;
};

/// The application's log. Each line is one preformatted message. Callable from any thread.
namespace Log {

void info(std::string_view message);
void error(std::string_view message);
/// A developer's trace line (stage timings and the like); dropped unless `setDebug(true)`, which
/// only the `--debug` command line turns on.
void debug(std::string_view message);
void setDebug(bool on);

/// Replaces every sink. The default is one sink that writes to stderr.
void setSinks(std::initializer_list<std::shared_ptr<LogSink>> sinks);

/// Adds a sink for as long as the registration lives.
class [[nodiscard]] Registration {
  public:
    explicit Registration(std::shared_ptr<LogSink> sink);
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

  private:
    std::shared_ptr<LogSink> sink_;
};

/// Writes "info: …" / "error: …" lines to stderr.
std::shared_ptr<LogSink> stderrSink();

}  // namespace Log
}  // namespace nelvo
