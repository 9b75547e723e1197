#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "runtime/MainLoop.h"

namespace nelvo::testing {

/// A main loop on a virtual clock. Nothing runs until the test turns the loop: `runUntilIdle()`
/// runs what is due now, `advance(d)` moves the clock forward running every call that falls due,
/// in due order. `post` may be called from any thread.
class VirtualMainLoop final : public MainLoop {
  public:
    VirtualMainLoop();
    ~VirtualMainLoop() override;

    void post(std::function<void()> work) override;
    TimerHandle postAfter(Duration delay, std::function<void()> work) override;
    MonotonicTime now() const override;
    WallTime wallNow() const override;

    /// Runs every call due at the current time, including those they post. Returns how many ran.
    int runUntilIdle();
    /// Moves the clock forward by `by`, running calls in due order as their time comes.
    void advance(Duration by);
    /// Sets the wall clock (the monotonic clock is unaffected).
    void setWallNow(WallTime wall);
    /// Waits in real time, at most `timeout`, for a post from another thread, then runs what is
    /// due. For tests with real worker threads. Returns false on time-out.
    bool waitForPost(std::chrono::milliseconds timeout);
    /// Calls scheduled and not yet run (cancelled timers included until their time).
    std::size_t pendingCount() const;

  private:
    struct Entry {
        MonotonicTime due;
        std::uint64_t sequence;
        std::function<void()> work;
    };
    bool runNextDue(MonotonicTime limit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Entry> queue_;
    std::uint64_t sequence_ = 0;
    MonotonicTime now_;
    WallTime wallAtStart_;
    MonotonicTime start_;
};

}  // namespace nelvo::testing
