// MyCall: one incoming call. Created by the account when the call arrives, listed there, and deleted
// by itself on the stack thread once its disconnection has been handed to the desktop.
#pragma once

#include "core/MyAccount.h"
#include "sipstack/Call.h"

#include <atomic>

class MyCall : public sipstack::Call {
public:
    MyCall(MyAccount &account, CallId callId, CallStateCallback callState);
    ~MyCall() override;

    void onCallState(sipstack::OnCallStateParam &prm) override;
    void onCallMediaState(sipstack::OnCallMediaStateParam &prm) override;
    void onCallTransferStatus(sipstack::OnCallTransferStatusParam &prm) override;
    void onInstantMessage(sipstack::OnInstantMessageParam &prm) override;

    // The key of this call in the call text map.
    static const void *TextKey(CallId callId);

    // Muting is remembered so that a change of the call's media does not make it heard again.
    void SetMuted(bool muted) { m_bMuted.store(muted); }
    bool IsMuted() const { return m_bMuted.load(); }
    bool Disconnected() const { return m_lastState.load() == sipstack::InvState::Disconnected; }

    MyAccount *m_pAccount;
    CallStateCallback m_pfnCallState;

private:
    void ConnectAllAudio();
    std::atomic<sipstack::InvState> m_lastState{sipstack::InvState::Null};  // the last state reported by the stack
    std::atomic<bool> m_bMuted{false};
};

// The first active audio media of the call, or null. Throws what the stack throws.
sipstack::AudioMedia *FirstActiveAudio(sipstack::Call &call);
// Connect or disconnect the sound device and the call's first active audio; false when it has none.
bool ConnectMicrophone(sipstack::Call &call);
bool DisconnectMicrophone(sipstack::Call &call);
bool ConnectSpeaker(sipstack::Call &call);
bool DisconnectSpeaker(sipstack::Call &call);
