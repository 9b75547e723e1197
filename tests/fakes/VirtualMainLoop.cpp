#include "fakes/VirtualMainLoop.h"

#include <algorithm>

#include "runtime/Task.h"

namespace nelvo::testing {

VirtualMainLoop::VirtualMainLoop()
    : now_(MonotonicTime{} + std::chrono::hours(1)),
      wallAtStart_(WallClock::from_time_t(1'767'225'600)),  // 2026-01-01 00:00:00 UTC
      start_(now_) {}

VirtualMainLoop::~VirtualMainLoop() {
    destroyTasksOf(*this);
}

void VirtualMainLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Entry{now_, sequence_++, std::move(work)});
    }
    posted_.notify_all();
}

TimerHandle VirtualMainLoop::postAfter(Duration delay, std::function<void()> work) {
    auto state = std::make_shared<TimerState>();
    std::lock_guard lock(mutex_);
    queue_.push_back(Entry{now_ + std::max(delay, Duration::zero()), sequence_++,
                           timerCall(state, std::move(work))});
    return TimerHandle(state);
}

MonotonicTime VirtualMainLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

WallTime VirtualMainLoop::wallNow() const {
    std::lock_guard lock(mutex_);
    return wallAtStart_ + std::chrono::duration_cast<WallClock::duration>(now_ - start_);
}

void VirtualMainLoop::setWallNow(WallTime wall) {
    std::lock_guard lock(mutex_);
    wallAtStart_ = wall - std::chrono::duration_cast<WallClock::duration>(now_ - start_);
}

bool VirtualMainLoop::runNextDue(MonotonicTime limit) {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        auto next =
            std::min_element(queue_.begin(), queue_.end(), [](const Entry& a, const Entry& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
        if (next == queue_.end() || next->due > limit) return false;
        now_ = std::max(now_, next->due);
        work = std::move(next->work);
        queue_.erase(next);
    }
    work();
    return true;
}

int VirtualMainLoop::runUntilIdle() {
    int ran = 0;
    while (runNextDue(now())) ++ran;
    return ran;
}

void VirtualMainLoop::advance(Duration by) {
    MonotonicTime target = now() + by;
    while (runNextDue(target)) {
    }
    {
        std::lock_guard lock(mutex_);
        now_ = target;
    }
    runUntilIdle();
}

bool VirtualMainLoop::waitForPost(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        bool any = posted_.wait_for(lock, timeout, [this] {
            return std::any_of(queue_.begin(), queue_.end(),
                               [this](const Entry& e) { return e.due <= now_; });
        });
        if (!any) return false;
    }
    runUntilIdle();
    return true;
}

std::size_t VirtualMainLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace nelvo::testing
