#pragma once

#include "runtime/Worker.h"

namespace nelvo::testing {

/// Runs each job at once on the calling thread: the logic's tests see the worker's answers in
/// order and on virtual time.
class InlineWorker final : public Worker {
  public:
    void run(std::function<void()> job) override {
        ++jobs;
        job();
    }
    int jobs = 0;
};

}  // namespace nelvo::testing
