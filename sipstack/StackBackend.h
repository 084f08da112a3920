// The stack behind the facade: the operations the facade needs, keyed by ids, and the events the
// stack raises. Every member is called on the stack thread only, and every event is raised on it.
// The product uses the liblinphone backend; tests use a fake one.
#pragma once

#include "sipstack/StackConfig.h"
#include "sipstack/StackTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sipstack {

// One end of an audio connection: the sound device's capture or playback side, or a call's audio.
struct AudioPortRef {
    enum Kind { Capture, Playback, CallAudio };
    Kind kind = Capture;
    CallId callId = -1;
    unsigned mediaIndex = 0;
    bool operator==(const AudioPortRef &o) const
    {
        return kind == o.kind && callId == o.callId && mediaIndex == o.mediaIndex;
    }
};

// What the stack tells the facade. Raised on the stack thread, in the order the network delivered it;
// an operation may raise events before it returns (e.g. the disconnection inside a hang-up).
class StackEvents {
public:
    virtual ~StackEvents() = default;
    virtual void incomingCall(AccountId acc, CallId call) = 0;
    virtual void regState(AccountId acc, OnRegStateParam &prm) = 0;
    // callId is -1 for a message outside a call.
    virtual void instantMessage(AccountId acc, CallId callId, OnInstantMessageParam &prm) = 0;
    virtual void callState(CallId call, OnCallStateParam &prm) = 0;
    virtual void callMediaState(CallId call, OnCallMediaStateParam &prm) = 0;
    virtual void callTransferStatus(CallId call, OnCallTransferStatusParam &prm) = 0;
    virtual void buddyState(BuddyId buddy) = 0;
};

class StackBackend {
public:
    virtual ~StackBackend() = default;

    // Life cycle. init may throw StackError; createTransport answers -1 when no transport was made.
    virtual void init(const EpConfig &cfg, StackEvents &events) = 0;
    virtual TransportId createTransport(int type, const TransportConfig &cfg) = 0;
    virtual void start() = 0;
    virtual void iterate() = 0;
    // Ends every call, stops the stack and lets the last requests leave; the backend is deleted after.
    virtual void shutdown() = 0;

    // Accounts.
    virtual AccountId addAccount(const AccountConfig &cfg, bool makeDefault) = 0;
    virtual void modifyAccount(AccountId acc, const AccountConfig &cfg) = 0;
    virtual void removeAccount(AccountId acc) = 0;
    // Stops registering the account until its next modifyAccount: no refresh and no retry of the
    // stack's own. With removeBinding the registration in force is removed too (an un-REGISTER, and
    // the published presence withdrawn); without, nothing is sent.
    virtual void holdRegistration(AccountId acc, bool removeBinding) = 0;
    virtual AccountInfo accountInfo(AccountId acc) = 0;
    virtual void setOnlineStatus(AccountId acc, const PresenceStatus &st) = 0;

    // Calls. callInfo/answerCall throw StackError for an unknown call; hangupCall returns a status.
    virtual CallInfo callInfo(CallId call) = 0;
    virtual bool callIsActive(CallId call) = 0;
    virtual void answerCall(CallId call, const CallOpParam &prm) = 0;
    virtual int hangupCall(CallId call, const CallOpParam &prm) = 0;
    virtual void hangupAllCalls() = 0;

    // Audio connections between the sound device and the calls.
    virtual void connectAudio(const AudioPortRef &source, const AudioPortRef &sink, bool connect) = 0;

    // Buddies: presence subscription and instant messages.
    virtual BuddyId addBuddy(AccountId acc, const BuddyConfig &cfg) = 0;
    virtual void subscribeBuddy(BuddyId buddy, bool subscribe) = 0;
    virtual void sendBuddyMessage(BuddyId buddy, const SendInstantMessageParam &prm) = 0;
    virtual BuddyInfo buddyInfo(BuddyId buddy) = 0;
    virtual void removeBuddy(BuddyId buddy) = 0;

    // Codecs and sound devices. The int results are statuses (0 success).
    virtual std::vector<CodecInfo> codecs() = 0;
    virtual int setCodecPriority(const std::string &codecId, uint8_t priority) = 0;
    virtual std::vector<AudioDevInfo> audioDevices() = 0;
    virtual int getSoundDevices(int &captureDev, int &playbackDev) = 0;
    virtual int setSoundDevices(int captureDev, int playbackDev) = 0;
};

// Makes the liblinphone backend (sipstack/LinphoneBackend.cpp).
std::unique_ptr<StackBackend> MakeLinphoneBackend();

}  // namespace sipstack
