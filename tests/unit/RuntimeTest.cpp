#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fakes/CapturingLogSink.h"
#include "fakes/VirtualMainLoop.h"
#include "runtime/Task.h"
#include "runtime/Worker.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using testing::VirtualMainLoop;

TEST(VirtualMainLoop, RunsPostsInOrderAndTimersInDueOrder) {
    VirtualMainLoop loop;
    std::vector<std::string> ran;
    auto late = loop.postAfter(seconds(2), [&] { ran.push_back("2s"); });
    auto early = loop.postAfter(seconds(1), [&] { ran.push_back("1s"); });
    auto tie = loop.postAfter(seconds(1), [&] { ran.push_back("1s second"); });
    loop.post([&] {
        ran.push_back("post a");
        loop.post([&] { ran.push_back("post from post"); });
    });
    loop.post([&] { ran.push_back("post b"); });

    loop.runUntilIdle();
    EXPECT_THAT(ran, ElementsAre("post a", "post b", "post from post"));

    loop.advance(seconds(1.5));
    EXPECT_THAT(ran, ElementsAre("post a", "post b", "post from post", "1s", "1s second"));
    EXPECT_TRUE(late.isPending());
    EXPECT_FALSE(early.isPending());

    loop.advance(seconds(0.5));
    EXPECT_EQ(ran.back(), "2s");
}

TEST(VirtualMainLoop, TimerSeesItsOwnDueTimeAsNow) {
    VirtualMainLoop loop;
    auto start = loop.now();
    Duration seen{};
    auto t = loop.postAfter(seconds(0.25), [&] { seen = loop.now() - start; });
    loop.advance(seconds(10));
    EXPECT_EQ(seen, seconds(0.25));
    EXPECT_EQ(loop.now() - start, seconds(10));
}

TEST(VirtualMainLoop, CancelledOrDroppedTimersNeverRun) {
    VirtualMainLoop loop;
    int ran = 0;
    auto cancelled = loop.postAfter(seconds(1), [&] { ++ran; });
    cancelled.cancel();
    {
        auto dropped = loop.postAfter(seconds(1), [&] { ++ran; });
    }
    TimerHandle moved = loop.postAfter(seconds(1), [&] { ran += 10; });
    moved = loop.postAfter(seconds(1), [&] { ran += 100; });  // replacing cancels the first
    loop.advance(seconds(2));
    EXPECT_EQ(ran, 100);
}

TEST(VirtualMainLoop, PostFromAnotherThreadArrivesOnTheLoop) {
    VirtualMainLoop loop;
    std::thread::id ranOn;
    std::thread worker([&] { loop.post([&] { ranOn = std::this_thread::get_id(); }); });
    ASSERT_TRUE(loop.waitForPost(std::chrono::seconds(5)));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

Task<int> addLater(int a, int b) {
    co_await sleepFor(seconds(1));
    co_return a + b;
}

Task<> failLater() {
    co_await sleepFor(seconds(0.5));
    throw std::runtime_error("boom");
}

TEST(Tasks, StartOnTheNextTurnAndAwaitChildrenInOrder) {
    VirtualMainLoop loop;
    std::vector<std::string> steps;
    auto body = [&]() -> Task<> {
        steps.push_back("start");
        int sum = co_await addLater(2, 3);
        steps.push_back("sum " + std::to_string(sum));
        try {
            co_await failLater();
        } catch (const std::runtime_error& e) {
            steps.push_back(std::string("caught ") + e.what());
        }
    };
    TaskHandle handle = spawn(loop, body());
    steps.push_back("spawned");
    EXPECT_THAT(steps, ElementsAre("spawned"));

    loop.runUntilIdle();
    EXPECT_THAT(steps, ElementsAre("spawned", "start"));
    loop.advance(seconds(0.999));
    EXPECT_EQ(steps.size(), 2u);
    loop.advance(seconds(0.001));
    EXPECT_THAT(steps, ElementsAre("spawned", "start", "sum 5"));
    EXPECT_TRUE(handle.isRunning());
    loop.advance(seconds(0.5));
    EXPECT_THAT(steps, ElementsAre("spawned", "start", "sum 5", "caught boom"));
    EXPECT_TRUE(handle.isDone());
}

struct Probe {
    explicit Probe(std::vector<std::string>& into) : log(into) {}
    ~Probe() { log.push_back("cleaned up"); }
    std::vector<std::string>& log;
};

TEST(Tasks, CancellationCutsASleepShortAndSkipsTheRest) {
    VirtualMainLoop loop;
    std::vector<std::string> steps;
    auto body = [&]() -> Task<> {
        Probe probe(steps);
        co_await sleepFor(seconds(14));
        steps.push_back("after sleep");
    };
    TaskHandle handle = spawn(loop, body());
    loop.advance(seconds(1));
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    loop.runUntilIdle();  // woken at once, not after 14 s
    EXPECT_THAT(steps, ElementsAre("cleaned up"));
    EXPECT_TRUE(handle.isDone());
    loop.advance(seconds(20));
    EXPECT_THAT(steps, ElementsAre("cleaned up"));
}

TEST(Tasks, CancellationIsSeenAtTheNextCheck) {
    VirtualMainLoop loop;
    testing::CapturedLog log;
    std::vector<std::string> steps;
    TaskHandle handle;
    auto body = [&]() -> Task<> {
        handle.cancel();  // e.g. a callback run by the task itself cancels it
        if (co_await isTaskCancelled()) steps.push_back("noticed");
        co_await checkCancellation();
        steps.push_back("unreachable");
    };
    handle = spawn(loop, body());
    loop.runUntilIdle();
    EXPECT_THAT(steps, ElementsAre("noticed"));
    EXPECT_TRUE(handle.isDone());
    EXPECT_TRUE(log.errors().empty());  // a cancelled task ends quietly
}

TEST(Tasks, CancellationWinsOverAValueThatArrivedInTheSameTurn) {
    VirtualMainLoop loop;
    std::vector<std::string> steps;
    Latch<int> latch;
    auto body = [&]() -> Task<> {
        int v = co_await latch;
        steps.push_back("got " + std::to_string(v));
    };
    TaskHandle handle = spawn(loop, body());
    loop.runUntilIdle();
    latch.settle(7);  // the resumption is queued…
    handle.cancel();  // …and the cancellation comes before it runs
    loop.runUntilIdle();
    EXPECT_THAT(steps, ::testing::IsEmpty());
    EXPECT_TRUE(handle.isDone());
}

TEST(Tasks, CancellationWakesALatchWaitAndALateValueIsDropped) {
    VirtualMainLoop loop;
    std::vector<std::string> steps;
    Latch<int> latch;
    auto body = [&]() -> Task<> {
        Probe probe(steps);
        int v = co_await latch;
        steps.push_back("got " + std::to_string(v));
    };
    TaskHandle handle = spawn(loop, body());
    loop.runUntilIdle();
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_THAT(steps, ElementsAre("cleaned up"));
    EXPECT_TRUE(latch.settle(8));  // nobody waits any more; nothing is resumed
    EXPECT_EQ(loop.runUntilIdle(), 0);
}

TEST(Tasks, ScopedTaskCancelsItsTaskWhenItGoes) {
    VirtualMainLoop loop;
    std::vector<std::string> steps;
    auto child = [&]() -> Task<> {
        co_await sleepFor(seconds(10));
        steps.push_back("child finished");
    };
    {
        ScopedTask scoped(spawn(loop, child()));
        loop.advance(seconds(1));
    }
    loop.advance(seconds(20));
    EXPECT_THAT(steps, ::testing::IsEmpty());
}

TEST(Tasks, CancelledBeforeStartingRunsOnlyToItsFirstCheck) {
    VirtualMainLoop loop;
    std::vector<std::string> steps;
    auto body = [&]() -> Task<> {
        steps.push_back("start");
        co_await sleepFor(seconds(1));
        steps.push_back("after");
    };
    TaskHandle handle = spawn(loop, body());
    handle.cancel();
    loop.advance(seconds(2));
    EXPECT_THAT(steps, ElementsAre("start"));
}

TEST(Tasks, TaskWhoseOwnerIsGoneDoesNothingMore) {
    VirtualMainLoop loop;
    std::vector<std::string> steps;
    auto owner = std::make_unique<Lifetime>();
    auto body = [&]() -> Task<> {
        Probe probe(steps);
        steps.push_back("start");
        co_await sleepFor(seconds(1));
        steps.push_back("after sleep");
    };
    TaskHandle handle = spawn(loop, body(), owner->watch());
    loop.runUntilIdle();
    owner.reset();
    loop.advance(seconds(1));
    EXPECT_THAT(steps, ElementsAre("start", "cleaned up"));
    EXPECT_TRUE(handle.isDone());
}

TEST(Tasks, TaskSpawnedForAGoneOwnerNeverStarts) {
    VirtualMainLoop loop;
    bool started = false;
    auto owner = std::make_unique<Lifetime>();
    auto body = [&]() -> Task<> {
        started = true;
        co_return;
    };
    auto handle = spawn(loop, body(), owner->watch());
    owner.reset();
    loop.runUntilIdle();
    EXPECT_FALSE(started);
    EXPECT_TRUE(handle.isDone());
}

TEST(Tasks, UncaughtErrorIsLogged) {
    VirtualMainLoop loop;
    testing::CapturedLog log;
    auto handle = spawn(loop, failLater());
    loop.advance(seconds(1));
    EXPECT_TRUE(handle.isDone());
    EXPECT_THAT(log.errors(), ElementsAre("task: ended by an error — boom"));
}

TEST(Tasks, LatchTakesTheFirstValueFromAnyThread) {
    VirtualMainLoop loop;
    Latch<std::string> latch;
    std::string got;
    auto body = [&]() -> Task<> { got = co_await latch; };
    auto handle = spawn(loop, body());
    loop.runUntilIdle();
    std::thread a([&] { latch.settle("first"); });
    a.join();
    EXPECT_FALSE(latch.settle("second"));
    ASSERT_TRUE(loop.waitForPost(std::chrono::seconds(5)));
    EXPECT_EQ(got, "first");
    EXPECT_TRUE(handle.isDone());
}

/// A worker on a thread of its own that runs only the jobs the test lets through.
class GatedWorker final : public Worker {
  public:
    ~GatedWorker() override {
        for (auto& t : threads_) t.join();
    }
    void run(std::function<void()> job) override { held_.push_back(std::move(job)); }
    /// Runs the oldest job on another thread.
    void release() {
        threads_.emplace_back(held_.front());
        held_.erase(held_.begin());
    }
    std::size_t held() const { return held_.size(); }

  private:
    std::vector<std::function<void()>> held_;
    std::vector<std::thread> threads_;
};

TEST(Workers, AJobsAnswerComesBackToTheLoopOrNoneAfterTheTimeOut) {
    VirtualMainLoop loop;
    GatedWorker worker;
    std::vector<std::optional<int>> answers;
    auto ask = [&](int value) -> Task<> {
        auto call = onWorker<int>(
            loop, worker, [value] { return value; }, seconds(0.5));
        answers.push_back(co_await call);
    };
    // Answered in time, from the worker's thread.
    spawn(loop, ask(1));
    loop.runUntilIdle();
    ASSERT_EQ(worker.held(), 1u);
    worker.release();
    ASSERT_TRUE(loop.waitForPost(std::chrono::seconds(5)));
    loop.runUntilIdle();
    EXPECT_THAT(answers, ElementsAre(1));
    // Not answered in time: the task goes on with none, and the late answer changes nothing.
    spawn(loop, ask(2));
    loop.runUntilIdle();
    loop.advance(seconds(0.499));
    EXPECT_EQ(answers.size(), 1u);
    loop.advance(seconds(0.001));
    EXPECT_THAT(answers, ElementsAre(1, std::nullopt));
    worker.release();
    loop.waitForPost(std::chrono::milliseconds(200));
    loop.runUntilIdle();
    EXPECT_THAT(answers, ElementsAre(1, std::nullopt));
}

TEST(Guarded, CallbackOfAGoneOwnerDoesNothing) {
    VirtualMainLoop loop;
    int calls = 0;
    auto owner = std::make_unique<Lifetime>();
    auto kept = loop.postAfter(seconds(1), guarded(owner->watch(), [&] { ++calls; }));
    loop.post(guarded(owner->watch(), [&] { ++calls; }));
    loop.runUntilIdle();
    owner.reset();
    loop.advance(seconds(1));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace nelvo
