// LookupThread: the accounts' lookups, one request at a time, off the stack thread.
#include "sipstack/LookupThread.h"

#include <algorithm>
#include <utility>

namespace sipstack {

// Stop joins the worker, so destruction waits until a lookup under way sees the stop flag through
// its cut check and ends.
LookupThread::~LookupThread() { Stop(); }

uint64_t LookupThread::Request(int owner, std::vector<SipTarget> targets, std::vector<std::string> dnsServers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop)
        return 0;
    // The worker starts on the first request. After Stop, m_stop stays true, so the early return
    // above means no thread is ever started again.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    // A queued earlier job of this owner is dropped here. One the worker already took is cut
    // instead, because m_latest now holds the new serial and Current fails for it.
    std::erase_if(m_jobs, [&](const Job &j) { return j.owner == owner; });
    const uint64_t serial = ++m_serial;
    m_latest[owner] = serial;
    m_jobs.push_back(Job{owner, serial, std::move(targets), std::move(dnsServers)});
    m_wake.notify_all();
    return serial;
}

void LookupThread::Cancel(int owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With the owner gone from m_latest, a job under way stops at its next cut check and its
    // result is never queued. Clearing m_done also keeps Take from returning a result finished
    // just before.
    m_latest.erase(owner);
    std::erase_if(m_jobs, [&](const Job &j) { return j.owner == owner; });
    std::erase_if(m_done, [&](const Done &d) { return d.owner == owner; });
}

std::vector<LookupThread::Done> LookupThread::Take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Hands over every result gathered and leaves m_done empty for the next round.
    return std::exchange(m_done, {});
}

void LookupThread::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
        m_done.clear();
    }
    // Notified outside the lock. The join must also happen without the mutex, because Run needs it
    // to see m_stop and to run its cut checks.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool LookupThread::Current(const Job &job) const
{
    const auto it = m_latest.find(job.owner);
    // Example: owner 3 requests serial 5, then serial 7; m_latest[3] becomes 7, so job 5 fails
    // here and is cut.
    return !m_stop && it != m_latest.end() && it->second == job.serial;
}

void LookupThread::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The lock is released for the lookup itself, so Request, Cancel and Take are not held up
        // by slow DNS.
        lock.unlock();
        // A lookup that no longer serves its request ends at once (within the lookup's 100 ms).
        const auto cut = [&] {
            // cut takes the mutex itself, since Current requires it held and the lookup runs
            // without it.
            std::lock_guard<std::mutex> l(m_mutex);
            return !Current(job);
        };
        Done done{job.owner, job.serial, {}};
        for (const SipTarget &target : job.targets) {
            if (cut())
                break;
            done.found[target.Key()] = LookupSipTarget(target, job.dnsServers, cut);
        }
        lock.lock();
        // Checked again under the lock: a request replaced or cancelled after its last target must
        // not deliver a stale result.
        if (Current(job))
            m_done.push_back(std::move(done));
    }
}

}  // namespace sipstack
