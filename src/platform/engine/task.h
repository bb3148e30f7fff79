// Stepwise tasks: C++20 coroutines owned by a behaviour, resumed by the engine's frame loop.
//
//   Task Flow() { co_await WaitForSeconds(3); ...; co_await startCoroutine(Phase()); }
//   startCoroutine(Flow());   // runs at once up to its first wait
//
// The contract:
// - Waits: a timed wait (resumes in the first frame at or after the time), one frame, or the end
//   of another task. Due tasks resume in step 4 of the frame, in the order they were started.
// - Starting runs the new task at once, inside the caller, up to its first wait; that is the one
//   way resumption nests. A task that ends wakes the tasks waiting for it in the same frame, one
//   after another from a queue once its own frame is gone, so a chain of waiters never deepens
//   the stack.
// - Stopping (stopCoroutine, stopAllCoroutines, disabling or destroying the owner) ends a task at
//   once: its coroutine frame is destroyed at its current wait (locals are destroyed as usual) and
//   it never runs again. A task that is running when it is stopped (it stopped itself, or code it
//   called did) cannot be destroyed mid-statement: it ends at its next co_await, whatever that
//   co_await waits for, and the statements before that co_await still run. Tasks waiting for a
//   stopped task resume in the next step 4.
// - An exception that leaves a task body ends that task: the engine logs it as an error with the
//   owner's type name, and the task's waiters resume as they do when it ends. Nothing else stops.
// - A StatusTask ends with `co_return` of a Status, and awaiting its handle gives that Status back
//   to the awaiter, which must look at it. A StatusTask that was stopped, or that an exception
//   ended, gives a failed Status instead, so its awaiter never takes it for a success.
//
//   StatusTask Phase() { ...; if (broken) co_return fail("why"); co_return Ok{}; }
//   if (Status phase = co_await startCoroutine(Phase()); !phase) co_return;
#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace kzc::engine {

class Behaviour;
class TaskScheduler;

struct TaskState : std::enable_shared_from_this<TaskState> {
    enum class Wait { None, Time, Frame, Task };
    std::coroutine_handle<> handle;
    Behaviour* owner = nullptr;
    TaskScheduler* scheduler = nullptr;  // the one that runs it: waits read its time, not a global
    Wait wait = Wait::None;
    double until = 0;                       // Wait::Time
    std::uint64_t frame = 0;                // Wait::Frame: resume in this frame or later
    std::shared_ptr<TaskState> waitingFor;  // Wait::Task
    bool running = false;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr failure;  // what left the task body, until the scheduler has logged it
    Status outcome = Ok{};       // what a StatusTask gave back, or why it ended without a result
    std::vector<std::weak_ptr<TaskState>> waiters;  // tasks that await this one's end
    bool queued = false;                            // in the scheduler's wake queue
    ~TaskState();
};

namespace detail {

// What every task's promise shares: the state the scheduler gives it when it starts.
struct PromiseBase {
    TaskState* state = nullptr;
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept {
        if (state) state->failure = std::current_exception();
    }
};

template <class R>
struct PromiseReturn;

template <>
struct PromiseReturn<void> : PromiseBase {
    void return_void() noexcept {}
};

template <>
struct PromiseReturn<Status> : PromiseBase {
    void return_value(Status status) {
        if (state) state->outcome = std::move(status);
    }
};

}  // namespace detail

// A task body: `Task` ends with nothing to say, `StatusTask` with a Status for its awaiter.
template <class R>
class BasicTask {
  public:
    struct promise_type : detail::PromiseReturn<R> {
        BasicTask get_return_object() {
            return BasicTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    BasicTask() = default;
    explicit BasicTask(Handle h) : h_(h) {}
    BasicTask(BasicTask&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    BasicTask& operator=(BasicTask&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    BasicTask(const BasicTask&) = delete;
    BasicTask& operator=(const BasicTask&) = delete;
    ~BasicTask() {
        if (h_) h_.destroy();
    }

    // Hands the coroutine over to a scheduler.
    Handle release() {
        auto h = h_;
        h_ = nullptr;
        return h;
    }

  private:
    Handle h_;
};

using Task = BasicTask<void>;
using StatusTask = BasicTask<Status>;

// A weak view of a started task.
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::weak_ptr<TaskState> s) : s_(std::move(s)) {}
    // True once the task has ended: finished, stopped, or never started.
    bool done() const;
    std::shared_ptr<TaskState> state() const { return s_.lock(); }

    // Awaiting a handle waits for that task's end.
    bool await_ready() const noexcept { return false; }
    // Goes on at once when the task has ended, unless the awaiting task has been stopped.
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) const {
        return suspend(*h.promise().state);
    }
    void await_resume() const noexcept {}

  protected:
    bool suspend(TaskState& me) const;

  private:
    std::weak_ptr<TaskState> s_;
};

// The handle of a started StatusTask. It keeps the task's outcome for as long as it lives, and
// awaiting it gives that outcome.
class StatusTaskHandle : public TaskHandle {
  public:
    StatusTaskHandle() = default;
    explicit StatusTaskHandle(std::shared_ptr<TaskState> s) : TaskHandle(s), kept_(std::move(s)) {}

    // The Status the task gave back; a failure when it was stopped, an exception ended it, or
    // it has not ended yet.
    Status outcome() const;
    Status await_resume() const { return outcome(); }

  private:
    std::shared_ptr<TaskState> kept_;
};

struct WaitForSeconds {
    double seconds;
    explicit WaitForSeconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) const {
        suspend(*h.promise().state);
    }
    void await_resume() const noexcept {}

  private:
    void suspend(TaskState& me) const;
};

// Resumes in the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) const {
        suspend(*h.promise().state);
    }
    void await_resume() const noexcept {}

  private:
    void suspend(TaskState& me) const;
};

// Runs every task of the process; one per engine.
class TaskScheduler {
  public:
    TaskHandle start(Behaviour* owner, Task task) { return TaskHandle(adopt(owner, task.release())); }
    StatusTaskHandle start(Behaviour* owner, StatusTask task) {
        return StatusTaskHandle(adopt(owner, task.release()));
    }
    // Stops every task of `owner` at its current wait.
    void stopAll(Behaviour* owner);
    void stop(const TaskHandle& handle);
    // Resumes every task whose wait is over; called once per frame.
    void resumeDue(double now, std::uint64_t frame);
    std::size_t liveCount() const { return tasks_.size(); }

    double now = 0;
    std::uint64_t frame = 0;

  private:
    // Takes over a coroutine (none: nothing to start) and runs it up to its first wait.
    template <class P>
    std::shared_ptr<TaskState> adopt(Behaviour* owner, std::coroutine_handle<P> h) {
        if (!h) return nullptr;
        auto s = begin(owner, h);
        h.promise().state = s.get();
        resume(s);
        return s;
    }
    std::shared_ptr<TaskState> begin(Behaviour* owner, std::coroutine_handle<> h);
    void resume(const std::shared_ptr<TaskState>& s);
    void runOnce(const std::shared_ptr<TaskState>& s);
    void finish(const std::shared_ptr<TaskState>& s);
    void wakeWaitersOf(const std::shared_ptr<TaskState>& s);
    void destroy(const std::shared_ptr<TaskState>& s);
    void sweep();
    std::vector<std::shared_ptr<TaskState>> tasks_;
    std::deque<std::shared_ptr<TaskState>> wakeQueue_;
    bool waking_ = false;
};

}  // namespace kzc::engine
