// LinphoneBackend: the facade's stack over liblinphone. One Core, created, iterated and destroyed on the
// stack thread; its listener turns the Core's callbacks into the facade's events.
#pragma once

#include "sipstack/LookupThread.h"
#include "sipstack/SenderScreen.h"
#include "sipstack/SourceGate.h"
#include "sipstack/StackBackend.h"

#include <linphone++/linphone.hh>
#include <linphone/api/c-types.h>
#include <linphone/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sipstack {

class LinphoneBackend : public StackBackend {
public:
    LinphoneBackend();
    ~LinphoneBackend() override;

    void init(const EpConfig &cfg, StackEvents &events) override;
    TransportId createTransport(int type, const TransportConfig &cfg) override;
    void start() override;
    void iterate() override;
    void shutdown() override;

    AccountId addAccount(const AccountConfig &cfg, bool makeDefault) override;
    void modifyAccount(AccountId acc, const AccountConfig &cfg) override;
    void removeAccount(AccountId acc) override;
    void holdRegistration(AccountId acc, bool removeBinding) override;
    AccountInfo accountInfo(AccountId acc) override;
    void setOnlineStatus(AccountId acc, const PresenceStatus &st) override;

    CallInfo callInfo(CallId call) override;
    bool callIsActive(CallId call) override;
    void answerCall(CallId call, const CallOpParam &prm) override;
    int hangupCall(CallId call, const CallOpParam &prm) override;
    void hangupAllCalls() override;
    void connectAudio(const AudioPortRef &source, const AudioPortRef &sink, bool connect) override;

    BuddyId addBuddy(AccountId acc, const BuddyConfig &cfg) override;
    void subscribeBuddy(BuddyId buddy, bool subscribe) override;
    void sendBuddyMessage(BuddyId buddy, const SendInstantMessageParam &prm) override;
    BuddyInfo buddyInfo(BuddyId buddy) override;
    void removeBuddy(BuddyId buddy) override;

    std::vector<CodecInfo> codecs() override;
    int setCodecPriority(const std::string &codecId, uint8_t priority) override;
    std::vector<AudioDevInfo> audioDevices() override;
    int getSoundDevices(int &captureDev, int &playbackDev) override;
    int setSoundDevices(int captureDev, int playbackDev) override;

    // The Core's callbacks (through the listener).
    void onCallState(const std::shared_ptr<linphone::Call> &call, linphone::Call::State state);
    void onRegistration(const std::shared_ptr<linphone::Account> &account, linphone::RegistrationState state,
                        const std::string &message);
    void onMessage(const std::shared_ptr<linphone::ChatMessage> &message);
    void onPresence(const std::shared_ptr<linphone::Friend> &buddy);
    void onCallLog(const std::shared_ptr<linphone::CallLog> &log);

    // The messages the stack's message store holds, in all its chat rooms (tests: none once handled).
    size_t storedMessageCount() const;
    // The call logs the stack's call history holds (tests: none of a released call).
    size_t storedCallLogCount() const;

private:
    struct AccountRec {
        std::shared_ptr<linphone::Account> account;
        int lastCode = 0;
        std::string lastText;
        PresenceStatus online;
    };
    struct CallRec {
        std::shared_ptr<linphone::Call> call;
        AccountId acc = -1;
        InvState delivered = InvState::Null;  // highest state handed on
        bool incoming = true;
        bool connected = false;
        bool disconnected = false;
        int lastCode = 0;
        std::string lastReason;
        int hangupCode = 0;  // the status we declined with, when we did
        int reportCode = 0;  // the status reported instead, when not the one sent
        std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
    };
    struct BuddyRec {
        std::shared_ptr<linphone::Friend> buddy;
        AccountId acc = -1;
        bool subscribed = false;
        bool inList = false;
        std::shared_ptr<linphone::ChatRoom> room;
    };
    // A removed buddy that subscribed. Unsubscribed while its SUBSCRIBE is unanswered, the stack
    // would send no un-SUBSCRIBE and would keep refreshing the subscription once the answer came;
    // so it is unsubscribed and dropped only after a SIP transaction's longest time.
    static constexpr std::chrono::seconds kSubscribeAnswerTime{32};
    struct RetiringBuddy {
        std::shared_ptr<linphone::Friend> buddy;
        std::chrono::steady_clock::time_point deadline;
    };

    AccountRec &account(AccountId id);
    CallRec &callRec(CallId id, const char *op);
    BuddyRec &buddyRec(BuddyId id, const char *op);
    std::shared_ptr<linphone::AccountParams> buildParams(const AccountConfig &cfg);
    void applyCredentials();
    // Takes up the realm of the registrar's challenges for the accounts whose credential answers any
    // realm (see LinphoneBackend.cpp).
    void learnRealms();
    // The realm the account's requests carry credentials for unasked (its parameters').
    void setRealm(AccountRec &rec, const std::string &realm);
    void deliverState(CallId id, CallRec &rec, InvState state);
    void disconnect(CallId id, CallRec &rec);
    void endOverdueRinging();  // incoming calls that rang past the ring limit
    void orderCodecs();
    void unsubscribeAndDrop(const std::shared_ptr<linphone::Friend> &buddy);
    void retireBuddies(bool all);
    bool probeBind(int type, const std::string &address, int port) const;
    // Takes the handled messages out of the stack's store: received ones once handed on, sent ones
    // once their fate is known. The store keeps every message otherwise, each record for the day.
    void forgetHandledMessages();
    // Takes the logs of released calls out of the stack's call history, which keeps every call's
    // otherwise. A call's own log stays readable through the call until it is released.
    void forgetEndedCalls();
    // Screens the account by its registrar and proxies (see LinphoneBackend.cpp); lookUpAgain: its
    // names are looked up again although they did not change.
    void screenAccount(AccountId id, const AccountConfig &cfg, bool lookUpAgain);
    void installLookups();  // what the lookup thread found, for the accounts as they are now
    void updateTrusted();  // the gate's trusted addresses from every account's registrar and proxies

    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<linphone::CoreListener> m_listener;
    StackEvents *m_events = nullptr;
    EpConfig m_cfg;
    int m_nextTransport = 0;
    int m_udpPort = 0, m_tcpPort = 0, m_tlsPort = 0;
    AccountId m_nextAccount = 0;
    CallId m_nextCall = 0;
    BuddyId m_nextBuddy = 0;
    std::map<AccountId, AccountRec> m_accounts;
    std::map<AccountId, std::vector<AuthCredInfo>> m_creds;
    // An account's registrar and proxies: their targets (each once, however many URIs lead there),
    // the addresses in force for each, and the lookup that will bring the next ones (0: none).
    struct AccountPeers {
        std::vector<SipTarget> targets;
        std::map<std::string, SipLookup> inForce;  // by target key
        uint64_t lookup = 0;
    };
    std::map<AccountId, AccountPeers> m_accountPeers;
    LookupThread m_lookups;
    SourceGate m_gate;
    SenderScreen m_senderScreen;
    std::map<CallId, CallRec> m_calls;
    std::map<BuddyId, BuddyRec> m_buddies;
    std::vector<RetiringBuddy> m_retiring;
    std::vector<std::shared_ptr<linphone::ChatMessage>> m_received;  // handed on, still in the store
    std::vector<std::shared_ptr<linphone::ChatMessage>> m_sent;  // in the store until delivered or not
    std::vector<std::shared_ptr<linphone::CallLog>> m_endedLogs;  // in the call history until released
    std::map<std::string, uint8_t> m_priorities;  // by codec id, upper case
    int m_captureDev = kDefaultCaptureDev;
    int m_playbackDev = kDefaultPlaybackDev;
};

}  // namespace sipstack
