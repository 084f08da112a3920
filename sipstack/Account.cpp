// Account: creation, change and removal of a SIP account in the stack, on the stack thread.
#include "sipstack/Account.h"

#include "sipstack/Endpoint.h"

namespace sipstack {

// Exchanging the id to -1 makes removal happen at most once and makes isValid false from here on.
// The object is unregistered before removeAccount, so events stop being routed to it. Any
// exception, including the one Endpoint::instance throws when no endpoint exists, is swallowed.
Account::~Account()
{
    AccountId id = m_id.exchange(-1);
    if (id < 0)
        return;
    try {
        Endpoint &ep = Endpoint::instance();
        ep.unregisterAccount(id, this);
        ep.run([&] { ep.backend().removeAccount(id); });
    } catch (...) {
        // the stack is gone already
    }
}

void Account::create(const AccountConfig &cfg, bool makeDefault)
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] {
        // The check and the add run together on the stack thread. A second create on a live
        // account throws StackError and adds nothing.
        if (m_id.load() >= 0)
            throw StackError(kStatusInvalidState, "Account::create", "the account exists already");
        AccountId id = ep.backend().addAccount(cfg, makeDefault);
        // Registered before the stack is let run again, so no event of the account is lost.
        ep.registerAccount(id, this);
        m_id.store(id);
    });
}

void Account::modify(const AccountConfig &cfg)
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] {
        // A StackError thrown inside run reaches the caller.
        if (m_id.load() < 0)
            throw StackError(kStatusInvalidState, "Account::modify", "the account is not created");
        ep.backend().modifyAccount(m_id.load(), cfg);
    });
}

void Account::holdRegistration(bool removeBinding)
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] {
        if (m_id.load() < 0)
            throw StackError(kStatusInvalidState, "Account::holdRegistration", "the account is not created");
        ep.backend().holdRegistration(m_id.load(), removeBinding);
    });
}

AccountInfo Account::getInfo() const
{
    Endpoint &ep = Endpoint::instance();
    // getInfo returns the value produced on the stack thread. A not-created account throws
    // StackError.
    return ep.run([&] {
        if (m_id.load() < 0)
            throw StackError(kStatusInvalidState, "Account::getInfo", "the account is not created");
        return ep.backend().accountInfo(m_id.load());
    });
}

void Account::setOnlineStatus(const PresenceStatus &status)
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] {
        if (m_id.load() < 0)
            throw StackError(kStatusInvalidState, "Account::setOnlineStatus", "the account is not created");
        ep.backend().setOnlineStatus(m_id.load(), status);
    });
}

}  // namespace sipstack
