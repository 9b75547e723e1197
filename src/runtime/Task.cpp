#include "runtime/Task.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/Log.h"

namespace nelvo {
namespace {

// The spawned tasks of each loop, for `destroyTasksOf`.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const MainLoop*, std::vector<std::weak_ptr<TaskContext>>> tasks;
};

Registry& registry() {
    static Registry* r = new Registry();  // used until exit
    return *r;
}

void track(MainLoop& loop, const std::shared_ptr<TaskContext>& context) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& list = r.tasks[&loop];
    std::erase_if(list, [](const std::weak_ptr<TaskContext>& w) {
        auto c = w.lock();
        return !c || c->isDone();
    });
    list.push_back(context);
}

}  // namespace

void destroyTasksOf(MainLoop& loop) {
    std::vector<std::shared_ptr<TaskContext>> live;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.tasks.find(&loop);
        if (it == r.tasks.end()) return;
        for (auto& w : it->second) {
            if (auto c = w.lock()) live.push_back(std::move(c));
        }
        r.tasks.erase(it);
    }
    for (auto& c : live) c->detach();
}

void TaskContext::detach() {
    if (detached_.exchange(true)) return;
    destroy();
}

void TaskContext::cancel() {
    if (cancelled_ || done_ || detached_) return;
    cancelled_ = true;
    if (auto wake = std::exchange(wake_, nullptr)) wake();
}

void TaskContext::resume(std::coroutine_handle<> h) {
    if (done_ || detached_) return;
    if (ownerGone()) {
        destroy();
        return;
    }
    h.resume();
}

void TaskContext::resumeLater(std::coroutine_handle<> h) {
    if (detached_) return;
    loop_.post([self = shared_from_this(), h] { self->resume(h); });
}

void TaskContext::destroy() {
    auto keep = shared_from_this();
    done_ = true;
    wake_ = nullptr;
    if (root_) std::exchange(root_, {}).destroy();
}

namespace detail {

void PromiseBase::finishRoot(PromiseBase& p, std::coroutine_handle<> h) noexcept {
    auto context = p.context;
    if (p.error) {
        try {
            std::rethrow_exception(p.error);
        } catch (const TaskCancelled&) {
        } catch (const std::exception& e) {
            Log::error(std::string("task: ended by an error — ") + e.what());
        } catch (...) {
            Log::error("task: ended by an error — unknown");
        }
    }
    context->finished();
    context->setRoot({});
    h.destroy();
}

}  // namespace detail

namespace {

TaskHandle start(MainLoop& loop, Task<> task, std::weak_ptr<void> owner, bool hasOwner) {
    auto handle = task.release();
    auto context = std::make_shared<TaskContext>(loop, std::move(owner), hasOwner);
    handle.promise().context = context;
    handle.promise().isRoot = true;
    context->setRoot(handle);
    track(loop, context);
    context->resumeLater(handle);
    return TaskHandle(context);
}

}  // namespace

TaskHandle spawn(MainLoop& loop, Task<> task, std::weak_ptr<void> owner) {
    return start(loop, std::move(task), std::move(owner), true);
}

TaskHandle spawn(MainLoop& loop, Task<>&& task) {
    return start(loop, std::move(task), {}, false);
}

bool SleepAwaiter::suspend(std::coroutine_handle<> h) {
    if (context->isCancelled()) return false;
    std::weak_ptr<TaskContext> weak = context;
    timer = context->loop().postAfter(delay, [weak, h] {
        if (auto c = weak.lock()) {
            c->clearWake();
            c->resume(h);
        }
    });
    context->setWake([this, weak, h] {
        timer.cancel();
        if (auto c = weak.lock()) c->resumeLater(h);
    });
    return true;
}

void SleepAwaiter::await_resume() {
    context->clearWake();
    if (context->isCancelled()) throw TaskCancelled{};
}

}  // namespace nelvo
