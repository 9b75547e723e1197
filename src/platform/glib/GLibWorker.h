#pragma once

#include <deque>
#include <mutex>
#include <thread>

#include "runtime/Worker.h"

typedef struct _GMainLoop GMainLoop;

namespace nelvo {

/// A thread that runs GLib's default main context: the home of everything that speaks to other
/// applications over the accessibility bus (its libraries attach their connections to that
/// context). Jobs run on it one after another, between the bus's own events. The main thread must
/// not run the default context as well: Qt is started without its GLib event dispatcher.
class GLibWorker final : public Worker {
  public:
    GLibWorker();
    ~GLibWorker() override;
    GLibWorker(const GLibWorker&) = delete;
    GLibWorker& operator=(const GLibWorker&) = delete;

    void run(std::function<void()> job) override;
    bool isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void runNext();

    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;  // one wake-up source each, run in order
    std::thread thread_;
};

}  // namespace nelvo
