#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <chrono>

#include "runtime/Task.h"

namespace nelvo {

QtMainLoop::QtMainLoop() : context_(new QObject()) {}

QtMainLoop::~QtMainLoop() {
    delete context_;
}

void QtMainLoop::post(std::function<void()> work) {
    // Queued invocations on an object of the main thread are thread-safe and run in post order.
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

TimerHandle QtMainLoop::postAfter(Duration delay, std::function<void()> work) {
    auto state = std::make_shared<TimerState>();
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    if (ms.count() < 0) ms = std::chrono::milliseconds(0);
    auto* timer = new QTimer(context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, call = timerCall(state, std::move(work))] {
                         timer->deleteLater();
                         call();
                     });
    timer->start(ms);
    return TimerHandle(state);
}

}  // namespace nelvo
