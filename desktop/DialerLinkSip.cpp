// Points the desktop's dialer sender at the SIP engine (kept apart so that code which never sends
// through the engine does not pull the SIP stack in).
#include "desktop/DialerLink.h"

#include "core/DialerProtocol.h"
#include "core/SipEngine.h"
#include "sipstack/StackError.h"

namespace {

// The account's registration is in force, or the last registration answer was a success (a
// refresh in progress keeps the registration in force).
bool Registered(SipEngine &engine)
{
    if (!engine.m_bStarted.load() || !engine.m_account.isValid())
        return false;
    try {
        const sipstack::AccountInfo info = engine.m_account.getInfo();
        return info.regIsActive || info.regStatus / 100 == 2;
    } catch (const sipstack::StackError &) {
        return false;
    }
}

}  // namespace

// Texts wait for a registration in force, so that a report the dialer cannot get is kept rather
// than lost. The offline state is the exception: it says just that, and goes as far as it can (the
// stack sends it all the same, and a registrar that still relays the agent's requests takes it to
// the dialer); nothing is lost when it does not arrive.
void UseSipEngineForDialer()
{
    SetDialerSender([](const QString &target, const QString &body) {
        SipEngine *engine = SipEngine::Instance();
        if (!engine)
            return false;
        const bool offline = body == QString::fromUtf16(kAgentStatusOffline);
        return (offline || Registered(*engine)) && engine->SendInstantMessage(target, body);
    });
}
