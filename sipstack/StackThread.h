// StackThread: the one thread that owns the stack. It runs the stack's iterate() about every 20 ms and
// executes operations that other threads hand it; the caller waits for the result and gets the
// operation's exception, if any. An operation started on the stack thread itself runs at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sipstack {

class StackThread {
public:
    using Tick = std::function<void()>;

    // Starts the thread; tick is called every period until stop().
    explicit StackThread(Tick tick, std::chrono::milliseconds period = std::chrono::milliseconds(20));
    ~StackThread();  // stop()
    StackThread(const StackThread &) = delete;
    StackThread &operator=(const StackThread &) = delete;

    // Runs task on the stack thread and waits for it; rethrows what the task threw.
    void run(const std::function<void()> &task);

    // Runs last on the thread (its exceptions are dropped), then ends the thread and joins it.
    void stop(const std::function<void()> &last = {});

    bool isCurrent() const { return std::this_thread::get_id() == m_id; }

private:
    struct Job;
    void loop();
    void execute(Job *job);  // runs a handed-over task and wakes its caller

    Tick m_tick;
    std::chrono::milliseconds m_period;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job *> m_jobs;
    bool m_quit = false;
    std::function<void()> m_last;
    std::thread::id m_id;
    std::thread m_thread;
};

}  // namespace sipstack
