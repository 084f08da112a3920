// FakeStack: the scripted and recording stack of the facade's and the engine's tests.
#include "FakeStack.h"

#include "sipstack/Endpoint.h"
#include "sipstack/StackError.h"

using namespace sipstack;

// Counts each stack made under the shared mutex; with the destructor's count, tests see that a
// failed start leaves no stack behind, e.g. a refused start, a failed init and a good start give
// created 3 and destroyed 2.
FakeStack::FakeStack(Shared &shared) : m_shared(shared)
{
    std::lock_guard<std::mutex> lock(m_shared.mutex);
    ++m_shared.created;
}

FakeStack::~FakeStack()
{
    std::lock_guard<std::mutex> lock(m_shared.mutex);
    ++m_shared.destroyed;
}

// Queues a step that runs on the stack's thread at the next iterate; it can be called from any
// thread because it only takes the shared mutex.
void FakeStack::Post(Shared &shared, std::function<void(FakeStack &)> step)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.script.push_back(std::move(step));
}

// The notify comes after the lock is released, so a test woken on the condition variable can take
// the mutex at once and read the new line.
void FakeStack::Log(const std::string &line)
{
    {
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        m_shared.log.push_back(line);
    }
    m_shared.changed.notify_all();
}

// The account is stored before its log line is written, so a test that waits for "create" or
// "modify" already finds the matching configuration in accounts.
void FakeStack::Record(const std::string &what, const AccountConfig &cfg)
{
    {
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        m_shared.accounts.push_back(cfg);
    }
    Log(what);
}

// Unknown ids are ignored. The event carries only the new state; handlers read the code and reason
// back through callInfo, which is why they are stored first.
void FakeStack::SetState(CallId id, InvState state, int code, const std::string &reason)
{
    auto it = calls.find(id);
    if (it == calls.end())
        return;
    it->second.state = state;
    it->second.lastCode = code;
    it->second.lastReason = reason;
    OnCallStateParam prm;
    prm.state = state;
    m_events->callState(id, prm);
}

// Ids come from an increasing counter. The call is logged before the event, so the log shows
// "incoming" ahead of anything the handler does.
CallId FakeStack::IncomingCall(const std::string &remoteUri)
{
    CallId id = m_nextCall++;
    calls[id].remoteUri = remoteUri;
    Log("incoming " + std::to_string(id));
    m_events->incomingCall(m_account, id);
    return id;
}

// A call at Connecting or later counts as answered by the enum's order: 200 if answered, 487 if it
// was still ringing. Media is cleared before the event, so callInfo inside the handler reports no
// streams.
void FakeStack::RemoteHangup(CallId id)
{
    auto it = calls.find(id);
    if (it == calls.end() || it->second.state == InvState::Disconnected)
        return;
    bool answered = it->second.state >= InvState::Connecting;
    it->second.media = false;
    SetState(id, InvState::Disconnected, answered ? 200 : 487,
             answered ? "Normal call clearing" : "Request Terminated");
}

void FakeStack::MediaChange(CallId id)
{
    auto it = calls.find(id);
    if (it == calls.end() || it->second.state == InvState::Disconnected)
        return;
    OnCallMediaStateParam prm;
    m_events->callMediaState(id, prm);
}

void FakeStack::Message(const std::string &fromUri, const std::string &body, CallId inCall)
{
    OnInstantMessageParam prm;
    prm.fromUri = fromUri;
    prm.contentType = "text/plain";
    prm.msgBody = body;
    m_events->instantMessage(m_account, inCall, prm);
}

void FakeStack::Presence(BuddyId id) { m_events->buddyState(id); }

// Any 2xx makes the registration active: 200 sets it, 503 (503 / 100 == 5) clears it. The
// Retry-After goes to the handler unchanged.
void FakeStack::Registration(int code, int retryAfterSec)
{
    m_regActive = code / 100 == 2;
    m_regCode = code;
    OnRegStateParam prm;
    prm.code = code;
    prm.retryAfterSec = retryAfterSec;
    m_events->regState(m_account, prm);
}

// failInit is read under the lock and the throw comes before the handlers are stored or anything
// is logged, so a refused init leaves no "init" line.
void FakeStack::init(const EpConfig &, StackEvents &events)
{
    bool fail;
    {
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        fail = m_shared.failInit;
    }
    if (fail)
        throw StackError(kStatusFailed, "Endpoint::libInit", "refused by the test");
    m_events = &events;
    Log("init");
}

// A busy (type, port) pair returns -1 without using an id. So with all UDP ports busy, the first
// TCP transport still gets the first id, 0 in the start tests.
TransportId FakeStack::createTransport(int type, const TransportConfig &cfg)
{
    bool busy;
    {
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        busy = m_shared.busyPorts.count({type, cfg.port}) > 0;
    }
    Log("transport " + std::to_string(type) + " " + std::to_string(cfg.port) + (busy ? " busy" : " ok"));
    return busy ? -1 : m_nextTransport++;
}

void FakeStack::start() { Log("start"); }

// The queue is swapped out so steps run without the mutex held. A step that posts another one
// queues it for the next iterate. "steps done" is logged only if some step ran.
void FakeStack::iterate()
{
    std::deque<std::function<void(FakeStack &)>> steps;
    {
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        steps.swap(m_shared.script);
    }
    for (auto &step : steps)
        step(*this);
    if (!steps.empty())
        Log("steps done");
}

// Live calls are hung up first, so their Disconnected events come before "shutdown" in the log.
void FakeStack::shutdown()
{
    hangupAllCalls();
    Log("shutdown");
}

// An empty identity throws before anything is recorded; otherwise the account id is always 7.
AccountId FakeStack::addAccount(const AccountConfig &cfg, bool)
{
    if (cfg.idUri.empty())
        throw StackError(kStatusInvalidArg, "Account::create", "no identity");
    Record("create", cfg);
    return m_account = 7;
}

void FakeStack::modifyAccount(AccountId, const AccountConfig &cfg) { Record("modify", cfg); }
void FakeStack::removeAccount(AccountId) { Log("remove account"); }
// Without removeBinding only "pause registration" is logged. With it, an active registration gets
// the registrar's 200 as a regState event, after regIsActive is already false, so a handler that
// asks accountInfo sees it withdrawn.
void FakeStack::holdRegistration(AccountId, bool removeBinding)
{
    Log(removeBinding ? "unregister" : "pause registration");
    if (removeBinding && m_regActive) {
        // The registrar's 200 to the un-REGISTER: the registration is no longer in force.
        m_regActive = false;
        m_regCode = 200;
        OnRegStateParam prm;
        prm.code = 200;
        m_events->regState(m_account, prm);
    }
}

// Any inactive registration reports the text "Unauthorized", whatever its code.
AccountInfo FakeStack::accountInfo(AccountId acc)
{
    if (acc != m_account)
        throw StackError(kStatusNotFound, "Account::getInfo", "no such account");
    AccountInfo info;
    info.id = acc;
    info.regIsActive = m_regActive;
    info.regStatus = m_regCode;
    info.regStatusText = m_regActive ? "OK" : "Unauthorized";
    return info;
}

void FakeStack::setOnlineStatus(AccountId, const PresenceStatus &st)
{
    Log("online " + std::to_string(st.status) + " " + st.statusText);
}

// Streams are listed only while the media flag is set, one active audio entry per mediaCount.
CallInfo FakeStack::callInfo(CallId id)
{
    auto it = calls.find(id);
    if (it == calls.end())
        throw StackError(kStatusNotFound, "Call::getInfo", "no such call");
    CallInfo info;
    info.id = id;
    info.remoteUri = it->second.remoteUri;
    info.state = it->second.state;
    info.lastStatusCode = it->second.lastCode;
    info.lastReason = it->second.lastReason;
    if (it->second.media)
        for (unsigned i = 0; i < it->second.mediaCount; ++i)
            info.media.push_back(CallMediaInfo{i, kMediaTypeAudio, kMediaActive});
    return info;
}

bool FakeStack::callIsActive(CallId id)
{
    auto it = calls.find(id);
    return it != calls.end() && it->second.state != InvState::Disconnected;
}

// The handler of the Connecting event may change the call, for instance hang it up, so the call is
// confirmed and given media only if it is still Connecting.
void FakeStack::answerCall(CallId id, const CallOpParam &prm)
{
    auto it = calls.find(id);
    if (it == calls.end())
        throw StackError(kStatusNotFound, "Call::answer", "no such call");
    if (it->second.state != InvState::Incoming)
        throw StackError(kStatusInvalidState, "Call::answer", "not ringing");
    Log("answer " + std::to_string(id) + " " + std::to_string(prm.statusCode));
    // Like the real stack: the states of the answer arrive before answer returns.
    SetState(id, InvState::Connecting, 200, "OK");
    if (calls.count(id) && calls[id].state == InvState::Connecting) {
        calls[id].media = true;
        SetState(id, InvState::Confirmed, 200, "OK");
        MediaChange(id);
    }
}

// Failures come back as status codes instead of exceptions. An unanswered call ends with the given
// code, or 603 when it is 0; an answered one ends with 200.
int FakeStack::hangupCall(CallId id, const CallOpParam &prm)
{
    auto it = calls.find(id);
    if (it == calls.end())
        return kStatusNotFound;
    if (it->second.state == InvState::Disconnected)
        return kStatusInvalidState;
    Log("hangup " + std::to_string(id) + " " + std::to_string(prm.statusCode));
    bool answered = it->second.state >= InvState::Connecting;
    int code = answered ? 200 : (prm.statusCode ? prm.statusCode : 603);
    it->second.media = false;
    SetState(id, InvState::Disconnected, code, answered ? "Normal call clearing" : "Decline");  // inside the hang-up
    return kStatusSuccess;
}

// The live ids are collected first, so the map is not walked while hangupCall's events run.
void FakeStack::hangupAllCalls()
{
    std::vector<CallId> ids;
    for (auto &[id, c] : calls)
        if (c.state != InvState::Disconnected)
            ids.push_back(id);
    for (CallId id : ids)
        hangupCall(id, CallOpParam(true));
}

// A call's audio port as the log names it: the call id, and ".index" for a further stream.
// Appended piece by piece: gcc 12 warns falsely (-Wrestrict) on "." + std::string in Release builds.
static std::string PortName(CallId callId, unsigned mediaIndex)
{
    std::string name = std::to_string(callId);
    if (mediaIndex) {
        name += '.';
        name += std::to_string(mediaIndex);
    }
    return name;
}

// micOn and speakerOn follow stream 0 only, but every stream is logged. at() throws for an unknown
// call, and any other pairing of ports is refused.
void FakeStack::connectAudio(const AudioPortRef &source, const AudioPortRef &sink, bool connect)
{
    if (source.kind == AudioPortRef::Capture && sink.kind == AudioPortRef::CallAudio) {
        if (sink.mediaIndex == 0)
            calls.at(sink.callId).micOn = connect;
        Log("mic " + PortName(sink.callId, sink.mediaIndex) + (connect ? " on" : " off"));
    } else if (source.kind == AudioPortRef::CallAudio && sink.kind == AudioPortRef::Playback) {
        if (source.mediaIndex == 0)
            calls.at(source.callId).speakerOn = connect;
        Log("speaker " + PortName(source.callId, source.mediaIndex) + (connect ? " on" : " off"));
    } else {
        throw StackError(kStatusNotSupported, "AudioMedia", "unsupported connection");
    }
}

// The URI is kept under the new id so sendBuddyMessage can record who the message went to.
BuddyId FakeStack::addBuddy(AccountId, const BuddyConfig &cfg)
{
    if (cfg.uri.empty())
        throw StackError(kStatusInvalidArg, "Buddy::create", "no address");
    Log("buddy " + cfg.uri);
    const BuddyId id = m_nextBuddy++;
    m_buddyUris[id] = cfg.uri;
    return id;
}
// A refused subscription throws before logging, so the log shows only "buddy" and then "buddy
// removed".
void FakeStack::subscribeBuddy(BuddyId, bool s)
{
    bool fail;
    {
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        fail = m_shared.failSubscribe;
    }
    if (fail)
        throw StackError(kStatusFailed, "Buddy::subscribePresence", "refused by the test");
    Log(s ? "subscribe" : "unsubscribe");
}
// As the real stack does, the MESSAGE leaves whether or not the account is registered.
void FakeStack::sendBuddyMessage(BuddyId id, const SendInstantMessageParam &prm)
{
    {
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        m_shared.messages.emplace_back(m_buddyUris[id], prm.content);
    }
    Log("message " + prm.contentType + " " + prm.content);
}
BuddyInfo FakeStack::buddyInfo(BuddyId) { return BuddyInfo(); }
void FakeStack::removeBuddy(BuddyId id)
{
    m_buddyUris.erase(id);
    Log("buddy removed");
}

std::vector<CodecInfo> FakeStack::codecs()
{
    std::lock_guard<std::mutex> lock(m_shared.mutex);
    return m_shared.codecs;
}
// A later priority for the same id overwrites the earlier one; the call always reports success.
int FakeStack::setCodecPriority(const std::string &id, uint8_t p)
{
    std::lock_guard<std::mutex> lock(m_shared.mutex);
    m_shared.priorities[id] = p;
    return 0;
}
std::vector<AudioDevInfo> FakeStack::audioDevices()
{
    std::lock_guard<std::mutex> lock(m_shared.mutex);
    return m_shared.devices;
}
int FakeStack::getSoundDevices(int &c, int &p)
{
    std::lock_guard<std::mutex> lock(m_shared.mutex);
    c = m_shared.capture;
    p = m_shared.playback;
    return 0;
}
// Each call is counted, so tests can tell when the engine skipped setting devices that were
// already in use.
int FakeStack::setSoundDevices(int c, int p)
{
    std::lock_guard<std::mutex> lock(m_shared.mutex);
    m_shared.capture = c;
    m_shared.playback = p;
    ++m_shared.setDevicesCalls;
    return 0;
}

// The factory keeps this installer and hands its shared state to each FakeStack it makes, so the
// installer has to outlive every endpoint built while it is installed. The destructor clears the
// factory again.
FakeStackInstaller::FakeStackInstaller()
{
    Endpoint::setBackendFactory([this] { return std::make_unique<FakeStack>(shared); });
}

FakeStackInstaller::~FakeStackInstaller() { Endpoint::setBackendFactory({}); }
