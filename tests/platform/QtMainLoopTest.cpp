#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

#include "platform/qt/QtMainLoop.h"
#include "runtime/Task.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;

// Runs Qt's event loop until `done` or a generous real-time limit.
void runUntil(const std::function<bool()>& done) {
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(10000);
    while (!done() && guard.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

TEST(QtMainLoop, PostsFromAnyThreadRunOnTheMainThreadInOrder) {
    QtMainLoop loop;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            loop.post([&, i] {
                ran.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    worker.join();
    runUntil([&] { return ran.size() == 3; });
    EXPECT_THAT(ran, ElementsAre(0, 1, 2));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QtMainLoop, TimersRunInDueOrderAndCancelledOnesNever) {
    QtMainLoop loop;
    std::vector<std::string> ran;
    auto later = loop.postAfter(seconds(0.06), [&] { ran.push_back("later"); });
    auto sooner = loop.postAfter(seconds(0.02), [&] { ran.push_back("sooner"); });
    auto cancelled = loop.postAfter(seconds(0.01), [&] { ran.push_back("cancelled"); });
    cancelled.cancel();
    runUntil([&] { return ran.size() == 2; });
    EXPECT_THAT(ran, ElementsAre("sooner", "later"));
    EXPECT_FALSE(later.isPending());
}

TEST(QtMainLoop, DrivesATaskThroughASleepAndACancellation) {
    QtMainLoop loop;
    std::vector<std::string> steps;
    auto first = [&]() -> Task<> {
        co_await sleepFor(seconds(0.01));
        steps.push_back("slept");
    };
    auto second = [&]() -> Task<> {
        co_await sleepFor(seconds(60));
        steps.push_back("never");
    };
    auto a = spawn(loop, first());
    auto b = spawn(loop, second());
    runUntil([&] { return a.isDone(); });
    b.cancel();
    runUntil([&] { return b.isDone(); });
    EXPECT_THAT(steps, ElementsAre("slept"));
}

}  // namespace
}  // namespace nelvo
