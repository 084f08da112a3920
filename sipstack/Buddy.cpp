// Buddy: a contact in the stack for presence and instant messages; operations run on the stack thread.
#include "sipstack/Buddy.h"

#include "sipstack/Account.h"
#include "sipstack/Endpoint.h"

namespace sipstack {

Buddy::~Buddy() { release(); }

void Buddy::release()
{
    BuddyId id = m_id.exchange(-1);
    if (id < 0)
        return;
    Endpoint *ep = nullptr;
    try {
        ep = &Endpoint::instance();
    } catch (...) {
        return;  // no endpoint: no event can reach the buddy
    }
    try {
        // Events reach buddies on the stack thread: unregistered there, the buddy is never in the
        // middle of its presence event when this returns.
        ep->run([&] {
            ep->unregisterBuddy(id, this);
            ep->backend().removeBuddy(id);
        });
    } catch (...) {
        ep->unregisterBuddy(id, this);  // the stack has ended: nothing delivers events any more
    }
}

void Buddy::create(Account &account, const BuddyConfig &cfg)
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] {
        if (m_id.load() >= 0)
            throw StackError(kStatusInvalidState, "Buddy::create", "the buddy exists already");
        if (!account.isValid())
            throw StackError(kStatusInvalidState, "Buddy::create", "the account is not created");
        BuddyId id = ep.backend().addBuddy(account.getId(), cfg);
        ep.registerBuddy(id, this);
        m_id.store(id);
    });
}

void Buddy::subscribePresence(bool subscribe)
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] {
        if (m_id.load() < 0)
            throw StackError(kStatusInvalidState, "Buddy::subscribePresence", "the buddy is not created");
        ep.backend().subscribeBuddy(m_id.load(), subscribe);
    });
}

void Buddy::sendInstantMessage(const SendInstantMessageParam &prm)
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] {
        if (m_id.load() < 0)
            throw StackError(kStatusInvalidState, "Buddy::sendInstantMessage", "the buddy is not created");
        ep.backend().sendBuddyMessage(m_id.load(), prm);
    });
}

BuddyInfo Buddy::getInfo() const
{
    Endpoint &ep = Endpoint::instance();
    return ep.run([&] {
        if (m_id.load() < 0)
            throw StackError(kStatusInvalidState, "Buddy::getInfo", "the buddy is not created");
        return ep.backend().buddyInfo(m_id.load());
    });
}

}  // namespace sipstack
