// ReRegisterGate: the back-off of re-registrations after failed registrations.
#include "core/ReRegisterGate.h"

#include <algorithm>
#include <utility>

ReRegisterGate::ReRegisterGate(Clock clock, std::chrono::milliseconds firstWait)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_firstWait(firstWait)
{
}

bool ReRegisterGate::IsRefusal(int code)
{
    // Of the client errors only a lost answer (408), an interval the stack corrects itself (423) and a
    // user temporarily away (480) may heal; a global failure (6xx) never does.
    return (code / 100 == 4 && code != 408 && code != 423 && code != 480) || code / 100 == 6;
}

bool ReRegisterGate::Admit(int code)
{
    if (!IsRefusal(code))
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_refusals <= kMaxReRegisters;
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
    m_refusals = 0;
}
