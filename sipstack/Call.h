// Call: one call of the stack, bound to its call id. The derived class overrides the event operations,
// which the stack calls on its own thread. hangup reports failure by status and never throws.
#pragma once

#include "sipstack/AudioMedia.h"
#include "sipstack/StackConfig.h"
#include "sipstack/StackError.h"
#include "sipstack/StackTypes.h"

#include <map>
#include <memory>
#include <mutex>

namespace sipstack {

class Account;

class Call {
public:
    // Binds the object to the stack's call; events of that call reach it from now on.
    Call(Account &account, CallId callId = -1);
    virtual ~Call();  // unbinds; the stack's call itself goes on
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    CallId getId() const { return m_id; }
    Account &account() const { return m_account; }

    // Throw StackError when the stack no longer knows the call or refuses the operation.
    CallInfo getInfo() const;
    void answer(const CallOpParam &prm);
    // The audio of media entry medIdx, or null when that entry is not active audio.
    AudioMedia *getMedia(unsigned medIdx) const;

    bool isActive() const;  // false for a call the stack no longer has
    int hangup(const CallOpParam &prm);  // 0 when the hang-up was started, else a StackStatus

    // Events, on the stack thread.
    virtual void onCallState(OnCallStateParam &) {}
    virtual void onCallMediaState(OnCallMediaStateParam &) {}
    virtual void onCallTransferStatus(OnCallTransferStatusParam &) {}
    virtual void onInstantMessage(OnInstantMessageParam &) {}

private:
    Account &m_account;
    CallId m_id;
    mutable std::mutex m_mediaMutex;
    mutable std::map<unsigned, std::unique_ptr<AudioMedia>> m_media;
};

}  // namespace sipstack
