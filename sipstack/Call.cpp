// Call: a call object bound to the stack's call id; operations run on the stack thread.
#include "sipstack/Call.h"

#include "sipstack/Endpoint.h"

namespace sipstack {

Call::Call(Account &account, CallId callId) : m_account(account), m_id(callId)
{
    if (m_id >= 0)
        Endpoint::instance().registerCall(m_id, this);
}

Call::~Call()
{
    if (m_id < 0)
        return;
    try {
        Endpoint::instance().unregisterCall(m_id, this);
    } catch (...) {
    }
}

CallInfo Call::getInfo() const
{
    Endpoint &ep = Endpoint::instance();
    return ep.run([&] { return ep.backend().callInfo(m_id); });
}

void Call::answer(const CallOpParam &prm)
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] { ep.backend().answerCall(m_id, prm); });
}

AudioMedia *Call::getMedia(unsigned medIdx) const
{
    CallInfo info = getInfo();
    bool audio = false;
    for (const CallMediaInfo &m : info.media)
        if (m.index == medIdx && m.type == kMediaTypeAudio && m.status == kMediaActive)
            audio = true;
    if (!audio)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mediaMutex);
    auto &slot = m_media[medIdx];
    if (!slot)
        slot = std::make_unique<AudioMedia>(AudioPortRef{AudioPortRef::CallAudio, m_id, medIdx});
    return slot.get();
}

bool Call::isActive() const
{
    try {
        Endpoint &ep = Endpoint::instance();
        return ep.run([&] { return ep.backend().callIsActive(m_id); });
    } catch (...) {
        return false;
    }
}

int Call::hangup(const CallOpParam &prm)
{
    try {
        Endpoint &ep = Endpoint::instance();
        // The disconnection may be delivered, and this object deleted, before hangupCall returns:
        // nothing of it is used afterwards.
        CallId id = m_id;
        return ep.run([&ep, id, &prm] { return ep.backend().hangupCall(id, prm); });
    } catch (const StackError &e) {
        return e.status;
    } catch (...) {
        return kStatusFailed;
    }
}

}  // namespace sipstack
