#include "platform/engine/task.h"

#include <algorithm>

#include "platform/engine/engine.h"

namespace kzc::engine {

TaskState::~TaskState() {
    if (handle) handle.destroy();
}

Task& Task::operator=(Task&& o) noexcept {
    if (this != &o) {
        if (h_) h_.destroy();
        h_ = o.h_;
        o.h_ = nullptr;
    }
    return *this;
}

Task::~Task() {
    if (h_) h_.destroy();
}

bool TaskHandle::done() const {
    auto s = s_.lock();
    return !s || s->done || s->cancelled;
}

void TaskHandle::await_suspend(Task::Handle h) const {
    TaskState* me = h.promise().state;
    me->wait = TaskState::Wait::Task;
    me->waitingFor = s_.lock();
}

void WaitForSeconds::await_suspend(Task::Handle h) const {
    TaskState* me = h.promise().state;
    me->wait = TaskState::Wait::Time;
    me->until = Engine::current().scheduler().now + seconds;
}

void NextFrame::await_suspend(Task::Handle h) const {
    TaskState* me = h.promise().state;
    me->wait = TaskState::Wait::Frame;
    me->frame = Engine::current().scheduler().frame + 1;
}

TaskHandle TaskScheduler::start(Behaviour* owner, Task task) {
    auto h = task.release();
    if (!h) return {};
    auto s = std::make_shared<TaskState>();
    s->handle = h;
    s->owner = owner;
    h.promise().state = s.get();
    tasks_.push_back(s);
    resume(s);
    return TaskHandle(s);
}

void TaskScheduler::resume(const std::shared_ptr<TaskState>& s) {
    if (s->done || s->cancelled) return;
    s->wait = TaskState::Wait::None;
    s->waitingFor.reset();
    s->running = true;
    s->handle.resume();
    s->running = false;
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
    // Tasks waiting for this one go on at once, in the same frame.
    std::vector<std::shared_ptr<TaskState>> waiters;
    for (auto& t : tasks_) {
        if (t->wait == TaskState::Wait::Task && t->waitingFor == s) waiters.push_back(t);
    }
    for (auto& w : waiters) resume(w);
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
    for (auto& t : std::vector(tasks_)) {
        if (t->done || t->cancelled || t->running) continue;
        bool due = false;
        switch (t->wait) {
            case TaskState::Wait::Time:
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
