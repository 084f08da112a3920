// SipEngine: call control by call id. Every operation runs on the stack thread, where calls are also
// deleted, and acts only on a call that is listed in the account.
#include "core/SipEngine.h"

using namespace sipstack;

bool SipEngine::Answer(CallId callId)
{
    if (callId < 0 || m_endpoint.libGetState() == kLibNull)
        return false;
    return m_endpoint.run([&] {
        MyCall *call = m_account.FindListed(callId);
        if (!call)
            return false;
        CallOpParam prm(false);
        prm.statusCode = 200;
        call->answer(prm);  // may deliver the call's states, its end included, before it returns
        return true;
    });
}

void SipEngine::Hangup(CallId callId)
{
    if (callId < 0) {
        m_account.HangupAllCalls();
        return;
    }
    if (m_endpoint.libGetState() == kLibNull)
        return;
    m_endpoint.run([&] {
        // On the stack thread no other thread deletes the call; the list's lock is not held while the
        // hang-up delivers the call's end to the desktop.
        MyCall *call = m_account.FindListed(callId);
        if (!call || !call->isActive())
            return;
        call->hangup(CallOpParam(true));  // the call may be deleted before this returns
    });
}

bool SipEngine::HasActiveCall() { return m_account.HasActiveCall(); }
