#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace nelvo {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;
using Duration = MonotonicClock::duration;
using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

/// Seconds as a `Duration`, rounded to the clock's resolution.
constexpr Duration seconds(double s) {
    return std::chrono::round<Duration>(std::chrono::duration<double>(s));
}

constexpr double toSeconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

/// Shared between a scheduled timer and its handle.
struct TimerState {
    bool cancelled = false;
    bool fired = false;
};

/// A scheduled delayed call. Destroying the handle cancels the call, as does `cancel()`.
class [[nodiscard]] TimerHandle {
  public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~TimerHandle() { cancel(); }

    void cancel() {
        if (state_) state_->cancelled = true;
        state_.reset();
    }
    /// Scheduled, not yet run and not cancelled.
    bool isPending() const { return state_ && !state_->cancelled && !state_->fired; }

  private:
    std::shared_ptr<TimerState> state_;
};

/// The main thread's run loop. Everything that decides runs on it; other threads come back to it
/// with `post`, the only operation that may be called from any thread.
class MainLoop {
  public:
    virtual ~MainLoop() = default;

    /// Runs `work` on the main thread after the work already queued. Thread-safe.
    virtual void post(std::function<void()> work) = 0;
    /// Runs `work` on the main thread once `delay` has passed on the monotonic clock.
    /// Main thread only.
    virtual TimerHandle postAfter(Duration delay, std::function<void()> work) = 0;
    /// The monotonic clock, for delays and elapsed times.
    virtual MonotonicTime now() const = 0;
    /// The wall clock, for times stored or compared as dates.
    virtual WallTime wallNow() const = 0;

  protected:
    /// Wraps `work` for a timer: it runs only while the timer is neither cancelled nor fired.
    static std::function<void()> timerCall(const std::shared_ptr<TimerState>& state,
                                           std::function<void()> work) {
        return [state, work = std::move(work)] {
            if (state->cancelled || state->fired) return;
            state->fired = true;
            work();
        };
    }
};

/// Gives an object a lifetime that callbacks and tasks can watch weakly: once the object is
/// destroyed, everything that watched it does nothing.
class Lifetime {
  public:
    Lifetime() : token_(std::make_shared<char>()) {}
    // A copy of an owner is a different owner.
    Lifetime(const Lifetime& /*other*/) : Lifetime() {}
    Lifetime& operator=(const Lifetime& /*other*/) { return *this; }
    ~Lifetime() = default;

    std::weak_ptr<void> watch() const { return token_; }

  private:
    std::shared_ptr<char> token_;
};

/// `work` that runs only while `owner` is still alive.
template <class F>
auto guarded(std::weak_ptr<void> owner, F work) {
    return [owner = std::move(owner), work = std::move(work)](auto&&... args) {
        if (owner.expired()) return;
        work(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace nelvo
