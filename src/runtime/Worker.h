#pragma once

#include <functional>
#include <optional>

#include "runtime/Task.h"

namespace nelvo {

/// A thread of its own that runs jobs one after another: where the calls that wait on other
/// processes go, so that the main thread never does.
class Worker {
  public:
    virtual ~Worker() = default;
    /// Queues `job` behind the jobs already queued. Thread-safe.
    virtual void run(std::function<void()> job) = 0;
};

/// A job on a worker whose result the main thread awaits: `co_await` gives the result, or none
/// once `timeout` has passed without one. A job that is late still runs to its end; its result is
/// dropped.
template <class T>
class [[nodiscard]] WorkerCall {
  public:
    WorkerCall(MainLoop& loop, Worker& worker, std::function<T()> job, Duration timeout) {
        worker.run(
            [latch = latch_, job = std::move(job)] { latch.settle(std::optional<T>(job())); });
        late_ = loop.postAfter(timeout, [latch = latch_] { latch.settle(std::nullopt); });
    }
    WorkerCall(const WorkerCall&) = delete;
    WorkerCall& operator=(const WorkerCall&) = delete;

    // An awaiter itself. Keep it in a named variable across the wait: GCC 12 mishandles the
    // lifetime of an awaitable temporary in a co_await expression.
    bool await_ready() {
        awaiter_.emplace(latch_.operator co_await());
        return awaiter_->await_ready();
    }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        return awaiter_->await_suspend(h);
    }
    std::optional<T> await_resume() { return awaiter_->await_resume(); }

  private:
    Latch<std::optional<T>> latch_;
    TimerHandle late_;
    std::optional<typename Latch<std::optional<T>>::Awaiter> awaiter_;
};

template <class T>
WorkerCall<T> onWorker(MainLoop& loop, Worker& worker, std::function<T()> job, Duration timeout) {
    return WorkerCall<T>(loop, worker, std::move(job), timeout);
}

}  // namespace nelvo
