// Configuration records of the SIP stack facade: endpoint, transport, account, credentials, buddy,
// call operations and message sending. Defaults are the stack's defaults.
#pragma once

#include <string>
#include <vector>

namespace sipstack {

struct UaConfig {
    unsigned maxCalls = 4;
    std::vector<std::string> stunServer;  // "host[:port]"; the first entry is used
    std::string userAgent;  // empty: the stack's own
    // DNS servers the stack asks ("ip", or "[ip]:port"); empty: the system's.
    std::vector<std::string> nameserver;
    // An incoming call neither answered nor cancelled within this time is ended with 480, as a
    // proxy's Timer C would end it; it is reported as a call whose caller gave up (487).
    unsigned incomingRingLimitMs = 180000;
};

struct MediaConfig {
    bool noVad = false;  // liblinphone suppresses no silence in the audio it sends: already so
    // Headless audio: when both are set the stack plays this WAV file into calls and records what it
    // receives into the other, instead of using the sound devices (tests, machines without sound).
    std::string playFile;
    std::string recordFile;
    int rtpPort = 0;  // first RTP port; 0: the stack's default
};

struct LogConfig {
    unsigned level = 5;  // 0 none .. 6 everything; 4 is the stack's "info" level
    std::string filename;  // the stack's private log file (sipstack/StackLog.h); empty: no log
};

// Where the stack keeps its own files and which local address it binds (Linux only).
struct HostConfig {
    std::string dataDir;  // empty: $XDG_DATA_HOME/Tarvo/stack (or ~/.local/share/Tarvo/stack)
    std::string bindAddress;  // empty: every local address; tests use "127.0.0.1"
    // The stack takes the registration retry interval when it is created, for every account.
    unsigned regRetryIntervalSec = 20;
};

struct EpConfig {
    UaConfig uaConfig;
    MediaConfig medConfig;
    LogConfig logConfig;
    HostConfig hostConfig;
};

struct TransportConfig {
    unsigned port = 0;  // 0: any free port
    std::string boundAddress;  // empty: HostConfig::bindAddress
};

struct AuthCredInfo {
    AuthCredInfo() = default;
    AuthCredInfo(std::string scheme, std::string realm, std::string username, int dataType, std::string data)
        : scheme(std::move(scheme)), realm(std::move(realm)), username(std::move(username)), dataType(dataType),
          data(std::move(data))
    {
    }
    std::string scheme = "digest";
    std::string realm;  // "*": any realm
    std::string username;
    int dataType = 0;  // 0: plain password
    std::string data;
};

struct AccountRegConfig {
    std::string registrarUri;  // empty: no registration
    bool registerOnAdd = true;
    unsigned timeoutSec = 300;  // expiry asked of the registrar
    unsigned retryIntervalSec = 300;  // retry after a failed registration
};

struct AccountSipConfig {
    std::vector<AuthCredInfo> authCreds;
    std::vector<std::string> proxies;  // outbound proxies, "<sip:host;transport=udp>"
};

struct AccountPresConfig {
    bool publishEnabled = false;
};

struct AccountNatConfig {
    bool iceEnabled = false;
    bool turnEnabled = false;
    std::string turnServer;
    std::string turnUserName;
    std::string turnPassword;
};

struct AccountConfig {
    std::string idUri;
    AccountRegConfig regConfig;
    AccountSipConfig sipConfig;
    AccountPresConfig presConfig;
    AccountNatConfig natConfig;
};

struct BuddyConfig {
    std::string uri;
    bool subscribe = false;
};

struct SipHeader {
    std::string hName;
    std::string hValue;
};

struct SipTxOption {
    std::string targetUri;
    std::vector<SipHeader> headers;
    std::string contentType;
    std::string msgBody;
    bool isEmpty() const { return targetUri.empty() && headers.empty() && contentType.empty() && msgBody.empty(); }
};

struct CallSetting {
    explicit CallSetting(bool useDefaultValues = false) : audioCount(useDefaultValues ? 1 : 0) {}
    unsigned audioCount;
    unsigned videoCount = 0;
};

struct CallOpParam {
    explicit CallOpParam(bool useDefaultCallSetting = false) : opt(useDefaultCallSetting) {}
    CallSetting opt;
    int statusCode = 0;  // 0: the stack chooses
    std::string reason;
    SipTxOption txOption;
};

struct SendInstantMessageParam {
    std::string contentType = "text/plain";
    std::string content;  // the body's bytes, sent as they are
    SipTxOption txOption;
};

}  // namespace sipstack
