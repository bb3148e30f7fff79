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
#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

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
    std::vector<std::weak_ptr<TaskState>> waiters;  // tasks that await this one's end
    bool queued = false;                            // in the scheduler's wake queue
    ~TaskState();
};

class Task {
  public:
    struct promise_type {
        TaskState* state = nullptr;
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {
            if (state) state->failure = std::current_exception();
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Task& operator=(Task&& o) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    // Hands the coroutine over to a scheduler.
    Handle release() {
        auto h = h_;
        h_ = nullptr;
        return h;
    }

  private:
    Handle h_;
};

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
    bool await_suspend(Task::Handle h) const;
    void await_resume() const noexcept {}

  private:
    std::weak_ptr<TaskState> s_;
};

struct WaitForSeconds {
    double seconds;
    explicit WaitForSeconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const;
    void await_resume() const noexcept {}
};

// Resumes in the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const;
    void await_resume() const noexcept {}
};

// Runs every task of the process; one per engine.
class TaskScheduler {
  public:
    TaskHandle start(Behaviour* owner, Task task);
    // Stops every task of `owner` at its current wait.
    void stopAll(Behaviour* owner);
    void stop(const TaskHandle& handle);
    // Resumes every task whose wait is over; called once per frame.
    void resumeDue(double now, std::uint64_t frame);
    std::size_t liveCount() const { return tasks_.size(); }

    double now = 0;
    std::uint64_t frame = 0;

  private:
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
