#include "support/Cores.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace nelvo {

int othersRunningNow() {
    std::ifstream stat("/proc/stat");
    std::string key;
    long all = 0;
    while (stat >> key) {
        if (key == "procs_running" && stat >> all) break;
        stat.ignore(1 << 16, '\n');
    }
    long own = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream taskStat(task.path() / "stat");
        std::string line;
        std::getline(taskStat, line);
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') ++own;
    }
    return static_cast<int>(std::max(0L, all - own));
}

FreeCores::Sample FreeCores::sample() {
    static const double tick = 1.0 / double(std::max(1L, ::sysconf(_SC_CLK_TCK)));
    Sample s;
    s.at = std::chrono::steady_clock::now();
    // "cpu  user nice system idle iowait irq softirq steal …", in clock ticks.
    std::ifstream stat("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal)
        s.busy = (user + nice + system + irq + softirq + steal) * tick;
    // Fields 14 and 15 of this process's stat, after its name in parentheses: user and system time.
    std::ifstream self("/proc/self/stat");
    std::string line;
    std::getline(self, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) stime = std::atof(field.c_str());
        }
        s.own = (utime + stime) * tick;
    }
    return s;
}

int FreeCores::now() {
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::lock_guard lock(mutex_);
    const Sample current = sample();
    if (!sampled_) {
        others_ = othersRunningNow();
        sampled_ = true;
        last_ = current;
    } else if (const double span = std::chrono::duration<double>(current.at - last_.at).count();
               span >= 0.1) {
        others_ = std::max(0.0, ((current.busy - last_.busy) - (current.own - last_.own)) / span);
        last_ = current;
    }
    // A quarter of a core taken now and then is left to share.
    const int taken = static_cast<int>(std::ceil(std::max(0.0, others_ - 0.25)));
    return std::clamp(cores - taken, 1, cores);
}

}  // namespace nelvo
