// MyAccount: the agent's one SIP account. It lists the incoming calls, hands registration changes,
// incoming calls and call states to the desktop through three callbacks, and feeds every received
// instant message to the dialer parser. Events run on the stack thread; the call operations run
// there too (they are carried over when called from another thread).
#pragma once

#include "sipstack/Account.h"

#include <QString>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class MyCall;
using sipstack::CallId;

// The desktop's callbacks. They run on the stack thread and must not wait on the user-interface
// thread (the registration callback also runs on the thread of a registration that finds no port
// for the stack: a failure with code 503). The call is valid only during the callback: keep call.getId(), never the reference.
// No lock of ours is held while they run: they may wait for another thread that reads the call
// list (GetCallIds, HasActiveCall), and they may call the engine's operations.
// What reaches them:
// - Only calls and messages that came through the registrar or the outbound proxy (sipstack's
//   SourceGate): what comes from any other address is dropped unanswered and reaches no callback
//   and no parser.
// - One call at a time: a call that arrives while any call is listed (ringing included) is refused
//   with 486 and reaches no callback.
// - A call that rings 180 s without being answered or cancelled is ended by the agent and reported
//   as one whose caller gave up: state 6 with status 487, as for a CANCEL.
// - Once the engine's destruction has waited its 1000 ms after hanging up, no callback runs any more
//   (calls the shutdown still ends are not reported).
// - Every failed registration is registered again by the engine after the callback has run (see
//   SipEngine::ReRegister), unless the callback did so itself or asked it not to, or the engine
//   has stopped re-registering (SipEngine::RegistrationRefused, already current in the callback).
//   call state: the call, its state (0 null .. 5 confirmed, 6 disconnected), its last SIP status code
using CallStateCallback = std::function<void(MyCall &call, int state, int lastStatusCode)>;
//   registration: in force or not, the status text, the SIP status code of the event
using RegStateCallback = std::function<void(bool active, const std::string &statusText, int code)>;
//   incoming call: the new call and the caller's user part
using IncomingCallCallback = std::function<void(MyCall &call, const QString &userPart)>;

class MyAccount : public sipstack::Account {
public:
    MyAccount() = default;
    ~MyAccount() override;  // forgets the list; the calls are not deleted here

    void onIncomingCall(sipstack::OnIncomingCallParam &prm) override;
    void onRegState(sipstack::OnRegStateParam &prm) override;
    void onInstantMessage(sipstack::OnInstantMessageParam &prm) override;

    // Removes the first entry equal to call; a call that is not listed changes nothing.
    void RemoveCall(MyCall *call);

    // Call operations by call id (-1: none). Each acts only on a call that is listed and active.
    bool IsActiveCall(CallId callId);
    bool HasActiveCall();  // any call listed and not disconnected (ringing counts); never waits
    void HangupAllCalls();  // every listed active call, once each
    void MuteCall(CallId callId);  // -1: the first listed call
    void UnmuteCall(CallId callId);  // -1: the first listed call
    std::vector<CallId> GetCallIds();  // the listed calls, in arrival order

    // Copies the three callbacks in on the stack thread, where the events read them (directly when the
    // stack does not run), so a registration from another thread never races an event.
    void SetCallbacks(const RegStateCallback &regState, const IncomingCallCallback &incomingCall,
                      const CallStateCallback &callState);

    // Empties the account's callbacks and those of every listed call: no desktop callback runs after
    // this (the engine's destruction, before the stack is shut down). On the stack thread.
    void DetachCallbacks();

    // Callbacks copied in by every registration; given to every new call.
    RegStateCallback m_pfnRegState;
    IncomingCallCallback m_pfnIncomingCall;
    CallStateCallback m_pfnCallState;
    // The engine's own handling of each registration event (in force or not, the SIP status code):
    // the intake before the desktop's callback (so the callback sees what the event changed in the
    // engine), the follow-up after it. Set once by the engine, emptied with the callbacks.
    std::function<void(bool active, int code)> m_pfnRegIntake;
    std::function<void(bool active, int code)> m_pfnRegFollowUp;
    // Stack thread: registration events so far, and the last one's SIP status code and Retry-After
    // (seconds, 0 none).
    unsigned m_regEvents = 0;
    int m_regCode = 0;
    int m_regRetryAfterSec = 0;

private:
    friend class MyCall;
    friend class SipEngine;
    MyCall *FindListed(CallId callId);  // under m_callsLock; -1 gives the first entry
    bool AnotherCallListed();  // a call rings or is talked on
    void SelectForMute(CallId callId, bool mute);

    // Every access to m_calls; held only while the list is read or changed, never while the stack
    // or a desktop callback runs.
    std::recursive_mutex m_callsLock;
    std::vector<MyCall *> m_calls;  // in arrival order; refers to the calls, does not own them
};

// The user part of a SIP address as the stack gives it ("\"A\" <sip:alice@host>" gives "alice").
QString SipUserPart(const char *address);
