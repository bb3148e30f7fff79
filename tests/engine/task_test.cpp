/*
 * Pins down how tasks, the engine's coroutines, are started, suspended, resumed, stopped and
 * freed. Behaviours defined here note their progress and the engine time, while a global count of
 * live coroutine frames shows whether a stopped task really released its memory. Most tests start
 * a task, which runs at once up to its first wait, then advance a virtual clock frame by frame and
 * check what has happened; one drives a bare TaskScheduler by hand. The later groups cover
 * self-stopping, exceptions, long chains of waiters and a Status passed from a child task to its
 * awaiter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"

using namespace kzc::engine;
using kzc::CaptureLog;

namespace {

// Goes up and down with the Counted locals in task bodies. Such a local lives in the coroutine
// frame, so its destructor runs both when the body ends and when a suspended frame is destroyed.
// Bodies without one, such as inner(), are not counted.
int g_liveFrames = 0;

// Counts coroutine frames that are alive: one per running task body.
struct Counted {
    Counted() { ++g_liveFrames; }
    ~Counted() { --g_liveFrames; }
};

class Runner : public BehaviourOf<Runner> {
  public:
    static constexpr const char* kTypeName = "Runner";
    std::vector<std::pair<std::string, double>> steps;

    Task waitThree() {
        Counted c;
        steps.push_back({"begin", Engine::current().time()});
        co_await WaitForSeconds(3);
        steps.push_back({"after 3 s", Engine::current().time()});
        co_await NextFrame();
        steps.push_back({"next frame", Engine::current().time()});
    }
    Task inner() {
        co_await WaitForSeconds(1);
        steps.push_back({"inner done", Engine::current().time()});
    }
    Task outer() {
        Counted c;
        // The inner task is started as a task of its own, and outer() waits on its handle.
        co_await startCoroutine(inner());
        steps.push_back({"outer resumed", Engine::current().time()});
    }
};

class TaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_liveFrames = 0;
        engine = kzc::testing::makeEngine(kzc::testing::freshFolder("task"));
        obj = engine->createObject("runner");
        runner = &obj->addComponent<Runner>();
    }
    std::unique_ptr<Engine> engine;
    Object* obj = nullptr;
    Runner* runner = nullptr;
};

TEST_F(TaskTest, TimedWaitResumesInFirstFrameAtOrAfterItsTime) {
    engine->clock();  // 0.02 s per frame
    // The cast is unchecked and relies on makeEngine() giving the engine a VirtualClock.
    static_cast<VirtualClock&>(engine->clock()).setStep(0.7);
    runner->startCoroutine(runner->waitThree());
    ASSERT_EQ(runner->steps.size(), 1u) << "runs at once up to its first wait";
    // Four frames of 0.7 s bring the time to 2.8, still short of 3. The fifth reaches 3.5, and the
    // NextFrame wait then ends at 4.2.
    engine->runFor(2.8);
    EXPECT_EQ(runner->steps.size(), 1u);
    engine->frame();  // t = 3.5: the first frame at or after 3 s
    ASSERT_EQ(runner->steps.size(), 2u);
    EXPECT_DOUBLE_EQ(runner->steps[1].second, 3.5);
    engine->frame();
    ASSERT_EQ(runner->steps.size(), 3u);
    EXPECT_DOUBLE_EQ(runner->steps[2].second, 4.2);
}

// The waits read the time of the scheduler that runs the task, so a scheduler works without an engine.
TEST(TaskSchedulerTest, WaitsKeepTheTimeOfTheirOwnScheduler) {
    ASSERT_FALSE(Engine::exists());
    std::vector<std::string> steps;
    // The closure must outlive the task: a coroutine lambda reaches its captures through the
    // closure object, which is not copied into the coroutine frame.
    auto body = [&steps]() -> Task {
        steps.push_back("begin");
        co_await WaitForSeconds(2);
        steps.push_back("after 2 s");
        co_await NextFrame();
        steps.push_back("next frame");
    };
    TaskScheduler scheduler;
    // The two second wait is counted from this time, so it is due at 12. With a clock that began
    // at zero it would be due at 2 and the call at 11.9 would already resume it.
    scheduler.now = 10;
    scheduler.frame = 5;
    scheduler.start(nullptr, body());
    EXPECT_EQ(steps.size(), 1u);
    scheduler.resumeDue(11.9, 6);
    EXPECT_EQ(steps.size(), 1u) << "due at 12 s, not before";
    scheduler.resumeDue(12, 7);
    EXPECT_EQ(steps.size(), 2u);
    // The wait for the next frame began in frame 7, so a second call with the same number must not
    // end it; the frame number counts here, not the number of calls.
    scheduler.resumeDue(12, 7);
    EXPECT_EQ(steps.size(), 2u) << "the next frame is 8";
    scheduler.resumeDue(12.02, 8);
    EXPECT_EQ(steps.size(), 3u);
    EXPECT_EQ(scheduler.liveCount(), 0u);
}

TEST_F(TaskTest, StoppingMidWaitRunsNoFurtherStepAndFreesTheFrame) {
    runner->startCoroutine(runner->waitThree());
    EXPECT_EQ(g_liveFrames, 1);
    engine->runFor(1);
    runner->stopAllCoroutines();
    // Checked before any further frame runs: stopping a suspended task destroys its frame at once.
    EXPECT_EQ(g_liveFrames, 0);
    engine->runFor(5);
    EXPECT_EQ(runner->steps.size(), 1u);
    EXPECT_EQ(engine->scheduler().liveCount(), 0u);
}

TEST_F(TaskTest, DeactivatingTheObjectEndsItsTasks) {
    runner->startCoroutine(runner->waitThree());
    obj->setActive(false);
    EXPECT_EQ(g_liveFrames, 0);
    // Activating the object again does not revive the task; the step count stays at the one entry
    // made before the first wait.
    obj->setActive(true);
    engine->runFor(5);
    EXPECT_EQ(runner->steps.size(), 1u);
}

TEST_F(TaskTest, TaskWaitingForAnotherResumesWhenItEnds) {
    runner->startCoroutine(runner->outer());
    // With steps of 0.02 s this stops just short of the one second wait, and the 0.1 s below
    // carries the time past it.
    engine->runFor(0.95);
    EXPECT_TRUE(runner->steps.empty());
    engine->runFor(0.1);
    ASSERT_EQ(runner->steps.size(), 2u);
    EXPECT_EQ(runner->steps[0].first, "inner done");
    EXPECT_EQ(runner->steps[1].first, "outer resumed");
    // Equal times show that the waiter resumed in the very frame in which the inner task ended.
    EXPECT_DOUBLE_EQ(runner->steps[0].second, runner->steps[1].second);
    EXPECT_EQ(g_liveFrames, 0);
}

TEST_F(TaskTest, DestroyingTheEngineFreesSuspendedTasks) {
    runner->startCoroutine(runner->waitThree());
    runner->startCoroutine(runner->outer());
    // One for waitThree() and one for outer(); the inner task that outer() waits for is alive too
    // but holds no Counted.
    EXPECT_EQ(g_liveFrames, 2);
    engine.reset();
    EXPECT_EQ(g_liveFrames, 0);
}

}  // namespace

namespace {

class Contract : public BehaviourOf<Contract> {
  public:
    static constexpr const char* kTypeName = "Contract";
    std::vector<std::string> steps;
    int woken = 0;

    // Never suspends, so its handle is already done when startCoroutine returns.
    Task quick() { co_return; }
    Task stopsItself(TaskHandle finished) {
        Counted c;
        steps.push_back("before the stop");
        // The running body cannot be cut off in the middle, so the stop takes effect at the next
        // co_await and the line in between still runs.
        stopAllCoroutines();
        steps.push_back("up to the next co_await");
        co_await finished;  // ended already: a running task would go straight on
        steps.push_back("after the co_await");
    }
    Task throwsNextFrame() {
        Counted c;
        co_await NextFrame();
        throw std::runtime_error("boom");
    }
    Task waitFor(TaskHandle other) {
        co_await other;
        ++woken;
    }
    Task oneFrame() { co_await NextFrame(); }
};

class TaskContractTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_liveFrames = 0;
        folder = kzc::testing::freshFolder("task-contract");
        engine = kzc::testing::makeEngine(folder);
        contract = &engine->createObject("contract")->addComponent<Contract>();
    }
    void TearDown() override {
        engine.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::unique_ptr<Engine> engine;
    Contract* contract = nullptr;
};

TEST_F(TaskContractTest, ATaskThatStopsItselfEndsAtItsNextCoAwait) {
    TaskHandle finished = contract->startCoroutine(contract->quick());
    ASSERT_TRUE(finished.done());
    // The awaited handle is already done, so the missing third step can only come from the stop
    // and not from a wait that never ended.
    TaskHandle self = contract->startCoroutine(contract->stopsItself(finished));
    EXPECT_EQ(contract->steps, (std::vector<std::string>{"before the stop", "up to the next co_await"}));
    EXPECT_TRUE(self.done());
    EXPECT_EQ(g_liveFrames, 0);
    engine->runFrames(3);
    EXPECT_EQ(contract->steps.size(), 2u);
    EXPECT_EQ(engine->scheduler().liveCount(), 0u);
}

TEST_F(TaskContractTest, AnExceptionEndsOnlyItsTaskWithALogLineAndWakesItsWaiters) {
    CaptureLog log;
    TaskHandle thrower = contract->startCoroutine(contract->throwsNextFrame());
    contract->startCoroutine(contract->waitFor(thrower));
    // A single frame covers it all: the thrower resumes and throws, its local is destroyed as the
    // exception leaves the body, and the waiter is woken in that same frame.
    engine->frame();
    EXPECT_TRUE(log.contains("A task of Contract ended with an exception: boom"));
    EXPECT_TRUE(thrower.done());
    EXPECT_EQ(contract->woken, 1);
    EXPECT_EQ(g_liveFrames, 0);
    EXPECT_EQ(engine->scheduler().liveCount(), 0u);
}

TEST_F(TaskContractTest, ALongChainOfWaitersWakesInOneFrameWithoutDeepeningTheStack) {
    // Each task waits for the one before; nested resumption would need a stack frame per link.
    constexpr int kLinks = 100000;
    TaskHandle previous = contract->startCoroutine(contract->oneFrame());
    // Overwriting `previous` drops the handle but not the task, which keeps running without it.
    // Only the first link waits for a frame; each other one waits for the link before it.
    for (int i = 0; i < kLinks; ++i) previous = contract->startCoroutine(contract->waitFor(previous));
    engine->frame();
    EXPECT_EQ(contract->woken, kLinks);
    EXPECT_EQ(engine->scheduler().liveCount(), 0u);
}

}  // namespace

namespace {

// A child task's Status reaches the task that awaits it.
class Outcomes : public BehaviourOf<Outcomes> {
  public:
    static constexpr const char* kTypeName = "Outcomes";
    // Empty means that no outcome has arrived, which has to be told apart from an outcome that is
    // a failure.
    std::optional<kzc::Status> seen;
    bool wentOn = false;

    // The status is taken by value because it is read after the suspension, when a reference to a
    // temporary argument would be dangling.
    StatusTask givesNextFrame(kzc::Status status) {
        co_await NextFrame();
        co_return status;
    }
    StatusTask givesAtOnce(kzc::Status status) { co_return status; }
    StatusTask throwsNextFrame() {
        co_await NextFrame();
        throw std::runtime_error("boom");
    }
    // Long enough to be still waiting after the few short frames that pass before the test stops
    // it.
    StatusTask waitsLong() {
        co_await WaitForSeconds(10);
        co_return kzc::Ok{};
    }
    Task awaits(StatusTaskHandle child) {
        Counted c;
        // The co_await yields the child's Status as a plain value, failures included, so the body
        // goes on and decides for itself what a failure means.
        seen = co_await child;
        wentOn = true;
    }
};

class StatusTaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_liveFrames = 0;
        folder = kzc::testing::freshFolder("status-task");
        engine = kzc::testing::makeEngine(folder);
        outcomes = &engine->createObject("outcomes")->addComponent<Outcomes>();
    }
    void TearDown() override {
        engine.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::unique_ptr<Engine> engine;
    Outcomes* outcomes = nullptr;
};

TEST_F(StatusTaskTest, TheChildsStatusReachesItsAwaiterAsAValue) {
    struct Case {
        const char* name;
        kzc::Status given;
        bool atOnce;
    };
    const Case cases[] = {
        {"success after a frame", kzc::Ok{}, false},
        {"failure after a frame", kzc::fail("no signal", kzc::ErrorKind::Unavailable), false},
        {"failure before the awaiter came", kzc::fail("no signal", kzc::ErrorKind::Unavailable), true},
    };
    for (const Case& c : cases) {
        // Without this reset the outcome of the row before could pass for this one's.
        outcomes->seen.reset();
        // givesAtOnce() has ended before its awaiter is started, so in that row the outcome must
        // be kept until someone asks for it.
        StatusTaskHandle child = outcomes->startCoroutine(c.atOnce ? outcomes->givesAtOnce(c.given)
                                                                   : outcomes->givesNextFrame(c.given));
        outcomes->startCoroutine(outcomes->awaits(child));
        engine->runFrames(2);
        ASSERT_TRUE(outcomes->seen.has_value()) << c.name;
        EXPECT_EQ(outcomes->seen->ok(), c.given.ok()) << c.name;
        if (!c.given.ok()) {
            EXPECT_EQ(outcomes->seen->error(), "no signal") << c.name;
            EXPECT_EQ(outcomes->seen->errorKind(), kzc::ErrorKind::Unavailable) << c.name;
        }
    }
    EXPECT_EQ(engine->scheduler().liveCount(), 0u);
}

TEST_F(StatusTaskTest, AStoppedOrThrowingChildIsAFailureForItsAwaiter) {
    CaptureLog log;
    StatusTaskHandle thrower = outcomes->startCoroutine(outcomes->throwsNextFrame());
    outcomes->startCoroutine(outcomes->awaits(thrower));
    engine->frame();
    ASSERT_TRUE(outcomes->seen.has_value());
    EXPECT_FALSE(outcomes->seen->ok());
    // The awaiter gets the exception as a failed Status with this text; it is not thrown again
    // inside the awaiting body.
    EXPECT_EQ(outcomes->seen->error(), "the task ended with an exception: boom");
    EXPECT_TRUE(log.contains("A task of Outcomes ended with an exception: boom"));

    outcomes->seen.reset();
    StatusTaskHandle stopped = outcomes->startCoroutine(outcomes->waitsLong());
    outcomes->startCoroutine(outcomes->awaits(stopped));
    engine->runFrames(3);
    outcomes->stopCoroutine(stopped);
    // Unlike a child that ends or throws during a frame, one stopped between frames leaves its
    // awaiter suspended until the next frame.
    EXPECT_FALSE(outcomes->seen.has_value()) << "the awaiter resumes in the next frame";
    engine->frame();
    ASSERT_TRUE(outcomes->seen.has_value());
    EXPECT_FALSE(outcomes->seen->ok());
    EXPECT_EQ(outcomes->seen->error(), "the task was stopped");
    EXPECT_EQ(engine->scheduler().liveCount(), 0u);
}

TEST_F(StatusTaskTest, AStoppedAwaiterEndsAtItsWaitAndNeverTakesTheOutcome) {
    StatusTaskHandle child = outcomes->startCoroutine(outcomes->givesNextFrame(kzc::fail("late")));
    TaskHandle awaiter = outcomes->startCoroutine(outcomes->awaits(child));
    // Only the awaiter holds a Counted, so the count of one says nothing about the child.
    EXPECT_EQ(g_liveFrames, 1);
    outcomes->stopCoroutine(awaiter);
    EXPECT_EQ(g_liveFrames, 0) << "destroyed at its wait";
    engine->runFrames(3);
    // Stopping the awaiter leaves the child alone: it runs to its end, and its failure can still
    // be read from the handle.
    EXPECT_TRUE(child.done());
    EXPECT_FALSE(child.outcome().ok());
    EXPECT_FALSE(outcomes->seen.has_value());
    EXPECT_FALSE(outcomes->wentOn);
    EXPECT_EQ(engine->scheduler().liveCount(), 0u);
}

}  // namespace
