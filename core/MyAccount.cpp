// MyAccount: incoming calls, registration changes, received messages, and the call list's operations.
#include "core/MyAccount.h"

#include "core/DialerMessageRouter.h"
#include "core/DialerProtocol.h"
#include "core/MyCall.h"
#include "core/TextConversion.h"
#include "sipstack/Endpoint.h"

#include <algorithm>

using namespace sipstack;

MyAccount::~MyAccount()
{
    std::lock_guard<std::recursive_mutex> lock(m_callsLock);
    m_calls.clear();
}

MyCall *MyAccount::FindListed(CallId callId)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsLock);
    if (callId < 0)
        return m_calls.empty() ? nullptr : m_calls.front();
    for (MyCall *c : m_calls)
        if (c && c->getId() == callId)
            return c;
    return nullptr;
}

bool MyAccount::AnotherCallListed()
{
    std::lock_guard<std::recursive_mutex> lock(m_callsLock);
    return std::any_of(m_calls.begin(), m_calls.end(), [](MyCall *c) { return c != nullptr; });
}

void MyAccount::onIncomingCall(OnIncomingCallParam &prm)
{
    try {
        if (AnotherCallListed()) {
            // A call rings or is talked on: the new one is refused with 486 and never reaches the
            // desktop, so calls cannot pile up (ringing ones included).
            // Without a callback the call object only waits for its disconnection and deletes itself.
            MyCall *busy = new MyCall(*this, prm.callId, CallStateCallback());
            CallOpParam op(true);
            op.statusCode = 486;
            busy->hangup(op);  // may delete busy before it returns
            return;
        }
        MyCall *call = new MyCall(*this, prm.callId, m_pfnCallState);
        CallInfo info = call->getInfo();
        {
            std::lock_guard<std::recursive_mutex> lock(m_callsLock);
            m_calls.push_back(call);
        }
        if (m_pfnIncomingCall)
            m_pfnIncomingCall(*call, SipUserPart(info.remoteUri.c_str()));
        // The call may have been answered, ended and deleted inside the callback: not used here.
    } catch (const StackError &) {
        // the stack no longer knows the call; its disconnection removes it
    }
}

void MyAccount::onRegState(OnRegStateParam &prm)
{
    ++m_regEvents;
    m_regCode = prm.code;
    m_regRetryAfterSec = prm.retryAfterSec;
    bool active = false;
    try {
        AccountInfo info = getInfo();
        active = info.regIsActive;
        if (m_pfnRegIntake)
            m_pfnRegIntake(active, prm.code);
        if (info.regIsActive) {
            if (m_pfnRegState)
                m_pfnRegState(true, info.regStatusText, prm.code);
            PresenceStatus online;
            online.status = kBuddyStatusOnline;
            online.statusText = "online";
            setOnlineStatus(online);
        } else if (m_pfnRegState) {
            m_pfnRegState(false, info.regStatusText, prm.code);
        }
    } catch (const StackError &) {
    }
    if (m_pfnRegFollowUp)
        m_pfnRegFollowUp(active, prm.code);
}

void MyAccount::onInstantMessage(OnInstantMessageParam &prm)
{
    try {
        QString sender = SipUserPart(prm.fromUri.c_str());
        QString text = DecodeReceivedText(prm.msgBody.data(), prm.msgBody.size());
        ParseDialerMessage(text, DialerMessageRouter::Instance(), sender);
    } catch (...) {
        // a message that cannot be handled is dropped; the stack thread goes on
    }
}

void MyAccount::SetCallbacks(const RegStateCallback &regState, const IncomingCallCallback &incomingCall,
                             const CallStateCallback &callState)
{
    auto copy = [&] {
        m_pfnRegState = regState;
        m_pfnIncomingCall = incomingCall;
        m_pfnCallState = callState;
    };
    Endpoint &ep = Endpoint::instance();
    if (ep.libGetState() == kLibNull) {
        copy();
        return;
    }
    try {
        ep.run(copy);
    } catch (const StackError &) {
        copy();  // the stack ended meanwhile: no event can read them any more
    }
}

void MyAccount::DetachCallbacks()
{
    m_pfnRegState = nullptr;
    m_pfnRegIntake = nullptr;
    m_pfnRegFollowUp = nullptr;
    m_pfnIncomingCall = nullptr;
    m_pfnCallState = nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_callsLock);
    for (MyCall *c : m_calls)
        if (c)
            c->m_pfnCallState = nullptr;
}

void MyAccount::RemoveCall(MyCall *call)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsLock);
    auto it = std::find(m_calls.begin(), m_calls.end(), call);
    if (it != m_calls.end())
        m_calls.erase(it);
}

std::vector<CallId> MyAccount::GetCallIds()
{
    std::lock_guard<std::recursive_mutex> lock(m_callsLock);
    std::vector<CallId> ids;
    for (MyCall *c : m_calls)
        if (c)
            ids.push_back(c->getId());
    return ids;
}

// The operations below run on the stack thread, where calls are also deleted, so a call found in the
// list stays alive until the operation itself hangs it up. The list's lock is held only while the
// list is read: a hang-up delivers the call's end, and with it the desktop's callback, at once, and
// no lock of ours may be held while the desktop runs.

bool MyAccount::IsActiveCall(CallId callId)
{
    if (callId < 0 || Endpoint::instance().libGetState() == kLibNull)
        return false;
    return Endpoint::instance().run([&] {
        MyCall *c = FindListed(callId);
        return c && c->isActive();
    });
}

bool MyAccount::HasActiveCall()
{
    // A call is active from its arrival until its disconnection, ringing included; it is listed
    // exactly that long. Answered from the list alone, so it never waits for the stack thread.
    std::lock_guard<std::recursive_mutex> lock(m_callsLock);
    return std::any_of(m_calls.begin(), m_calls.end(), [](MyCall *c) { return c && !c->Disconnected(); });
}

void MyAccount::HangupAllCalls()
{
    Endpoint &ep = Endpoint::instance();
    if (!ep.libIsThreadRegistered())
        ep.libRegisterThread("");
    if (ep.libGetState() == kLibNull)
        return;
    ep.run([&] {
        // The calls listed and active now, each hung up once; a hang-up may remove and delete its call
        // (and others) from the list, so each is looked up again by id.
        std::vector<CallId> ids;
        for (CallId id : GetCallIds()) {
            MyCall *c = FindListed(id);
            if (c && c->isActive())
                ids.push_back(id);
        }
        for (CallId id : ids) {
            MyCall *c = FindListed(id);
            if (c && c->isActive())
                c->hangup(CallOpParam(true));
        }
    });
}

void MyAccount::SelectForMute(CallId callId, bool mute)
{
    Endpoint &ep = Endpoint::instance();
    if (ep.libGetState() == kLibNull)
        return;
    ep.run([&] {
        MyCall *c = FindListed(callId);
        if (!c || !c->isActive())
            return;
        c->SetMuted(mute);
        if (mute) {
            DisconnectMicrophone(*c);
            DisconnectSpeaker(*c);
        } else {
            ConnectMicrophone(*c);
            ConnectSpeaker(*c);
        }
    });
}

void MyAccount::MuteCall(CallId callId) { SelectForMute(callId, true); }
void MyAccount::UnmuteCall(CallId callId) { SelectForMute(callId, false); }

QString SipUserPart(const char *address)
{
    QString text = StackTextToWide(address);
    if (text.isEmpty())
        return text;
    // Skip a display name: the address proper starts after "<".
    qsizetype start = text.indexOf(QLatin1Char('<'));
    start = start < 0 ? 0 : start + 1;
    qsizetype at = text.indexOf(QLatin1Char('@'), start);
    if (at < 0 || at == 0)
        return text;
    // The user part runs from after the scheme ("sip:", "sips:", "tel:") to the "@", without a password.
    qsizetype colon = text.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > at)
        return text.mid(start, at - start);
    QString user = text.mid(colon + 1, at - colon - 1);
    qsizetype pw = user.indexOf(QLatin1Char(':'));
    return pw < 0 ? user : user.left(pw);
}
