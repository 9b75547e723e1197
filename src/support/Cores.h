#pragma once

#include <chrono>
#include <mutex>

namespace nelvo {

/// Threads of other processes running right now: the kernel's count of running threads less this
/// process's own.
int othersRunningNow();

/// How many of the machine's cores a computation about to start can count on: all of them less
/// what other processes keep busy. Work split over more threads than there are free cores waits at
/// every step for the thread the scheduler has set aside, and ends far later than on fewer threads.
/// The other processes' share is measured over the time since the last look, so that one that
/// runs on and off counts by what it takes; the first look counts the threads running right then.
class FreeCores {
  public:
    /// The number of threads to use now: 1 … the machine's cores.
    int now();

  private:
    struct Sample {
        std::chrono::steady_clock::time_point at;
        double busy = 0;  // seconds of processor time, every process
        double own = 0;   // seconds of processor time of this process
    };
    static Sample sample();

    std::mutex mutex_;
    bool sampled_ = false;
    Sample last_;
    double others_ = 0;  // cores other processes kept busy over the last interval
};

}  // namespace nelvo
