// LinphoneBackend: calls and their states, audio connections, received messages and buddies.
#include "sipstack/LinphoneBackend.h"

#include "sipstack/StackError.h"

#include <linphone/api/c-address.h>
#include <linphone/api/c-chat-message.h>
#include <linphone/api/c-chat-room.h>
#include <linphone/core.h>
#include <bctoolbox/port.h>

#include <algorithm>

namespace sipstack {

namespace {

using S = linphone::Call::State;

// Maps an InvState by its ordinal, 0 to 6, to its label; any value outside that range yields "?".
const char *stateText(InvState state)
{
    static const char *names[] = {"NULL", "CALLING", "INCOMING", "EARLY", "CONNECTING", "CONFIRMED", "DISCONNCTD"};
    const int n = static_cast<int>(state);
    return n >= 0 && n <= 6 ? names[n] : "?";
}

// An incoming call that is still unanswered, whether it only rings, plays early media or was
// received by push; answerCall, hangupCall and endOverdueRinging act on a call only in these
// states.
bool ringing(S s) { return s == S::IncomingReceived || s == S::IncomingEarlyMedia || s == S::PushIncomingReceived; }

// The SIP status of a local refusal and the reason liblinphone sends it with.
linphone::Reason declineReason(int code)
{
    // Only these four statuses have a reason of their own; every other refusal, such as the
    // default 603, goes out as Declined.
    switch (code) {
    case 486:
        return linphone::Reason::Busy;
    case 404:
        return linphone::Reason::NotFound;
    case 480:
        return linphone::Reason::TemporarilyUnavailable;
    case 403:
        return linphone::Reason::Forbidden;
    default:
        return linphone::Reason::Declined;
    }
}

// Unlisted codes give an empty phrase, so disconnect then keeps the stack's own phrase or leaves
// the reason empty.
const char *phraseOf(int code)
{
    switch (code) {
    case 200:
        return "OK";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 480:
        return "Temporarily Unavailable";
    case 486:
        return "Busy Here";
    case 487:
        return "Request Terminated";
    case 603:
        return "Decline";
    default:
        return "";
    }
}

}  // namespace

// Operations that report failure by exception look calls up here, naming the failed operation;
// hangupCall instead returns a status for an unknown id.
LinphoneBackend::CallRec &LinphoneBackend::callRec(CallId id, const char *op)
{
    auto it = m_calls.find(id);
    if (it == m_calls.end())
        throw StackError(kStatusNotFound, op, "no such call");
    return it->second;
}

// Relies on InvState's order: with Confirmed (5) delivered, a later Early (3) is dropped, and
// nothing follows Disconnected.
void LinphoneBackend::deliverState(CallId id, CallRec &rec, InvState state)
{
    if (state <= rec.delivered)
        return;  // every state once, in order
    rec.delivered = state;
    OnCallStateParam prm;
    prm.state = state;
    if (m_events)
        m_events->callState(id, prm);  // rec may be gone after this
}

// Runs on End, Error and Released, and hangs up at most once. The status is chosen in precedence
// order: a substituted report, our own refusal, a peer or network failure of 300 or more, then a
// clearing that depends on whether the call connected and which way it went.
void LinphoneBackend::disconnect(CallId id, CallRec &rec)
{
    if (rec.disconnected)
        return;
    rec.disconnected = true;
    auto ei = rec.call->getErrorInfo();
    int code = ei ? ei->getProtocolCode() : 0;
    std::string phrase = ei ? ei->getPhrase() : std::string();
    if (rec.reportCode != 0) {
        code = rec.reportCode;
        phrase = phraseOf(code);
    } else if (rec.hangupCode != 0) {
        code = rec.hangupCode;
        phrase = phraseOf(code);
    } else if (code >= 300) {
        // the peer's or the network's answer, as it stands
    } else if (rec.connected) {
        code = 200;
        phrase = "Normal call clearing";
    } else if (rec.incoming) {
        code = 487;  // the caller cancelled
        phrase = phraseOf(code);
    } else {
        // An outgoing call that ended unanswered, with no failure status from the stack, is
        // reported as a timeout.
        code = 408;
        phrase = phraseOf(code);
    }
    rec.lastCode = code;
    // A peer phrase that came empty is replaced by the standard one for its code, when phraseOf
    // knows that code.
    rec.lastReason = phrase.empty() ? phraseOf(code) : phrase;
    deliverState(id, rec, InvState::Disconnected);
}

// Ids are collected first and hung up afterwards, because hanging up can run the stack's
// callbacks, which may erase entries from m_calls while it is being walked. Example: with a limit
// of 30000 ms, a call that has rung for 30 s is ended on the next pass.
void LinphoneBackend::endOverdueRinging()
{
    if (!m_core)
        return;
    const auto limit = std::chrono::milliseconds(m_cfg.uaConfig.incomingRingLimitMs);
    const auto now = std::chrono::steady_clock::now();
    std::vector<CallId> overdue;
    for (auto &[id, rec] : m_calls)
        if (rec.incoming && !rec.connected && !rec.disconnected && now - rec.arrived >= limit &&
            ringing(rec.call->getState()))
            overdue.push_back(id);
    // An earlier hangup in this loop may already have ended or removed this call, so it is looked
    // up again.
    for (CallId id : overdue) {
        auto it = m_calls.find(id);
        if (it == m_calls.end() || it->second.disconnected)
            continue;
        // The caller is sent 480, yet disconnect reports 487, because reportCode takes precedence
        // over hangupCode.
        it->second.reportCode = 487;  // to the desktop: the caller gave up
        CallOpParam end(true);
        end.statusCode = 480;
        hangupCall(id, end);
    }
}

// Calls are matched to records by the shared pointer they were stored with. An unknown call gets a
// record only when it first appears as IncomingReceived or OutgoingInit; other states of unknown
// calls are ignored.
void LinphoneBackend::onCallState(const std::shared_ptr<linphone::Call> &call, linphone::Call::State state)
{
    CallId id = -1;
    for (auto &[cid, rec] : m_calls)
        if (rec.call == call)
            id = cid;
    if (id < 0) {
        if (state != S::IncomingReceived && state != S::OutgoingInit)
            return;
        id = m_nextCall++;
        CallRec &rec = m_calls[id];
        rec.call = call;
        rec.incoming = state == S::IncomingReceived;
        // The first account is taken, then replaced by the default account if it is listed; with
        // no accounts, acc stays -1.
        for (auto &[aid, arec] : m_accounts)
            if (rec.acc < 0 || arec.account == m_core->getDefaultAccount())
                rec.acc = aid;
        if (rec.incoming) {
            // An incoming call is marked delivered as Incoming without a callState event, since
            // incomingCall announces it instead.
            rec.delivered = InvState::Incoming;
            if (m_events)
                m_events->incomingCall(rec.acc, id);
        } else {
            deliverState(id, rec, InvState::Calling);
        }
        return;
    }
    CallRec &rec = m_calls[id];
    switch (state) {
    case S::OutgoingRinging:
        rec.lastCode = 180;
        rec.lastReason = "Ringing";
        deliverState(id, rec, InvState::Early);
        break;
    case S::OutgoingEarlyMedia:
    case S::IncomingEarlyMedia:
        rec.lastCode = 183;
        rec.lastReason = "Session Progress";
        deliverState(id, rec, InvState::Early);
        break;
    case S::Connected:
        rec.connected = true;
        rec.lastCode = 200;
        rec.lastReason = "OK";
        deliverState(id, rec, InvState::Connecting);
        break;
    case S::StreamsRunning:
    case S::Paused:
    case S::PausedByRemote: {
        rec.connected = true;
        // Only the first of these states confirms the call. Because the confirmation handler may
        // end or erase the call, the media event is sent only if the call is still live.
        if (rec.delivered < InvState::Confirmed) {
            deliverState(id, rec, InvState::Confirmed);
            auto it = m_calls.find(id);
            if (it == m_calls.end() || it->second.disconnected)
                break;
        }
        OnCallMediaStateParam prm;
        if (m_events)
            m_events->callMediaState(id, prm);
        break;
    }
    case S::Error:
    case S::End:
        disconnect(id, rec);
        break;
    case S::Released: {
        // Disconnects first, so that a call released without an End still reports its end; the
        // record is then erased by its id.
        disconnect(id, rec);
        m_calls.erase(id);
        break;
    }
    default:
        break;
    }
}

// The reported state is the last one handed on, not the stack's live state. Media appears only
// while the call is live, as a single audio stream at index 0.
CallInfo LinphoneBackend::callInfo(CallId id)
{
    CallRec &rec = callRec(id, "Call::getInfo");
    CallInfo info;
    info.id = id;
    info.accId = rec.acc;
    if (auto a = rec.call->getRemoteAddress())
        info.remoteUri = a->asString();
    if (auto a = rec.call->getToAddress())
        info.localUri = a->asString();
    if (auto log = rec.call->getCallLog())
        info.callIdString = log->getCallId();
    info.state = rec.delivered;
    info.stateText = stateText(rec.delivered);
    info.lastStatusCode = rec.lastCode;
    info.lastReason = rec.lastReason;
    if (!rec.disconnected) {
        S s = rec.call->getState();
        int status = kMediaNone;
        if (s == S::StreamsRunning || s == S::Updating || s == S::UpdatedByRemote)
            status = kMediaActive;
        else if (s == S::Paused || s == S::Pausing)
            status = kMediaLocalHold;
        else if (s == S::PausedByRemote)
            status = kMediaRemoteHold;
        if (status != kMediaNone)
            info.media.push_back(CallMediaInfo{0, kMediaTypeAudio, status});
    }
    return info;
}

bool LinphoneBackend::callIsActive(CallId id)
{
    auto it = m_calls.find(id);
    return it != m_calls.end() && !it->second.disconnected;
}

// A status code of 0 means 200. 183 starts early media and 180 sends ringing; any other
// provisional status does nothing. 300 or more is a refusal through hangupCall, so 486 declines
// with Busy. Any other final status below 300 accepts.
void LinphoneBackend::answerCall(CallId id, const CallOpParam &prm)
{
    CallRec &rec = callRec(id, "Call::answer");
    if (rec.disconnected || !rec.incoming || !ringing(rec.call->getState()))
        throw StackError(kStatusInvalidState, "Call::answer", "the call cannot be answered in its state");
    int code = prm.statusCode == 0 ? 200 : prm.statusCode;
    auto call = rec.call;  // the call's record may go while the stack answers
    if (code < 200) {
        if (code == 183) {
            if (call->acceptEarlyMedia() != 0)
                throw StackError(kStatusFailed, "Call::answer", "the stack refused early media");
        } else if (code == 180) {
            call->notifyRinging();
        }
        return;
    }
    if (code >= 300) {
        CallOpParam refuse = prm;
        refuse.statusCode = code;
        if (hangupCall(id, refuse) != 0)
            throw StackError(kStatusFailed, "Call::answer", "the stack refused the answer");
        return;
    }
    if (call->accept() != 0)
        throw StackError(kStatusFailed, "Call::answer", "the stack refused the answer");
}

// Returns a status instead of throwing. A ringing incoming call is declined with the given status
// if it is 300 or more, otherwise with 603; any other call is terminated.
int LinphoneBackend::hangupCall(CallId id, const CallOpParam &prm)
{
    auto it = m_calls.find(id);
    if (it == m_calls.end())
        return kStatusNotFound;
    CallRec &rec = it->second;
    if (rec.disconnected)
        return kStatusInvalidState;
    auto call = rec.call;  // events inside decline/terminate may remove the record
    linphone::Status st;
    if (rec.incoming && !rec.connected && ringing(call->getState())) {
        int code = prm.statusCode >= 300 ? prm.statusCode : 603;
        // Recorded before decline, so that a disconnect arriving within decline's callbacks
        // already reports this status.
        rec.hangupCode = code;
        st = call->decline(declineReason(code));
    } else {
        st = call->terminate();
    }
    return st == 0 ? kStatusSuccess : kStatusFailed;
}

void LinphoneBackend::hangupAllCalls()
{
    // Ids are collected first, because hanging up may erase records from m_calls.
    std::vector<CallId> ids;
    for (auto &[id, rec] : m_calls)
        if (!rec.disconnected)
            ids.push_back(id);
    for (CallId id : ids)
        hangupCall(id, CallOpParam(true));
}

// Only two pairings exist, each mapped onto a call's mute flag: capture into a call's audio is the
// microphone, and a call's audio out to playback is the speaker.
void LinphoneBackend::connectAudio(const AudioPortRef &source, const AudioPortRef &sink, bool connect)
{
    const char *op = connect ? "AudioMedia::startTransmit" : "AudioMedia::stopTransmit";
    if (source.kind == AudioPortRef::Capture && sink.kind == AudioPortRef::CallAudio) {
        CallRec &rec = callRec(sink.callId, op);
        if (rec.disconnected)
            throw StackError(kStatusInvalidState, op, "the call has ended");
        rec.call->setMicrophoneMuted(!connect);
    } else if (source.kind == AudioPortRef::CallAudio && sink.kind == AudioPortRef::Playback) {
        CallRec &rec = callRec(source.callId, op);
        if (rec.disconnected)
            throw StackError(kStatusInvalidState, op, "the call has ended");
        rec.call->setSpeakerMuted(!connect);
    } else {
        throw StackError(kStatusNotSupported, op, "only the sound device and a call's audio can be connected");
    }
}

void LinphoneBackend::onMessage(const std::shared_ptr<linphone::ChatMessage> &message)
{
    OnInstantMessageParam prm;
    if (auto a = message->getFromAddress())
        prm.fromUri = a->asString();
    if (auto a = message->getToAddress())
        prm.toUri = a->asString();
    prm.contentType = message->getContentType();
    // The first content part with a non-empty buffer is the body; when there is none, the
    // message's UTF-8 text is used.
    for (auto &c : message->getContents()) {
        if (c->getSize() > 0 && c->getBuffer()) {
            prm.msgBody.assign(reinterpret_cast<const char *>(c->getBuffer()), c->getSize());
            break;
        }
    }
    if (prm.msgBody.empty())
        prm.msgBody = message->getUtf8Text();
    std::string sipCallId = message->getCallId();
    // The stack ends a body at its first NUL; the gate saw the datagram whole (unless it came just
    // after the gate's look). Its body is used when the stack's is the beginning of it (the same
    // message, cut short).
    if (auto whole = m_gate.TakeMessageBody(sipCallId);
        whole && whole->size() > prm.msgBody.size() && whole->compare(0, prm.msgBody.size(), prm.msgBody) == 0)
        prm.msgBody = std::move(*whole);
    // Finds the live call sharing the message's SIP Call-ID (the last match wins). An empty
    // Call-ID matches no call, leaving -1.
    CallId callId = -1;
    for (auto &[id, rec] : m_calls) {
        auto log = rec.call->getCallLog();
        if (!rec.disconnected && log && !sipCallId.empty() && log->getCallId() == sipCallId)
            callId = id;
    }
    // Same choice as for calls: the default account when it is listed, else the lowest id.
    AccountId acc = -1;
    for (auto &[id, rec] : m_accounts)
        if (acc < 0 || rec.account == m_core->getDefaultAccount())
            acc = id;
    if (m_events)
        m_events->instantMessage(acc, callId, prm);
    // Kept so that forgetHandledMessages can delete it outside this callback.
    m_received.push_back(message);
}

void LinphoneBackend::forgetHandledMessages()
{
    // Outside the stack's callbacks: the stack is done with a received message once its event returned.
    for (const auto &message : m_received)
        if (auto room = message->getChatRoom())
            room->deleteMessage(message);
    m_received.clear();
    using State = linphone::ChatMessage::State;
    // Sent messages still Idle or InProgress stay; every other state counts as settled, and the
    // message is deleted.
    for (auto it = m_sent.begin(); it != m_sent.end();) {
        const State state = (*it)->getState();
        if (state == State::Idle || state == State::InProgress) {
            ++it;
            continue;
        }
        if (auto room = (*it)->getChatRoom())
            room->deleteMessage(*it);
        it = m_sent.erase(it);
    }
}

size_t LinphoneBackend::storedMessageCount() const
{
    // The rooms are held only here: a room held past the stack's stop crashes it.
    size_t n = 0;
    if (m_core)
        for (const auto &room : m_core->getChatRooms())
            n += static_cast<size_t>(std::max(0, room->getHistorySize()));
    return n;
}

void LinphoneBackend::onCallLog(const std::shared_ptr<linphone::CallLog> &log)
{
    if (log)
        m_endedLogs.push_back(log);  // the call may still be ending: taken out in forgetEndedCalls
}

void LinphoneBackend::forgetEndedCalls()
{
    // Outside the stack's callbacks: the history is the stack's own list. A log whose call is still
    // listed stays until its release: the call's report reads it (its Call-ID).
    for (auto it = m_endedLogs.begin(); it != m_endedLogs.end();) {
        // Compares the underlying C objects, so a log matches its call however the C++ wrappers
        // were obtained.
        const bool listed = std::any_of(m_calls.begin(), m_calls.end(), [&](const auto &entry) {
            auto own = entry.second.call->getCallLog();
            return own && own->cPtr() == (*it)->cPtr();
        });
        if (listed) {
            ++it;
            continue;
        }
        // Removed from the history only once no listed call owns it, so callInfo can still read
        // its Call-ID until the call is released.
        m_core->removeCallLog(*it);
        it = m_endedLogs.erase(it);
    }
}

size_t LinphoneBackend::storedCallLogCount() const
{
    // Zero before init or after the core is gone.
    return m_core ? m_core->getCallLogs().size() : 0;
}

// ---- Buddies ----

LinphoneBackend::BuddyRec &LinphoneBackend::buddyRec(BuddyId id, const char *op)
{
    auto it = m_buddies.find(id);
    if (it == m_buddies.end())
        throw StackError(kStatusNotFound, op, "no such buddy");
    return it->second;
}

BuddyId LinphoneBackend::addBuddy(AccountId acc, const BuddyConfig &cfg)
{
    account(acc);
    // The URI must be non-empty and parse as an address before a friend is made.
    if (cfg.uri.empty() || !m_core->createAddress(cfg.uri))
        throw StackError(kStatusInvalidArg, "Buddy::create", "invalid buddy address \"" + cfg.uri + "\"");
    auto f = m_core->createFriendWithAddress(cfg.uri);
    if (!f)
        throw StackError(kStatusInvalidArg, "Buddy::create", "invalid buddy address \"" + cfg.uri + "\"");
    // Incoming presence subscriptions from this buddy are denied. The friend joins the stack's
    // list only in subscribeBuddy.
    f->setIncSubscribePolicy(linphone::SubscribePolicy::SPDeny);
    BuddyId id = m_nextBuddy++;
    BuddyRec &rec = m_buddies[id];
    rec.buddy = f;
    rec.acc = acc;
    if (cfg.subscribe)
        subscribeBuddy(id, true);
    return id;
}

void LinphoneBackend::subscribeBuddy(BuddyId id, bool subscribe)
{
    BuddyRec &rec = buddyRec(id, "Buddy::subscribePresence");
    // The first call sets the subscribe flag and then adds the buddy to the default friend list.
    // If the list refuses it, inList stays false, so the next call tries again. Later changes are
    // wrapped in edit and done.
    if (!rec.inList) {
        rec.buddy->enableSubscribes(subscribe);
        if (m_core->getDefaultFriendList()->addFriend(rec.buddy) != linphone::FriendList::Status::OK)
            throw StackError(kStatusFailed, "Buddy::subscribePresence", "the stack refused the buddy");
        rec.inList = true;
    } else {
        rec.buddy->edit();
        rec.buddy->enableSubscribes(subscribe);
        rec.buddy->done();
    }
    rec.subscribed = subscribe;
}

void LinphoneBackend::sendBuddyMessage(BuddyId id, const SendInstantMessageParam &prm)
{
    BuddyRec &rec = buddyRec(id, "Buddy::sendInstantMessage");
    AccountRec &acc = account(rec.acc);
    // A basic, unencrypted one-to-one room is asked for on each send, from the account's identity
    // to the buddy's address.
    auto params = m_core->createDefaultChatRoomParams();
    params->setBackend(linphone::ChatRoomBackend::Basic);
    params->enableEncryption(false);
    params->enableGroup(false);
    auto local = acc.account->getParams()->getIdentityAddress();
    auto peer = rec.buddy->getAddress();
    if (!local || !peer)
        throw StackError(kStatusInvalidArg, "Buddy::sendInstantMessage", "no address");
    std::list<std::shared_ptr<linphone::Address>> peers{peer->clone()};
    auto room = m_core->createChatRoom(params, local, peers);
    if (!room)
        throw StackError(kStatusFailed, "Buddy::sendInstantMessage", "the stack made no chat room");
    auto msg = room->createEmptyMessage();
    auto content = m_core->createContent();
    // Example: "application/json" gives type "application" and subtype "json"; a type with no
    // slash becomes the whole type with an empty subtype. An empty type means text/plain.
    std::string type = prm.contentType.empty() ? "text/plain" : prm.contentType;
    auto slash = type.find('/');
    content->setType(type.substr(0, slash));
    content->setSubtype(slash == std::string::npos ? std::string() : type.substr(slash + 1));
    content->setBuffer(reinterpret_cast<const uint8_t *>(prm.content.data()), prm.content.size());
    msg->addContent(content);
    msg->send();
    // Tracked until the send settles, so forgetHandledMessages can remove it from the store.
    m_sent.push_back(msg);
    rec.room = room;
}

BuddyInfo LinphoneBackend::buddyInfo(BuddyId id)
{
    BuddyRec &rec = buddyRec(id, "Buddy::getInfo");
    BuddyInfo info;
    if (auto a = rec.buddy->getAddress())
        info.uri = a->asString();
    info.presMonitorEnabled = rec.subscribed;
    // Any consolidated presence other than Offline is reported as online; until presence arrives,
    // the status is left at its default.
    if (rec.buddy->isPresenceReceived()) {
        bool offline = rec.buddy->getConsolidatedPresence() == linphone::ConsolidatedPresence::Offline;
        info.presStatus.status = offline ? kBuddyStatusOffline : kBuddyStatusOnline;
        info.presStatus.statusText = offline ? "Offline" : "Online";
    }
    return info;
}

void LinphoneBackend::removeBuddy(BuddyId id)
{
    // An unknown id is ignored, not an error.
    auto it = m_buddies.find(id);
    if (it == m_buddies.end())
        return;
    BuddyRec &rec = it->second;
    rec.room = nullptr;
    // A listed buddy that subscribed waits out kSubscribeAnswerTime in m_retiring; an unsubscribed
    // one leaves the list now. A buddy never listed has nothing to undo.
    if (rec.inList) {
        if (rec.subscribed)
            m_retiring.push_back({rec.buddy, std::chrono::steady_clock::now() + kSubscribeAnswerTime});
        else
            unsubscribeAndDrop(rec.buddy);
    }
    m_buddies.erase(it);
}

void LinphoneBackend::unsubscribeAndDrop(const std::shared_ptr<linphone::Friend> &buddy)
{
    // Subscriptions are turned off within edit and done before the buddy leaves the friend list.
    if (buddy->subscribesEnabled()) {
        buddy->edit();
        buddy->enableSubscribes(false);
        buddy->done();
    }
    m_core->getDefaultFriendList()->removeFriend(buddy);
}

// Removed buddies that subscribed are ended once their SUBSCRIBE is surely answered (the stack shows
// no outgoing subscription state for a friend, so the transaction's longest time is waited out).
void LinphoneBackend::retireBuddies(bool all)
{
    // With all set, every pending buddy is ended at once, whatever its deadline.
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_retiring.begin(); it != m_retiring.end();) {
        if (all || now >= it->deadline) {
            unsubscribeAndDrop(it->buddy);
            it = m_retiring.erase(it);
        } else {
            ++it;
        }
    }
}

void LinphoneBackend::onPresence(const std::shared_ptr<linphone::Friend> &buddy)
{
    // Only buddies still recorded produce an event; presence for retiring buddies is ignored.
    for (auto &[id, rec] : m_buddies)
        if (rec.buddy == buddy) {
            if (m_events)
                m_events->buddyState(id);
            return;
        }
}

}  // namespace sipstack
