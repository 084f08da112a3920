// Account: a SIP account of the stack. The derived class overrides the event operations, which the
// stack calls on its own thread; each must catch what it raises.
#pragma once

#include "sipstack/StackConfig.h"
#include "sipstack/StackError.h"
#include "sipstack/StackTypes.h"

#include <atomic>

namespace sipstack {

class Account {
public:
    Account() = default;
    virtual ~Account();  // removes the account from the stack when it was created there
    Account(const Account &) = delete;
    Account &operator=(const Account &) = delete;

    // Throw StackError on failure (no stack, an address the stack refuses, created twice, ...).
    void create(const AccountConfig &cfg, bool makeDefault = false);
    void modify(const AccountConfig &cfg);
    // Stops registering until the next modify (StackBackend::holdRegistration); throws as modify.
    void holdRegistration(bool removeBinding);
    bool isValid() const { return m_id.load() >= 0; }
    AccountId getId() const { return m_id.load(); }
    AccountInfo getInfo() const;
    void setOnlineStatus(const PresenceStatus &status);

    // Events, on the stack thread.
    virtual void onIncomingCall(OnIncomingCallParam &) {}
    virtual void onRegState(OnRegStateParam &) {}
    virtual void onInstantMessage(OnInstantMessageParam &) {}

private:
    friend class Endpoint;
    std::atomic<AccountId> m_id{-1};
};

}  // namespace sipstack
