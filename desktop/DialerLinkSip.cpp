// Points the desktop's dialer sender at the SIP engine (kept apart so that code which never sends
// through the engine does not pull the SIP stack in).
#include "desktop/DialerLink.h"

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

void UseSipEngineForDialer()
{
    SetDialerSender([](const QString &target, const QString &body) {
        SipEngine *engine = SipEngine::Instance();
        return engine && Registered(*engine) && engine->SendInstantMessage(target, body);
    });
}
