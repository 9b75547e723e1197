#pragma once

#include <QObject>
#include <QPointer>

#include "runtime/MainLoop.h"

namespace nelvo {

/// The main loop driven by Qt's event loop. Create it on the main thread after the application
/// object.
class QtMainLoop final : public MainLoop {
  public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(std::function<void()> work) override;
    TimerHandle postAfter(Duration delay, std::function<void()> work) override;
    MonotonicTime now() const override { return MonotonicClock::now(); }
    WallTime wallNow() const override { return WallClock::now(); }

  private:
    QObject* context_;
};

}  // namespace nelvo
