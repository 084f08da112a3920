// Points the desktop's dialer sender at the SIP engine (kept apart so that code which never sends
// through the engine does not pull the SIP stack in).
#include "desktop/DialerLink.h"

#include "core/SipEngine.h"

void UseSipEngineForDialer()
{
    SetDialerSender([](const QString &target, const QString &body) {
        if (SipEngine *engine = SipEngine::Instance())
            engine->SendInstantMessage(target, body);
    });
}
