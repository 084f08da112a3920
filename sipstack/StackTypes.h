// Ids, enumerations, information records and event parameters of the SIP stack facade.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sipstack {

using TransportId = int;  // -1: none
using AccountId = int;  // -1: not created in the stack
using CallId = int;  // -1: none
using BuddyId = int;  // -1: not created in the stack

// Transport types, numbered as the SIP engine passes them.
enum TransportType : int { kTransportUdp = 1, kTransportTcp = 2, kTransportTls = 3 };

// Call states as INVITE session states, in the stack's numbering (0..6, which the desktop's call-state
// callback receives as a number); each is delivered once per call, Disconnected exactly once.
enum class InvState : int {
    Null = 0,
    Calling = 1,
    Incoming = 2,
    Early = 3,
    Connecting = 4,
    Confirmed = 5,
    Disconnected = 6,
};

enum MediaType : int { kMediaTypeNone = 0, kMediaTypeAudio = 1, kMediaTypeVideo = 2 };
enum CallMediaStatus : int {
    kMediaNone = 0,
    kMediaActive = 1,
    kMediaLocalHold = 2,
    kMediaRemoteHold = 3,
    kMediaError = 4
};

// Presence status of a buddy or of our own account.
enum BuddyStatus : int { kBuddyStatusUnknown = 0, kBuddyStatusOnline = 1, kBuddyStatusOffline = 2 };

struct PresenceStatus {
    int status = kBuddyStatusUnknown;
    std::string statusText;
};

struct CallMediaInfo {
    unsigned index = 0;
    int type = kMediaTypeNone;
    int status = kMediaNone;
};

struct CallInfo {
    CallId id = -1;
    AccountId accId = -1;
    std::string localUri;
    std::string remoteUri;  // the caller's address as the stack shows it, e.g. "\"Bob\" <sip:bob@host>"
    std::string callIdString;  // the SIP Call-ID
    InvState state = InvState::Null;
    std::string stateText;
    int lastStatusCode = 0;  // SIP status code of the last answer sent or received
    std::string lastReason;  // its reason phrase
    std::vector<CallMediaInfo> media;
};

struct AccountInfo {
    AccountId id = -1;
    bool isDefault = false;
    std::string uri;
    bool regIsConfigured = false;
    bool regIsActive = false;  // the registration is in force
    int regExpiresSec = 0;
    int regStatus = 0;  // SIP status code of the last registration answer
    std::string regStatusText;
    bool onlineStatus = false;
    std::string onlineStatusText;
};

struct BuddyInfo {
    std::string uri;
    bool presMonitorEnabled = false;
    PresenceStatus presStatus;
};

// A codec as the stack lists it: id "NAME/clockrate/channels", priority 0 (disabled) to 255.
struct CodecInfo {
    std::string codecId;
    uint8_t priority = 0;
    std::string desc;
};

// A sound device as the stack lists it; its index in the list is its device id.
struct AudioDevInfo {
    std::string name;
    unsigned inputCount = 0;
    unsigned outputCount = 0;
    std::string driver;
};

// Sound device ids of the stack's defaults.
constexpr int kDefaultCaptureDev = -1;
constexpr int kDefaultPlaybackDev = -2;

// ---- Event parameters ----

struct OnIncomingCallParam {
    CallId callId = -1;
};

// The reason of a registration that failed while the socket drops everything (the registrar's
// addresses could not be screened: too many for a socket filter); the log says more.
inline constexpr const char *kUnscreenedReason = "Screening failed: see stack.log";

struct OnRegStateParam {
    int status = 0;  // 0 when the request got an answer, else a stack status
    int code = 0;  // SIP status code of the registration answer (408 when none came)
    std::string reason;
    int expiration = 0;
    int retryAfterSec = 0;  // the answer's Retry-After in seconds, 0 when it had none
};

struct OnInstantMessageParam {
    std::string fromUri;
    std::string toUri;
    std::string contactUri;
    std::string contentType;
    std::string msgBody;  // the body's bytes as received (not recoded)
};

struct OnCallStateParam {
    InvState state = InvState::Null;  // the new state, also in Call::getInfo().state
};

struct OnCallMediaStateParam {};

struct OnCallTransferStatusParam {
    int statusCode = 0;
    std::string reason;
    bool finalNotify = false;
    bool cont = false;
};

struct OnBuddyStateParam {};

}  // namespace sipstack
