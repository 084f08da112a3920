// Re-registration after failed registrations: every failure is registered again, at the pace of the
// engine's ReRegisterGate and not before the registrar's Retry-After, so that the registration comes
// back once the registrar recovers (the stack itself stops after some answers, e.g. 500). Refusals
// that waiting cannot heal are registered again only as often as the gate admits; the stack's own
// asking again after them is held meanwhile, so that the gate's pace is the one the registrar sees.
// Everything here runs on the stack thread.
#include "core/SipEngine.h"

#include <algorithm>
#include <exception>
#include <utility>

void SipEngine::ReRegister(bool viaProxy)
{
    if (m_bReRegisterStopped || m_bRegisteringHeld)
        return;
    m_reRegisteredEvent = m_account.m_regEvents;
    const std::chrono::milliseconds retryAfter = std::chrono::seconds(m_account.m_regRetryAfterSec);
    if (m_reRegisterTimer != 0) {
        // One waits already: it goes as this one would, and not before this failure's Retry-After.
        m_bReRegisterViaProxy = m_bReRegisterViaProxy || viaProxy;
        if (std::chrono::steady_clock::now() + retryAfter > m_reRegisterDue)
            ScheduleReRegistration(retryAfter);
    } else {
        const std::chrono::milliseconds wait = std::max(m_reRegisterGate.Next(), retryAfter);
        if (wait.count() == 0) {
            RegisterNow(viaProxy);
            return;
        }
        m_bReRegisterViaProxy = viaProxy;
        ScheduleReRegistration(wait);
    }
    // After a refusal the stack asks again by itself (every 20 s, whatever the pace here): it waits
    // for the re-registration instead.
    if (ReRegisterGate::IsRefusal(m_account.m_regCode) && m_account.isValid())
        m_account.holdRegistration(false);
}

void SipEngine::ScheduleReRegistration(std::chrono::milliseconds wait)
{
    if (m_reRegisterTimer != 0)
        m_endpoint.utilTimerCancel(m_reRegisterTimer);
    m_reRegisterDue = std::chrono::steady_clock::now() + wait;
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

void SipEngine::StopRegistering(bool removeBinding)
{
    m_bRegisteringHeld = true;
    CancelReRegistration();
    if (m_account.isValid())
        m_account.holdRegistration(removeBinding);
}

void SipEngine::Unregister()
{
    if (m_endpoint.libGetState() == sipstack::kLibNull)
        return;  // no stack: nothing is registered, and the agent's next registration starts it
    try {
        m_endpoint.run([this] {
            m_bRegistrationRefused = false;
            StopRegistering(true);
        });
    } catch (const sipstack::StackError &) {
        // the stack has ended meanwhile: nothing is registered any more
    }
}

// Before the desktop's callback sees the event, so that it finds RegistrationRefused as this event
// left it: a success ends the run; a refusal past what the gate admits ends registering until the
// agent registers. Nothing changes while registering waits for the agent.
void SipEngine::TakeInRegistration(bool active, int code)
{
    if (m_bRegisteringHeld || m_bReRegisterStopped)
        return;
    if (active) {
        CancelReRegistration();
        m_reRegisterGate.Reset();
        return;
    }
    if (code / 100 == 2 || m_reRegisterGate.Admit(code))
        return;
    m_bRegistrationRefused = true;
    try {
        StopRegistering(false);
    } catch (const std::exception &) {
        // the stack no longer knows the account: nothing asks again
    }
}

// After the desktop's callback has seen the event: a failure that the callback neither re-registered
// nor left alone is registered again as before (through the proxy after 407). A registration removed
// (2xx without a registration in force) is no failure.
void SipEngine::FollowRegistration(bool active, int code)
{
    if (active || code / 100 == 2 || m_reRegisteredEvent == m_account.m_regEvents)
        return;
    try {
        ReRegister(code == 407);
    } catch (const std::exception &) {
        // the stack refused the account; the next failure or the agent registers again
    }
}
