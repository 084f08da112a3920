// Re-registration after failed registrations: every failure is registered again, at the pace of the
// engine's ReRegisterGate and not before the registrar's Retry-After, so that the registration comes
// back once the registrar recovers, whatever it answered (the stack itself stops after some answers,
// e.g. 500). Everything here runs on the stack thread.
#include "core/SipEngine.h"

#include <algorithm>
#include <exception>
#include <utility>

void SipEngine::ReRegister(bool viaProxy)
{
    if (m_bReRegisterStopped)
        return;
    m_reRegisteredEvent = m_account.m_regEvents;
    if (m_reRegisterTimer != 0) {  // one waits already: it goes as this one would
        m_bReRegisterViaProxy = m_bReRegisterViaProxy || viaProxy;
        return;
    }
    const std::chrono::milliseconds retryAfter = std::chrono::seconds(m_account.m_regRetryAfterSec);
    const std::chrono::milliseconds wait = std::max(m_reRegisterGate.Next(), retryAfter);
    if (wait.count() == 0) {
        RegisterNow(viaProxy);
        return;
    }
    m_bReRegisterViaProxy = viaProxy;
    m_reRegisterTimer = m_endpoint.utilTimerSchedule(wait, [this] {
        m_reRegisterTimer = 0;
        const bool proxy = std::exchange(m_bReRegisterViaProxy, false);
        try {
            RegisterNow(proxy);
        } catch (const std::exception &) {
            // the stack refused the account; the next failure or the agent registers again
        }
    });
}

void SipEngine::LeaveUnregistered()
{
    if (!m_endpoint.isStackThread())
        return;  // no registration event is being seen to here
    m_reRegisteredEvent = m_account.m_regEvents;
    CancelReRegistration();
}

void SipEngine::CancelReRegistration()
{
    if (m_reRegisterTimer != 0)
        m_endpoint.utilTimerCancel(m_reRegisterTimer);
    m_reRegisterTimer = 0;
    m_bReRegisterViaProxy = false;
}

// After the desktop's callback has seen the event: a success ends the run; a failure that the
// callback neither re-registered nor left alone is registered again as before (through the proxy
// after 407). A registration removed (2xx without a registration in force) is no failure.
void SipEngine::FollowRegistration(bool active, int code)
{
    if (active) {
        CancelReRegistration();
        m_reRegisterGate.Reset();
        return;
    }
    if (code / 100 == 2 || m_reRegisteredEvent == m_account.m_regEvents)
        return;
    try {
        ReRegister(code == 407);
    } catch (const std::exception &) {
        // the stack refused the account; the next failure or the agent registers again
    }
}
