#pragma once

#include <set>
#include <string>

#include "core/audio/AudioCapture.h"
#include "runtime/MainLoop.h"

namespace nelvo {

/// Watches the sound server's sources and default: a new microphone, microphones that went, and
/// a new default, each reported on the main thread.
class DeviceWatcher final : public DeviceEvents {
  public:
    DeviceWatcher(MainLoop& loop, AudioSystem& system, AudioCapture& capture);
    /// Unregisters from the sound server, which may call from its own thread until then.
    ~DeviceWatcher() override;

    void setCallbacks(std::function<void(const InputDevice&)> onArrival,
                      std::function<void(const std::vector<std::string>&)> onDeparture,
                      std::function<void()> onDefaultInputChanged) override;
    void start() override;
    /// Compares the sources with the last look (main thread).
    void diff();

  private:
    MainLoop& loop_;
    AudioSystem& system_;
    AudioCapture& capture_;
    std::function<void(const InputDevice&)> onArrival_;
    std::function<void(const std::vector<std::string>&)> onDeparture_;
    std::function<void()> onDefaultInputChanged_;
    std::set<std::string> known_;
    Lifetime lifetime_;
};

}  // namespace nelvo
