// LookupThread: the lookups of the accounts' registrars and proxies, on a thread of their own, so that
// a DNS server that is slow or away never holds up the stack thread. The stack thread hands over an
// account's targets and takes what was found at a later iterate.
#pragma once

#include "sipstack/SourceGate.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sipstack {

class LookupThread {
public:
    struct Done {
        int owner = -1;
        uint64_t serial = 0;  // the request's
        std::map<std::string, SipLookup> found;  // by target key
    };

    LookupThread() = default;
    ~LookupThread();  // Stop()
    LookupThread(const LookupThread &) = delete;
    LookupThread &operator=(const LookupThread &) = delete;

    // Looks the targets up for the owner, asking these DNS servers (empty: the system's). The owner's
    // earlier request is dropped, or cut short when under way. Returns the request's serial (0 once
    // stopped: nothing is looked up).
    uint64_t Request(int owner, std::vector<SipTarget> targets, std::vector<std::string> dnsServers);
    // The owner's request is dropped, or cut short when under way.
    void Cancel(int owner);
    // The requests looked up to the end since the last call.
    std::vector<Done> Take();
    // Cuts the lookup under way short, drops the rest and ends the thread.
    void Stop();

private:
    struct Job {
        int owner = -1;
        uint64_t serial = 0;
        std::vector<SipTarget> targets;
        std::vector<std::string> dnsServers;
    };
    void Run();
    bool Current(const Job &job) const;  // with the mutex held

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Done> m_done;
    std::map<int, uint64_t> m_latest;  // each owner's request in force
    uint64_t m_serial = 0;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace sipstack
