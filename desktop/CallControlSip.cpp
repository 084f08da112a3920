// The call panel's call operations over the process-wide SIP engine (kept apart so that code which
// never reaches the engine does not pull the SIP stack in).
#include "desktop/CallControl.h"

#include "core/SipEngine.h"

namespace {

class SipEngineCallControl final : public CallControl {
public:
    void Answer(sipstack::CallId call) override
    {
        if (SipEngine *engine = SipEngine::Instance())
            engine->Answer(call);
    }
    void Hangup(sipstack::CallId call) override
    {
        if (SipEngine *engine = SipEngine::Instance())
            engine->Hangup(call);
    }
    void Mute(sipstack::CallId call) override
    {
        if (SipEngine *engine = SipEngine::Instance())
            engine->m_account.MuteCall(call);
    }
    void Unmute(sipstack::CallId call) override
    {
        if (SipEngine *engine = SipEngine::Instance())
            engine->m_account.UnmuteCall(call);
    }
};

}  // namespace

CallControl &EngineCallControl()
{
    static SipEngineCallControl control;
    return control;
}
