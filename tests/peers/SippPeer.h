// SIPp runs for the tests against real peers, and the SIP messages they exchanged, read back from
// SIPp's message trace byte for byte.
#pragma once

#include "peers/PeerProcess.h"
#include "peers/TestRegistrar.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace peers {

// One SIP message as it went over the wire.
struct SipMessage {
    bool received = false;  // true: received by SIPp; false: sent by SIPp
    std::string raw;  // the whole message
    std::string startLine;
    std::string method;  // request method, or empty for a response
    int status = 0;  // response status code, or 0 for a request
    std::string body;  // the bytes after the blank line

    // The first value of a header (name compared without letter case, compact forms not mapped).
    std::string Header(const std::string &name) const;
};

// Parses a SIPp message trace (-trace_msg) into its messages.
std::vector<SipMessage> ParseSippTrace(const std::string &trace);

// The path of a scenario file shipped with the tests (tests/peers/sipp/<name>).
std::string SippScenario(const std::string &name);

// One SIPp process.
class SippPeer {
public:
    explicit SippPeer(std::string tag);
    ~SippPeer();

    // Starts SIPp with the scenario against 127.0.0.1:remotePort (0: no remote, a server scenario)
    // on the local port, with the keys (-key name value) and extra arguments.
    bool Start(const std::string &scenario, int remotePort, int localPort,
               const std::map<std::string, std::string> &keys = {}, const std::vector<std::string> &extra = {});
    // Waits for SIPp to end by itself: its exit status (0: every call succeeded), or -1 on timeout.
    int Wait(std::chrono::milliseconds timeout);
    // Start then Wait.
    int Run(const std::string &scenario, int remotePort, int localPort, const std::map<std::string, std::string> &keys,
            const std::vector<std::string> &extra, std::chrono::milliseconds timeout);
    void Stop();
    bool Running() { return m_proc.Running(); }
    // Waits until SIPp has bound the UDP port or ended (30 s at most); true while it runs.
    bool WaitForBind(int udpPort);
    pid_t Pid() const { return m_proc.Pid(); }

    int LocalPort() const { return m_localPort; }
    std::vector<SipMessage> Messages() const;
    std::vector<SipMessage> Received(const std::string &method = std::string()) const;
    // Polls the trace until the predicate holds for the received messages, or the time is up.
    bool WaitFor(const std::function<bool(const std::vector<SipMessage> &)> &pred,
                 std::chrono::milliseconds timeout) const;
    std::string Output() const;  // screen output and errors, for failure messages

private:
    // Waits until SIPp has bound the media port or ended; true when it ended on a taken media port.
    bool MediaPortTaken(int mediaPort);

    TempFolder m_dir;
    PeerProcess m_proc;
    int m_localPort = 0;
};

// The dialer's receiving side: SIPp registered at the registrar as the dialer user, answering every
// MESSAGE and SUBSCRIBE with 200 and keeping what it received.
class DialerReceiver {
public:
    DialerReceiver();
    bool Start(const TestRegistrar &registrar);
    void Stop();
    std::vector<SipMessage> Received(const std::string &method = std::string()) const { return m_uas.Received(method); }
    // Received MESSAGE and SUBSCRIBE requests in arrival order.
    std::vector<SipMessage> Requests() const;
    bool WaitForMessages(size_t count, std::chrono::milliseconds timeout) const;
    std::string Output() const { return m_uas.Output(); }

private:
    SippPeer m_uas;
};

// The dialer (or another user, with its password) sends one MESSAGE with the body to the user
// through the registrar, answering its challenge: SIPp's exit status (0: answered 200, -1: not ended
// within 15 s). What was exchanged stays readable in sipp.
int SendThroughRegistrar(SippPeer &sipp, const TestRegistrar &registrar, const std::string &toUser,
                         const std::string &body, const std::string &from = TestRegistrar::kDialer,
                         const std::string &password = TestRegistrar::kDialerPassword);

// The dialer calls the user through the registrar (a call answered automatically), talks until the
// agent's BYE and answers it; the call ends with an error when none comes within 60 s. False when
// SIPp could not start.
bool StartCallUntilAgentBye(SippPeer &call, const TestRegistrar &registrar, const std::string &toUser = "1001");

}  // namespace peers
