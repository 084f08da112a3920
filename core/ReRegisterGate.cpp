// ReRegisterGate: the back-off of re-registrations after failed registrations.
#include "core/ReRegisterGate.h"

#include <algorithm>
#include <utility>

ReRegisterGate::ReRegisterGate(Clock clock, std::chrono::milliseconds firstWait)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_firstWait(firstWait)
{
}

std::chrono::milliseconds ReRegisterGate::Next()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto now = m_clock();
    if (m_count > 0 && now - m_last > kQuietReset)
        m_count = 0;
    std::chrono::milliseconds wait{0};
    if (m_count > 0) {
        const int doublings = std::min(m_count, kMaxReRegisters - 1) - 1;
        const auto due = m_last + m_firstWait * (1 << doublings);
        if (due > now)
            wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    }
    ++m_count;
    m_last = now + wait;
    return wait;
}

void ReRegisterGate::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
}
