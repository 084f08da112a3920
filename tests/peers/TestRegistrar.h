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
    static constexpr const char *kRealm = "tarvo-test";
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
    const TempFolder &Dir() const { return m_dir; }

private:
    bool WriteConfig();
    bool WaitReady(int timeoutMs);

    TempFolder m_dir;
    PeerProcess m_proc;
    std::vector<SipUser> m_users;
    int m_agentExpires = 0;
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
