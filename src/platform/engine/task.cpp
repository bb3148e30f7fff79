/*
 * Drives coroutine tasks from the frame loop. A task that suspends records in its TaskState what
 * it waits for, and resumeDue compares that with the frame's time and number to pick the tasks to
 * resume. Each resumption goes through runOnce, which afterwards finishes the task, destroys it if
 * it was stopped meanwhile, or leaves it suspended. A finished task queues its waiters and resume
 * drains that queue; a stopped task queues nobody, so resumeDue finds its waiters by polling.
 */
#include "platform/engine/task.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"

namespace kzc::engine {

TaskState::~TaskState() {
    // finish() and destroy() null the handle after destroying the frame, so this frees only a
    // coroutine that neither of them has ended.
    if (handle) handle.destroy();
}

bool TaskHandle::done() const {
    auto s = s_.lock();
    // Swept states expire, so an expired reference counts as ended.
    return !s || s->done || s->cancelled;
}

bool TaskHandle::suspend(TaskState& me) const {
    if (me.cancelled) return true;  // ends here: resume() destroys it once it has suspended
    if (done()) return false;
    me.wait = TaskState::Wait::Task;
    // The waiter holds the awaited state strongly, so its flags stay readable after the sweep; the
    // way back is weak, so the two never keep each other alive.
    me.waitingFor = s_.lock();
    if (me.waitingFor) me.waitingFor->waiters.push_back(me.weak_from_this());
    return true;
}

Status StatusTaskHandle::outcome() const {
    // Tested in this order because stop() also marks a finished task cancelled, and its outcome
    // must still count.
    if (!kept_) return fail("the task was never started");
    if (kept_->done) return kept_->outcome;
    if (kept_->cancelled) return fail("the task was stopped");
    return fail("the task has not ended");
}

void WaitForSeconds::suspend(TaskState& me) const {
    me.wait = TaskState::Wait::Time;
    me.until = me.scheduler->now + seconds;
}

void NextFrame::suspend(TaskState& me) const {
    me.wait = TaskState::Wait::Frame;
    me.frame = me.scheduler->frame + 1;
}

std::shared_ptr<TaskState> TaskScheduler::begin(Behaviour* owner, std::coroutine_handle<> h) {
    auto s = std::make_shared<TaskState>();
    s->handle = h;
    s->owner = owner;
    s->scheduler = this;
    tasks_.push_back(s);
    return s;
}

void TaskScheduler::resume(const std::shared_ptr<TaskState>& s) {
    runOnce(s);
    if (waking_) return;
    // The outermost resumption wakes the waiters of every task that ended meanwhile.
    waking_ = true;
    while (!wakeQueue_.empty()) {
        auto next = std::move(wakeQueue_.front());
        wakeQueue_.pop_front();
        // Cleared before the run, so the task can be queued again if it awaits another task that
        // ends during this loop.
        next->queued = false;
        runOnce(next);
    }
    waking_ = false;
}

void TaskScheduler::runOnce(const std::shared_ptr<TaskState>& s) {
    // A queued task may have been stopped since, and its handle is then null.
    if (s->done || s->cancelled) return;
    s->wait = TaskState::Wait::None;
    s->waitingFor.reset();
    s->running = true;
    s->handle.resume();
    s->running = false;
    if (s->failure) {
        std::string what = "an unknown exception";
        try {
            std::rethrow_exception(s->failure);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        s->failure = nullptr;
        s->outcome = fail("the task ended with an exception: " + what);
        Debug::logError(std::string("A task of ") + (s->owner ? s->owner->typeName() : "no behaviour") +
                        " ended with an exception: " + what);
    }
    // Tested before handle.done(): a task stopped while running counts as stopped even if it
    // reached its end.
    if (s->cancelled) {
        destroy(s);
        return;
    }
    if (s->handle.done()) finish(s);
}

void TaskScheduler::finish(const std::shared_ptr<TaskState>& s) {
    s->done = true;
    s->handle.destroy();
    s->handle = nullptr;
    wakeWaitersOf(s);
}

void TaskScheduler::wakeWaitersOf(const std::shared_ptr<TaskState>& s) {
    // Tasks waiting for this one go on in the same frame, after the current resumption.
    for (auto& w : s->waiters) {
        auto t = w.lock();
        // Entries can be stale: the waiter may have been stopped, or have moved on to another
        // wait.
        if (t && t->wait == TaskState::Wait::Task && t->waitingFor == s && !t->done && !t->cancelled &&
            !t->queued) {
            t->queued = true;
            wakeQueue_.push_back(std::move(t));
        }
    }
    s->waiters.clear();
}

void TaskScheduler::destroy(const std::shared_ptr<TaskState>& s) {
    s->cancelled = true;
    if (s->running) return;  // destroyed when it next suspends
    if (s->handle) {
        s->handle.destroy();
        s->handle = nullptr;
    }
}

void TaskScheduler::stopAll(Behaviour* owner) {
    // Iterates over a copy, since destroying a frame runs its locals' destructors, which may
    // change tasks_.
    for (auto& t : std::vector(tasks_)) {
        if (t->owner == owner && !t->done) destroy(t);
    }
    sweep();
}

void TaskScheduler::stop(const TaskHandle& handle) {
    if (auto s = handle.state()) {
        destroy(s);
        sweep();
    }
}

void TaskScheduler::sweep() {
    std::erase_if(
        tasks_, [](const std::shared_ptr<TaskState>& t) { return (t->done || t->cancelled) && !t->running; });
}

void TaskScheduler::resumeDue(double nowSeconds, std::uint64_t frameNumber) {
    now = nowSeconds;
    frame = frameNumber;
    constexpr double kEpsilon = 1e-9;
    // Resumed tasks may start or stop others, so this walks a copy; tasks started meanwhile are
    // first checked next frame.
    for (auto& t : std::vector(tasks_)) {
        if (t->done || t->cancelled || t->running) continue;
        bool due = false;
        switch (t->wait) {
            case TaskState::Wait::Time:
                // The margin absorbs rounding: 0.1 + 0.2 gives slightly more than 0.3, yet a frame
                // at 0.3 is due.
                due = now + kEpsilon >= t->until;
                break;
            case TaskState::Wait::Frame:
                due = frame >= t->frame;
                break;
            case TaskState::Wait::Task:
                due = !t->waitingFor || t->waitingFor->done || t->waitingFor->cancelled;
                break;
            case TaskState::Wait::None:
                due = false;
                break;
        }
        if (due) resume(t);
    }
    sweep();
}

}  // namespace kzc::engine
