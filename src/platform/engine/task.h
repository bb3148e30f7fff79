// Stepwise tasks: C++20 coroutines owned by a behaviour, resumed by the engine's frame loop.
//
//   Task Flow() { co_await WaitForSeconds(3); ...; co_await StartCoroutine(Phase()); }
//   StartCoroutine(Flow());   // runs at once up to its first wait
//
// Waits: a timed wait (resumes in the first frame at or after the time), one frame, or the end
// of another task. Stopping a task destroys its coroutine frame at its current wait (locals are
// destroyed as usual), and tasks that wait for it are stopped with it only if they belong to
// the same stopped set.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace kzc::engine {

class Behaviour;
class TaskScheduler;

struct TaskState {
    enum class Wait { None, Time, Frame, Task };
    std::coroutine_handle<> handle;
    Behaviour* owner = nullptr;
    Wait wait = Wait::None;
    double until = 0;                       // Wait::Time
    std::uint64_t frame = 0;                // Wait::Frame: resume in this frame or later
    std::shared_ptr<TaskState> waitingFor;  // Wait::Task
    bool running = false;
    bool done = false;
    bool cancelled = false;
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
        void unhandled_exception() noexcept { std::terminate(); }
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
    bool await_ready() const noexcept { return done(); }
    void await_suspend(Task::Handle h) const;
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
    void finish(const std::shared_ptr<TaskState>& s);
    void destroy(const std::shared_ptr<TaskState>& s);
    void sweep();
    std::vector<std::shared_ptr<TaskState>> tasks_;
};

}  // namespace kzc::engine
