#pragma once

#include <string>

#include "runtime/Worker.h"
#include "support/SerialQueue.h"

namespace nelvo {

/// A worker on a plain thread of its own: a serial queue seen through the `Worker` port.
class ThreadWorker final : public Worker {
  public:
    explicit ThreadWorker(std::string label = "app.brintor.nelvo.worker")
        : queue_(std::move(label)) {}

    void run(std::function<void()> job) override { queue_.async(std::move(job)); }

  private:
    SerialQueue queue_;
};

}  // namespace nelvo
