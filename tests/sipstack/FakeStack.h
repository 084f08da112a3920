// FakeStack: the stack behind the facade for every test that needs no real one. The test thread
// scripts what the network does (incoming calls, messages, remote hang-ups, media changes,
// registration answers); the stack thread raises those events from its iterate(), and local
// operations raise theirs before they return, as the real stack does. Every request the facade makes
// is written to a log, and what it configures (accounts, codec priorities, sound devices) is kept,
// for the test to read. The shared record also configures the fake: ports taken, codecs and devices
// listed, an initialisation or a subscription that fails.
#pragma once

#include "sipstack/StackBackend.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeStack : public sipstack::StackBackend {
public:
    struct FakeCall {
        std::string remoteUri;
        sipstack::InvState state = sipstack::InvState::Incoming;
        bool micOn = true;
        bool speakerOn = true;
        bool media = false;
        unsigned mediaCount = 1;  // active audio media once the call has media
        int lastCode = 0;
        std::string lastReason;
    };

    // Shared with the test, under mutex: the script, what the fake did, and how it behaves.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void(FakeStack &)>> script;  // run on the stack thread
        std::vector<std::string> log;  // requests, in order
        // Every MESSAGE the stack was asked to send, in order: (the buddy's address, the body's bytes).
        std::vector<std::pair<std::string, std::string>> messages;
        std::vector<sipstack::AccountConfig> accounts;  // every account created or modified, in order
        std::map<std::string, int> priorities;  // codec id -> priority last set
        int capture = sipstack::kDefaultCaptureDev;  // sound devices in use
        int playback = sipstack::kDefaultPlaybackDev;
        int setDevicesCalls = 0;
        int created = 0;  // stacks made so far
        int destroyed = 0;

        // Configuration.
        std::set<std::pair<int, unsigned>> busyPorts;  // (transport type, port) that cannot be had
        bool failInit = false;
        bool failSubscribe = false;
        std::vector<sipstack::CodecInfo> codecs = {
            {"opus/48000/2", 200, ""}, {"PCMU/8000/1", 199, ""}, {"PCMA/8000/1", 198, ""}, {"GSM/8000/1", 197, ""}};
        std::vector<sipstack::AudioDevInfo> devices = {{"mic", 1, 0, ""}, {"spk", 0, 2, ""}};
    };

    explicit FakeStack(Shared &shared);
    ~FakeStack() override;

    // Test thread: queue network events (run by the stack thread's next iterate).
    static void Post(Shared &shared, std::function<void(FakeStack &)> step);

    // Stack thread (inside a posted step): the network's side.
    sipstack::CallId IncomingCall(const std::string &remoteUri);
    void RemoteHangup(sipstack::CallId id);  // BYE or CANCEL from the caller
    void MediaChange(sipstack::CallId id);  // a re-INVITE: media reported again
    void Message(const std::string &fromUri, const std::string &body, sipstack::CallId inCall = -1);
    void Presence(sipstack::BuddyId id);  // a NOTIFY for the buddy's presence subscription
    // The registrar's answer; retryAfterSec > 0 when it carried a Retry-After.
    void Registration(int code, int retryAfterSec = 0);

    // StackBackend
    void init(const sipstack::EpConfig &cfg, sipstack::StackEvents &events) override;
    sipstack::TransportId createTransport(int type, const sipstack::TransportConfig &cfg) override;
    void start() override;
    void iterate() override;
    void shutdown() override;
    sipstack::AccountId addAccount(const sipstack::AccountConfig &cfg, bool makeDefault) override;
    void modifyAccount(sipstack::AccountId acc, const sipstack::AccountConfig &cfg) override;
    void removeAccount(sipstack::AccountId acc) override;
    void holdRegistration(sipstack::AccountId acc, bool removeBinding) override;
    sipstack::AccountInfo accountInfo(sipstack::AccountId acc) override;
    void setOnlineStatus(sipstack::AccountId acc, const sipstack::PresenceStatus &st) override;
    sipstack::CallInfo callInfo(sipstack::CallId call) override;
    bool callIsActive(sipstack::CallId call) override;
    void answerCall(sipstack::CallId call, const sipstack::CallOpParam &prm) override;
    int hangupCall(sipstack::CallId call, const sipstack::CallOpParam &prm) override;
    void hangupAllCalls() override;
    void connectAudio(const sipstack::AudioPortRef &source, const sipstack::AudioPortRef &sink, bool connect) override;
    sipstack::BuddyId addBuddy(sipstack::AccountId acc, const sipstack::BuddyConfig &cfg) override;
    void subscribeBuddy(sipstack::BuddyId buddy, bool subscribe) override;
    void sendBuddyMessage(sipstack::BuddyId buddy, const sipstack::SendInstantMessageParam &prm) override;
    sipstack::BuddyInfo buddyInfo(sipstack::BuddyId buddy) override;
    void removeBuddy(sipstack::BuddyId buddy) override;
    std::vector<sipstack::CodecInfo> codecs() override;
    int setCodecPriority(const std::string &codecId, uint8_t priority) override;
    std::vector<sipstack::AudioDevInfo> audioDevices() override;
    int getSoundDevices(int &captureDev, int &playbackDev) override;
    int setSoundDevices(int captureDev, int playbackDev) override;

    std::map<sipstack::CallId, FakeCall> calls;

private:
    void Log(const std::string &line);
    void Record(const std::string &what, const sipstack::AccountConfig &cfg);
    void SetState(sipstack::CallId id, sipstack::InvState state, int code, const std::string &reason);

    Shared &m_shared;
    sipstack::StackEvents *m_events = nullptr;
    int m_nextTransport = 0;
    sipstack::CallId m_nextCall = 100;
    sipstack::AccountId m_account = -1;
    sipstack::BuddyId m_nextBuddy = 1;
    std::map<sipstack::BuddyId, std::string> m_buddyUris;
    bool m_regActive = false;
    int m_regCode = 0;
};

// Installs FakeStack as the facade's stack for the life of the object.
class FakeStackInstaller {
public:
    FakeStackInstaller();
    ~FakeStackInstaller();
    FakeStack::Shared shared;
};
