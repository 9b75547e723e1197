#pragma once

#include "core/controller/Collaborators.h"
#include "core/delivery/FocusInspector.h"
#include "runtime/Worker.h"

#include <optional>
#include <string>

namespace nelvo {

class Settings;

/// The focus inspector run on the accessibility worker, so that the main thread waits on no other
/// application. A snapshot that is not in within the time-out answers as a focus that could not
/// be read: a frozen application costs a dictation no more than that.
class WorkerFocusReading final : public FocusReading {
  public:
    WorkerFocusReading(MainLoop& loop, Worker& worker, FocusInspector& inspector,
                       Settings& settings, Duration timeout = seconds(1));

    Task<FocusSnapshot> current() override;
    /// The application the last reading found the focus in (its name on the bus, or its window's
    /// identifier); none when that reading found none or did not finish.
    const std::optional<std::string>& lastApplication() const { return lastApplication_; }

  private:
    MainLoop& loop_;
    Worker& worker_;
    FocusInspector& inspector_;
    Settings& settings_;
    Duration timeout_;
    std::optional<std::string> lastApplication_;
};

}  // namespace nelvo
