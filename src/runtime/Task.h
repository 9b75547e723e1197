#pragma once

// Asynchronous sequences on the main loop: C++20 coroutines with cooperative cancellation.
//
//   TaskHandle h = spawn(loop, run(), lifetime.watch());
//   Task<> run() { co_await sleepFor(seconds(0.25)); ... }
//
// A spawned task starts on the next turn of the loop. Every task awaited from it shares its
// context: one cancellation flag, one owner. Sleeps wake early and throw `TaskCancelled` once the
// task is cancelled; `checkCancellation()` does the same at any point. A task whose owner has gone
// is destroyed at its next resumption without running any further.

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/MainLoop.h"

namespace nelvo {

/// Thrown at a suspension point of a cancelled task; ends the task quietly.
struct TaskCancelled {};

class TaskContext : public std::enable_shared_from_this<TaskContext> {
  public:
    TaskContext(MainLoop& loop, std::weak_ptr<void> owner, bool hasOwner)
        : loop_(loop), owner_(std::move(owner)), hasOwner_(hasOwner) {}

    MainLoop& loop() const { return loop_; }
    bool isCancelled() const { return cancelled_; }
    bool isDone() const { return done_; }
    bool ownerGone() const { return hasOwner_ && owner_.expired(); }

    /// Marks the task cancelled and wakes a cancellable wait in progress.
    void cancel();
    /// Resumes `h`, a frame of this task, unless the task is done or its owner has gone (then the
    /// whole task is destroyed instead).
    void resume(std::coroutine_handle<> h);
    /// Posts `resume(h)` to the main loop.
    void resumeLater(std::coroutine_handle<> h);

    // Used by the machinery below.
    void setRoot(std::coroutine_handle<> root) { root_ = root; }
    void setWake(std::function<void()> wake) { wake_ = std::move(wake); }
    void clearWake() { wake_ = nullptr; }
    void finished() { done_ = true; }
    /// The loop is going away: nothing is resumed or posted any more, and the task's frames are
    /// freed. Called by `destroyTasksOf`.
    void detach();

  private:
    void destroy();

    MainLoop& loop_;
    std::weak_ptr<void> owner_;
    bool hasOwner_;
    bool cancelled_ = false;
    bool done_ = false;
    std::atomic<bool> detached_ = false;
    std::coroutine_handle<> root_;
    std::function<void()> wake_;
};

namespace detail {

struct PromiseBase {
    std::shared_ptr<TaskContext> context;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool isRoot = false;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            PromiseBase& p = h.promise();
            if (p.continuation) return p.continuation;
            if (p.isRoot) finishRoot(p, h);
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    /// The root frame of a spawned task ends: report an error, then free the frame.
    static void finishRoot(PromiseBase& p, std::coroutine_handle<> h) noexcept;
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct Promise<void> : PromiseBase {
    void return_void() noexcept {}
};

/// Gives leaf awaiters the context of the task awaiting them.
template <class P>
const std::shared_ptr<TaskContext>& contextOf(std::coroutine_handle<P> h) {
    return h.promise().context;
}

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
  public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
    }

    struct Awaiter {
        Handle h;
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            h.promise().context = parent.promise().context;
            h.promise().continuation = parent;
            return h;
        }
        T await_resume() {
            if (h.promise().error) std::rethrow_exception(h.promise().error);
            if constexpr (!std::is_void_v<T>) return std::move(*h.promise().value);
        }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{h_}; }

    /// Hands the frame over to a spawned root; used by `spawn`.
    Handle release() { return std::exchange(h_, {}); }

  private:
    explicit Task(Handle h) : h_(h) {}
    Handle h_;
};

/// A spawned task. Copies share the task; dropping every copy does not cancel it.
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskContext> context) : context_(std::move(context)) {}

    void cancel() {
        if (context_) context_->cancel();
    }
    bool isCancelled() const { return context_ && context_->isCancelled(); }
    bool isDone() const { return !context_ || context_->isDone(); }
    bool isRunning() const { return context_ && !context_->isDone(); }
    explicit operator bool() const { return static_cast<bool>(context_); }

  private:
    std::shared_ptr<TaskContext> context_;
};

/// Starts `task` on the next turn of `loop`. With an owner, the task does nothing once the owner
/// has gone.
TaskHandle spawn(MainLoop& loop, Task<> task, std::weak_ptr<void> owner);
TaskHandle spawn(MainLoop& loop, Task<>&& task);

/// Frees the tasks still suspended on `loop`; a loop calls it when it is destroyed, so that tasks
/// waiting for something that can no longer happen do not outlive it.
void destroyTasksOf(MainLoop& loop);

/// Waits `delay` on the loop's monotonic clock; wakes at once and throws `TaskCancelled` when the
/// task is cancelled.
struct SleepAwaiter {
    Duration delay;
    std::shared_ptr<TaskContext> context;
    TimerHandle timer;

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        context = detail::contextOf(h);
        return suspend(h);
    }
    void await_resume();

  private:
    bool suspend(std::coroutine_handle<> h);
};
inline SleepAwaiter sleepFor(Duration delay) {
    return SleepAwaiter{delay, nullptr, {}};
}

/// Answers whether the task has been cancelled; never suspends and never throws.
struct CancellationQuery {
    bool cancelled = false;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        cancelled = detail::contextOf(h)->isCancelled();
        return false;
    }
    bool await_resume() const noexcept { return cancelled; }
};
inline CancellationQuery isTaskCancelled() {
    return {};
}

/// Throws `TaskCancelled` when the task has been cancelled; never suspends.
struct CancellationCheck : CancellationQuery {
    void await_resume() const {
        if (cancelled) throw TaskCancelled{};
    }
};
inline CancellationCheck checkCancellation() {
    return {};
}

/// A one-shot result that some other code (on any thread) settles; the first value wins and the
/// awaiting task resumes on the main loop. Waiting is cancellable: a canceled task wakes at once
/// and throws `TaskCancelled`, whether or not a value has arrived.
template <class T>
class Latch {
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        std::shared_ptr<TaskContext> waiter;
        std::coroutine_handle<> handle;
    };

  public:
    Latch() : state_(std::make_shared<State>()) {}

    /// Settles the latch; returns false when it was already settled. Thread-safe.
    bool settle(T value) const {
        std::shared_ptr<TaskContext> waiter;
        std::coroutine_handle<> handle;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->value) return false;
            state_->value.emplace(std::move(value));
            waiter = std::move(state_->waiter);
            handle = state_->handle;
        }
        if (waiter) waiter->resumeLater(handle);
        return true;
    }
    bool isSettled() const {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        std::shared_ptr<TaskContext> context;
        bool await_ready() const {
            std::lock_guard lock(state->mutex);
            return state->value.has_value();
        }
        template <class P>
        bool await_suspend(std::coroutine_handle<P> h) {
            context = detail::contextOf(h);
            std::lock_guard lock(state->mutex);
            if (state->value) return false;
            if (context->isCancelled()) return false;
            state->waiter = context;
            state->handle = h;
            // Exactly one of the settling thread and the cancellation takes the waiter and
            // resumes it.
            context->setWake([s = state] {
                std::shared_ptr<TaskContext> waiter;
                std::coroutine_handle<> handle;
                {
                    std::lock_guard inner(s->mutex);
                    waiter = std::move(s->waiter);
                    handle = s->handle;
                }
                if (waiter) waiter->resumeLater(handle);
            });
            return true;
        }
        T await_resume() {
            if (context) {
                context->clearWake();
                // Cancellation wins over a value that arrived in the same turn.
                if (context->isCancelled()) throw TaskCancelled{};
            }
            std::lock_guard lock(state->mutex);
            if (!state->value) throw TaskCancelled{};
            return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter{state_, nullptr}; }

  private:
    std::shared_ptr<State> state_;
};

/// A spawned task that is canceled when this goes out of scope.
class [[nodiscard]] ScopedTask {
  public:
    explicit ScopedTask(TaskHandle handle) : handle_(std::move(handle)) {}
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;
    ~ScopedTask() { handle_.cancel(); }
    const TaskHandle& handle() const { return handle_; }

  private:
    TaskHandle handle_;
};

}  // namespace nelvo
