// ReRegisterGate: the back-off of re-registrations after failed registrations.
#include "core/ReRegisterGate.h"

#include <utility>

ReRegisterGate::ReRegisterGate(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

bool ReRegisterGate::Allow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto now = m_clock();
    if (m_count > 0 && now - m_last > kQuietReset)
        m_count = 0;
    if (m_count >= kMaxReRegisters)
        return false;
    if (m_count > 0 && now - m_last < kFirstWait * (1 << (m_count - 1)))
        return false;
    ++m_count;
    m_last = now;
    return true;
}

void ReRegisterGate::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
}
