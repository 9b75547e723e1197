#include "runtime/BlockingMainLoop.h"

#include <algorithm>

#include "runtime/Task.h"

namespace nelvo {

BlockingMainLoop::~BlockingMainLoop() {
    destroyTasksOf(*this);
}

void BlockingMainLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Entry{now(), sequence_++, std::move(work)});
    }
    wake_.notify_all();
}

TimerHandle BlockingMainLoop::postAfter(Duration delay, std::function<void()> work) {
    auto state = std::make_shared<TimerState>();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Entry{now() + delay, sequence_++, timerCall(state, std::move(work))});
    }
    wake_.notify_all();
    return TimerHandle(state);
}

void BlockingMainLoop::runUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            auto earliest = [this] {
                return std::min_element(
                    queue_.begin(), queue_.end(), [](const Entry& a, const Entry& b) {
                        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
                    });
            };
            auto next = earliest();
            if (next == queue_.end()) {
                wake_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            if (next->due > now()) {
                wake_.wait_until(lock, next->due);
                continue;
            }
            work = std::move(next->work);
            queue_.erase(next);
        }
        work();
    }
}

}  // namespace nelvo
