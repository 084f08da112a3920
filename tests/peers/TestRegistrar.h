// A kamailio registrar and proxy on a free loopback port, started and stopped by a test.
// Digest authentication against its own user table, MESSAGE and INVITE relay to registered users,
// presence server; SUBSCRIBEs addressed to the dialer user are relayed to the dialer.
#pragma once

#include "peers/PeerProcess.h"

#include <string>
#include <utility>
#include <vector>

namespace peers {

struct SipUser {
    std::string name;
    std::string password;
};

class TestRegistrar {
public:
    static constexpr const char *kRealm = "tarvo-test";  // the realm it starts with
    static constexpr const char *kDialer = "tarvo0001";
    static constexpr const char *kDialerPassword = "dialer-pw";

    TestRegistrar();
    ~TestRegistrar();

    // The users besides the dialer; the defaults are the agent users "1001".."1004" with
    // password "agent-pw". The REGISTERs of "1004" are challenged with 407 (proxy authentication).
    void SetUsers(std::vector<SipUser> users) { m_users = std::move(users); }
    // Set before Start: the agents' registrations (not the dialer's) last at most this long, so that
    // an agent refreshes within seconds (e.g. to find the registrar gone). 0: as long as asked.
    void SetAgentExpires(int seconds) { m_agentExpires = seconds; }
    // Set before Start: each nonce is taken once only; a credential used again is challenged as stale.
    void SetOneTimeNonce(bool once) { m_oneTimeNonce = once; }
    // While it runs: the realm of its challenges from now on (and the one it checks credentials
    // against). False when the server did not take it.
    bool SetRealm(const std::string &realm);

    // Starts kamailio on free ports (the same ports again after a Stop) and waits until it answers.
    bool Start();
    void Stop();
    bool Running() { return m_proc.Running(); }

    int Port() const { return m_port; }  // registrar: UDP and TCP
    int ProxyPort() const { return m_proxyPort; }  // a second UDP port of the same server, for outbound-proxy tests
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Log() const { return ReadFile(m_dir.File("kamailio.log")); }
    // The request lines logged by the server:
    // "TARVO-REQ <method> <ruri> from=... src=... rcvport=... cid=<Call-ID> cseq=<CSeq number>".
    std::vector<std::string> RequestLog() const;
    // The challenges it sent (401 or 407): "TARVO-CHALLENGE <method> from=... cid=<Call-ID>
    // cseq=<CSeq number> rc=<why: -4 expired, -5 no credentials, -6 used up...> realm=<realm>".
    std::vector<std::string> ChallengeLog() const;
    const TempFolder &Dir() const { return m_dir; }

private:
    bool WriteConfig();
    bool WaitReady(int timeoutMs);
    std::vector<std::string> LogLines(const std::string &tag) const;

    TempFolder m_dir;
    PeerProcess m_proc;
    std::vector<SipUser> m_users;
    int m_agentExpires = 0;
    bool m_oneTimeNonce = false;
    int m_port = 0;
    int m_proxyPort = 0;
};

// The index of the first (last) line of a request log (TestRegistrar::RequestLog) at or after start
// for a request of the method from the user, or -1.
int FirstRequest(const std::vector<std::string> &log, size_t start, const std::string &method, const std::string &user);
int LastRequest(const std::vector<std::string> &log, size_t start, const std::string &method, const std::string &user);

// True when a SIP server answers an OPTIONS request on 127.0.0.1:port (UDP) within the time.
bool SipServerAnswers(int port, int timeoutMs);

}  // namespace peers
