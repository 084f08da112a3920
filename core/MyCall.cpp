// MyCall: the call's state changes handed to the desktop, its audio connected to the sound device,
// messages inside the call, and its deletion once it is disconnected.
#include "core/MyCall.h"

#include "core/CallTextMap.h"
#include "core/TextConversion.h"
#include "sipstack/Endpoint.h"

#include <cstdint>

using namespace sipstack;

// The call keeps its own copy of the call-state callback, so the account's DetachCallbacks has to
// empty m_pfnCallState on each listed call as well as its own.
MyCall::MyCall(MyAccount &account, CallId callId, CallStateCallback callState)
    : Call(account, callId), m_pAccount(&account), m_pfnCallState(std::move(callState))
{
}

MyCall::~MyCall() = default;

// Adding 1 keeps every call id off the null key: id 0 maps to key 1, and id 7 maps to key 8.
const void *MyCall::TextKey(CallId callId)
{
    // Call ids are never reused within a run, unlike the addresses of call objects.
    return reinterpret_cast<const void *>(static_cast<uintptr_t>(callId) + 1);
}

void MyCall::onCallState(OnCallStateParam &prm)
{
    InvState state = prm.state;
    int code = 0;
    std::string reason;
    // getInfo gives the newest state, status code and reason; the event's state is used only when
    // the stack throws.
    try {
        CallInfo info = getInfo();
        state = info.state;
        code = info.lastStatusCode;
        reason = info.lastReason;
    } catch (const StackError &) {
        // the stack has let the call go; the event's own state still counts
    }
    // The state is stored before the callback, so Disconnected() already reflects it while the
    // desktop runs.
    m_lastState.store(state);
    if (m_pfnCallState) {
        try {
            QString text = StackTextToWide(reason.c_str());
            // The reason is stored only when it fits with its terminating unit: a text of
            // kStackTextUnits - 1 units is stored, a longer one skips SetText.
            if (text.size() + 1 <= static_cast<qsizetype>(kStackTextUnits))
                CallTextMap::Instance()->SetText(TextKey(getId()), text);
            m_pfnCallState(*this, static_cast<int>(state), code);
        } catch (...) {
            // nothing may leave an event
        }
    }
    // The call leaves the account's list before it is deleted, so m_calls never points to freed
    // memory; nothing may touch this object after delete.
    if (state == InvState::Disconnected) {
        m_pAccount->RemoveCall(this);
        delete this;
    }
}

void MyCall::ConnectAllAudio()
{
    CallInfo info = getInfo();
    AudDevManager &dev = Endpoint::instance().audDevManager();
    // Every active audio stream is wired, not only the first one.
    for (const CallMediaInfo &m : info.media) {
        if (m.type != kMediaTypeAudio || m.status != kMediaActive)
            continue;
        AudioMedia *audio = getMedia(m.index);
        if (!audio)
            continue;
        if (IsMuted()) {
            // A muted call stays muted when its media change.
            dev.getCaptureDevMedia().stopTransmit(*audio);
            audio->stopTransmit(dev.getPlaybackDevMedia());
        } else {
            audio->startTransmit(dev.getPlaybackDevMedia());
            dev.getCaptureDevMedia().startTransmit(*audio);
        }
    }
}

// Each media change rewires the sound device by IsMuted(); a StackError ends there, because
// nothing may leave an event.
void MyCall::onCallMediaState(OnCallMediaStateParam &)
{
    try {
        ConnectAllAudio();
    } catch (const StackError &) {
    }
}

void MyCall::onCallTransferStatus(OnCallTransferStatusParam &)
{
    try {
        ConnectAllAudio();
    } catch (const StackError &) {
    }
}

void MyCall::onInstantMessage(OnInstantMessageParam &prm) { m_pAccount->onInstantMessage(prm); }

// A stream whose getMedia gives null is skipped, and the search goes on to the next active audio.
AudioMedia *FirstActiveAudio(Call &call)
{
    CallInfo info = call.getInfo();
    for (const CallMediaInfo &m : info.media) {
        if (m.type != kMediaTypeAudio || m.status != kMediaActive)
            continue;
        if (AudioMedia *audio = call.getMedia(m.index))
            return audio;
    }
    return nullptr;
}

// These helpers leave m_bMuted unchanged, so the next media change rewires all audio by IsMuted()
// again.
bool ConnectMicrophone(Call &call)
{
    AudioMedia *audio = FirstActiveAudio(call);
    if (!audio)
        return false;
    Endpoint::instance().audDevManager().getCaptureDevMedia().startTransmit(*audio);
    return true;
}

bool DisconnectMicrophone(Call &call)
{
    AudioMedia *audio = FirstActiveAudio(call);
    if (!audio)
        return false;
    Endpoint::instance().audDevManager().getCaptureDevMedia().stopTransmit(*audio);
    return true;
}

bool ConnectSpeaker(Call &call)
{
    AudioMedia *audio = FirstActiveAudio(call);
    if (!audio)
        return false;
    audio->startTransmit(Endpoint::instance().audDevManager().getPlaybackDevMedia());
    return true;
}

bool DisconnectSpeaker(Call &call)
{
    AudioMedia *audio = FirstActiveAudio(call);
    if (!audio)
        return false;
    audio->stopTransmit(Endpoint::instance().audDevManager().getPlaybackDevMedia());
    return true;
}
