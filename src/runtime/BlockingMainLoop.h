#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "runtime/MainLoop.h"

namespace nelvo {

/// A main loop for programs without a toolkit (command-line tools, benchmarks): the calling thread
/// runs posted work and timers on the real clocks until `runUntil` says stop.
class BlockingMainLoop final : public MainLoop {
  public:
    ~BlockingMainLoop() override;

    void post(std::function<void()> work) override;
    TimerHandle postAfter(Duration delay, std::function<void()> work) override;
    MonotonicTime now() const override { return MonotonicClock::now(); }
    WallTime wallNow() const override { return WallClock::now(); }

    /// Runs work as it falls due until `done()` is true.
    void runUntil(const std::function<bool()>& done);

  private:
    struct Entry {
        MonotonicTime due;
        std::uint64_t sequence;
        std::function<void()> work;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> queue_;
    std::uint64_t sequence_ = 0;
};

}  // namespace nelvo
