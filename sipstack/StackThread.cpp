// StackThread: the stack's own thread, its tick and the operations handed to it.
#include "sipstack/StackThread.h"

#include "sipstack/StackError.h"

#include <exception>

namespace sipstack {

struct StackThread::Job {
    const std::function<void()> *task = nullptr;
    std::exception_ptr error;
    bool done = false;
};

// Locks before starting the thread and waits until the thread has stored its id, so isCurrent()
// gives the right answer from the moment the constructor returns.
StackThread::StackThread(Tick tick, std::chrono::milliseconds period) : m_tick(std::move(tick)), m_period(period)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_thread = std::thread([this] {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_id = std::this_thread::get_id();
        }
        m_wake.notify_all();
        loop();
    });
    m_wake.wait(lock, [this] { return m_id != std::thread::id(); });
}

StackThread::~StackThread() { stop(); }

void StackThread::run(const std::function<void()> &task)
{
    // On the stack thread the task runs inline, because queueing it would wait for a job that only
    // this same thread could execute.
    if (isCurrent()) {
        task();
        return;
    }
    // Job lives on this caller's stack. Its pointer stays valid in the queue because run does not
    // return before done is set under the mutex.
    Job job;
    job.task = &task;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Once stop has set m_quit, new tasks are refused with an error. Tasks queued before that
    // still run in the drain after the main loop.
    if (m_quit || !m_thread.joinable())
        throw StackError(kStatusNotStarted, "StackThread::run", "the stack thread has ended");
    m_jobs.push_back(&job);
    m_wake.notify_all();
    // notify_all wakes every waiting caller, and each one checks only its own done.
    m_wake.wait(lock, [&] { return job.done; });
    if (job.error)
        std::rethrow_exception(job.error);
}

void StackThread::stop(const std::function<void()> &last)
{
    // Called from inside a task, stop does nothing.
    if (isCurrent())
        return;  // the thread cannot join itself; its owner stops it
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            return;
        m_quit = true;
        m_last = last;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StackThread::execute(Job *job)
{
    try {
        (*job->task)();
    } catch (...) {
        job->error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job->done = true;
    }
    m_wake.notify_all();
}

void StackThread::loop()
{
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        Job *job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Wakes for a job, for quit, or when the tick is due. With a 20 ms period, a job
            // arriving at 3 ms runs at once and the tick still waits until 20 ms.
            m_wake.wait_until(lock, next, [this] { return m_quit || !m_jobs.empty(); });
            if (!m_jobs.empty()) {
                job = m_jobs.front();
                m_jobs.pop_front();
            } else if (m_quit) {
                break;
            }
        }
        if (job)
            execute(job);
        if (std::chrono::steady_clock::now() >= next) {
            if (m_tick) {
                try {
                    m_tick();
                } catch (...) {
                    // a failing tick must not end the stack thread
                }
            }
            // next counts from the end of the tick, so a 30 ms tick with a 20 ms period starts
            // every 50 ms.
            next = std::chrono::steady_clock::now() + m_period;
        }
    }
    // Jobs that arrived while quitting still run, then the last task.
    for (;;) {
        Job *job = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_jobs.empty())
                break;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        execute(job);
    }
    // last runs only after every queued job has finished.
    if (m_last) {
        try {
            m_last();
        } catch (...) {
        }
    }
}

}  // namespace sipstack
