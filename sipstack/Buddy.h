// Buddy: a contact of an account, used for presence subscriptions and instant messages.
// The destructor removes it from the stack.
#pragma once

#include "sipstack/StackConfig.h"
#include "sipstack/StackError.h"
#include "sipstack/StackTypes.h"

#include <atomic>

namespace sipstack {

class Account;

class Buddy {
public:
    Buddy() = default;
    virtual ~Buddy();
    Buddy(const Buddy &) = delete;
    Buddy &operator=(const Buddy &) = delete;

    // Throw StackError on failure (no stack, account not created, an address the stack refuses, ...).
    void create(Account &account, const BuddyConfig &cfg);
    void subscribePresence(bool subscribe);
    // Sends a MESSAGE with prm.content as the body's bytes and prm.contentType as its type.
    void sendInstantMessage(const SendInstantMessageParam &prm);
    BuddyInfo getInfo() const;
    bool isValid() const { return m_id.load() >= 0; }
    BuddyId getId() const { return m_id.load(); }

    // Event, on the stack thread.
    virtual void onBuddyState() {}

protected:
    // Takes the buddy out of the stack and out of event delivery; once it returns no event runs on
    // this object. A derived class calls it first thing in its destructor, so no event reaches it
    // half destroyed; the base destructor calls it again (then it does nothing).
    void release();

private:
    friend class Endpoint;
    std::atomic<BuddyId> m_id{-1};
};

}  // namespace sipstack
