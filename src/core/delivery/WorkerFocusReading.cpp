#include "core/delivery/WorkerFocusReading.h"

#include "support/Log.h"
#include "support/Settings.h"

namespace nelvo {

WorkerFocusReading::WorkerFocusReading(MainLoop& loop, Worker& worker, FocusInspector& inspector,
                                       Settings& settings, Duration timeout)
    : loop_(loop), worker_(worker), inspector_(inspector), settings_(settings), timeout_(timeout) {}

Task<FocusSnapshot> WorkerFocusReading::current() {
    const bool surrounding = settings_.useSurroundingContext();
    FocusInspector& inspector = inspector_;
    auto call = onWorker<FocusSnapshot>(
        loop_, worker_, [&inspector, surrounding] { return inspector.current(surrounding); },
        timeout_);
    auto snapshot = co_await call;
    if (!snapshot) {
        Log::info("focus: the focused application did not answer in time");
        lastApplication_.reset();
        co_return FocusSnapshot{};
    }
    lastApplication_ = snapshot->bundleID;
    co_return *snapshot;
}

}  // namespace nelvo
