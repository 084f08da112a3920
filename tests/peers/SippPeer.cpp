// SIPp runs for the tests against real peers, and their message traces.
#include "peers/SippPeer.h"

#include "support/FreePort.h"
#include "peers/TestRegistrar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#ifndef TARVO_PEERS_DIR
#error "TARVO_PEERS_DIR must name tests/peers"
#endif

namespace peers {

namespace {

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Leading spaces and tabs are cut, and trailing ones plus a carriage return; an all-blank line
// gives an empty string.
std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

SipMessage MakeMessage(bool received, std::string raw)
{
    SipMessage m;
    m.received = received;
    m.raw = std::move(raw);
    size_t eol = m.raw.find("\r\n");
    m.startLine = m.raw.substr(0, eol);
    // A response such as "SIP/2.0 200 OK" gets status 200; a request such as "INVITE sip:…" gets
    // method INVITE and keeps status at its default.
    if (m.startLine.rfind("SIP/2.0 ", 0) == 0)
        m.status = std::atoi(m.startLine.c_str() + 8);
    else
        m.method = m.startLine.substr(0, m.startLine.find(' '));
    // The body is whatever follows the first blank line; without one it stays empty.
    size_t sep = m.raw.find("\r\n\r\n");
    if (sep != std::string::npos)
        m.body = m.raw.substr(sep + 4);
    return m;
}

}  // namespace

// Scans the header lines after the start line and compares names case-insensitively; the first
// match wins and an absent header gives an empty string. Compact header names match only as
// written.
std::string SipMessage::Header(const std::string &name) const
{
    const std::string want = Lower(name);
    // Without a blank line, end is npos and the scan runs to the last line.
    size_t end = raw.find("\r\n\r\n");
    size_t pos = raw.find("\r\n");
    while (pos != std::string::npos && pos < end) {
        size_t next = raw.find("\r\n", pos + 2);
        std::string line = raw.substr(pos + 2, next - pos - 2);
        size_t colon = line.find(':');
        if (colon != std::string::npos && Lower(Trim(line.substr(0, colon))) == want)
            return Trim(line.substr(colon + 1));
        pos = next;
    }
    return std::string();
}

std::vector<SipMessage> ParseSippTrace(const std::string &trace)
{
    // Each entry: a dashed line with the time, then "UDP message received [N] bytes :" or
    // "UDP message sent (N bytes):", a blank line and exactly N bytes.
    std::vector<SipMessage> out;
    size_t pos = 0;
    while (pos < trace.size()) {
        size_t r = trace.find("message received [", pos);
        size_t s = trace.find("message sent (", pos);
        if (r == std::string::npos && s == std::string::npos)
            break;
        // Whichever marker comes first in the trace decides whether the next entry was received or
        // sent.
        bool received = s == std::string::npos || (r != std::string::npos && r < s);
        size_t at = received ? r : s;
        // 18 and 14 are the lengths of "message received [" and "message sent (", so num points at
        // the byte count.
        size_t num = at + (received ? 18 : 14);
        size_t n = std::strtoul(trace.c_str() + num, nullptr, 10);
        size_t eol = trace.find('\n', num);
        if (eol == std::string::npos || eol + 2 > trace.size())
            break;
        // The blank line after the header is a single newline, so the message starts two bytes
        // after the header's end of line.
        size_t start = eol + 2;  // the blank line
        // An entry not fully written yet is left for a later read of the file.
        if (start + n > trace.size())
            break;  // still being written
        out.push_back(MakeMessage(received, trace.substr(start, n)));
        pos = start + n;
    }
    return out;
}

std::string SippScenario(const std::string &name) { return std::string(TARVO_PEERS_DIR) + "/sipp/" + name; }

SippPeer::SippPeer(std::string tag) : m_dir("sipp-" + tag) {}

SippPeer::~SippPeer() { Stop(); }

// Builds the SIPp command line: the remote address if given, the scenario, loopback and local
// port, message and error traces into the peer's folder, one -key name value per key, and the
// extra arguments last, so a -mp among them is found below.
bool SippPeer::Start(const std::string &scenario, int remotePort, int localPort,
                     const std::map<std::string, std::string> &keys, const std::vector<std::string> &extra)
{
    m_localPort = localPort;
    std::vector<std::string> argv = {"sipp"};
    if (remotePort > 0)
        argv.push_back("127.0.0.1:" + std::to_string(remotePort));
    for (const std::string &a :
         {std::string("-sf"), scenario, std::string("-i"), std::string("127.0.0.1"), std::string("-p"),
          std::to_string(localPort), std::string("-nostdin"), std::string("-trace_msg"), std::string("-message_file"),
          m_dir.File("messages.log"), std::string("-trace_err"), std::string("-error_file"), m_dir.File("errors.log")})
        argv.push_back(a);
    for (const auto &[k, v] : keys) {
        argv.push_back("-key");
        argv.push_back(k);
        argv.push_back(v);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());

    // SIPp binds its SIP port and, with -mp, its media ports as it starts, and ends at once when one
    // is taken. A media port picked free can be taken by another test's stack meanwhile: then a new
    // one is picked and SIPp started again.
    const auto mp = std::find(argv.begin(), argv.end(), std::string("-mp"));
    const bool hasMediaPort = mp != argv.end() && mp + 1 != argv.end();
    // Up to five starts; the fifth returns true even if its media port was taken. The logs are
    // removed first so MediaPortTaken never reads the failure of an earlier start.
    for (int attempt = 0;; ++attempt) {
        const int mediaPort = hasMediaPort ? std::atoi((mp + 1)->c_str()) : 0;
        std::remove(m_dir.File("screen.log").c_str());
        std::remove(m_dir.File("errors.log").c_str());
        if (!m_proc.Start(argv, m_dir.File("screen.log"), m_dir.Path()))
            return false;
        if (!hasMediaPort || attempt == 4 || !MediaPortTaken(mediaPort))
            return true;
        *(mp + 1) = std::to_string(testsupport::FreePort(4, false));
    }
}

// Waits up to 30 s for SIPp to bind the UDP port or to exit. It returns whether SIPp is still
// running, so a run that never binds within 30 s also gives true.
bool SippPeer::WaitForBind(int udpPort)
{
    // Bound or ended: whichever comes first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_proc.Running() && !SocketPorts(m_proc.Pid()).count({"udp", udpPort}) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_proc.Running();
}

// Counts the port as taken only when SIPp has exited and its output names the RTP bind failure;
// any other exit counts as not taken.
bool SippPeer::MediaPortTaken(int mediaPort)
{
    if (WaitForBind(mediaPort))
        return false;
    return Output().find("Unable to bind audio RTP socket") != std::string::npos;
}

int SippPeer::Wait(std::chrono::milliseconds timeout) { return m_proc.Wait(timeout); }

int SippPeer::Run(const std::string &scenario, int remotePort, int localPort,
                  const std::map<std::string, std::string> &keys, const std::vector<std::string> &extra,
                  std::chrono::milliseconds timeout)
{
    // A process that cannot start gives -1; a negative result from Wait also stops the process, so
    // nothing is left running.
    if (!Start(scenario, remotePort, localPort, keys, extra))
        return -1;
    int rc = Wait(timeout);
    if (rc < 0)
        Stop();
    return rc;
}

void SippPeer::Stop() { m_proc.Stop(); }

std::vector<SipMessage> SippPeer::Messages() const { return ParseSippTrace(ReadFile(m_dir.File("messages.log"))); }

std::vector<SipMessage> SippPeer::Received(const std::string &method) const
{
    std::vector<SipMessage> out;
    // An empty method selects every received message.
    for (auto &m : Messages())
        if (m.received && (method.empty() || m.method == method))
            out.push_back(std::move(m));
    return out;
}

// Re-reads and parses the whole trace every 50 ms; the predicate is checked at least once, even
// with a zero timeout.
bool SippPeer::WaitFor(const std::function<bool(const std::vector<SipMessage> &)> &pred,
                       std::chrono::milliseconds timeout) const
{
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred(Received()))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string SippPeer::Output() const
{
    std::string screen = ReadFile(m_dir.File("screen.log"));
    // Only the last 4000 characters of the screen log are kept, followed by the whole error log.
    if (screen.size() > 4000)
        screen = screen.substr(screen.size() - 4000);
    return screen + ReadFile(m_dir.File("errors.log"));
}

DialerReceiver::DialerReceiver() : m_uas("dialer") {}

bool DialerReceiver::Start(const TestRegistrar &registrar)
{
    // Up to three tries. Each starts the receiving SIPp on a free port, waits for it to bind, then
    // registers the dialer once with digest credentials and contact_port set to that port, so the
    // registrar routes the dialer's requests there. SIPp that cannot start at all ends the tries
    // at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int port = testsupport::FreePort(1, false);
        if (!m_uas.Start(SippScenario("dialer_receiver.xml"), 0, port, {{"dialer", TestRegistrar::kDialer}}))
            return false;
        if (!m_uas.WaitForBind(port))
            continue;  // the port was taken meanwhile
        SippPeer reg("dialer-register");
        int rc =
            reg.Run(SippScenario("dialer_register.xml"), registrar.Port(), testsupport::FreePort(1, false),
                    {{"dialer", TestRegistrar::kDialer}, {"contact_port", std::to_string(port)}, {"expires", "3600"}},
                    {"-m", "1", "-au", TestRegistrar::kDialer, "-ap", TestRegistrar::kDialerPassword},
                    std::chrono::seconds(15));
        if (rc == 0)
            return true;
        // The receiver is stopped before the next try on a new port.
        m_uas.Stop();
    }
    return false;
}

void DialerReceiver::Stop() { m_uas.Stop(); }

std::vector<SipMessage> DialerReceiver::Requests() const
{
    std::vector<SipMessage> out;
    // Only MESSAGE and SUBSCRIBE requests are kept; other received traffic is left out.
    for (auto &m : m_uas.Received())
        if (m.method == "MESSAGE" || m.method == "SUBSCRIBE")
            out.push_back(std::move(m));
    return out;
}

bool DialerReceiver::WaitForMessages(size_t count, std::chrono::milliseconds timeout) const
{
    return m_uas.WaitFor(
        [count](const std::vector<SipMessage> &ms) {
            size_t n = 0;
            for (const auto &m : ms)
                n += m.method == "MESSAGE";
            return n >= count;
        },
        timeout);
}

int SendThroughRegistrar(SippPeer &sipp, const TestRegistrar &registrar, const std::string &toUser,
                         const std::string &body, const std::string &from, const std::string &password)
{
    // Sends one MESSAGE through the registrar, authenticated as from. SIPp's own 10 s timeout,
    // counted as an error, ends a stalled scenario inside the 15 s wait.
    return sipp.Run(SippScenario("send_message.xml"), registrar.Port(), testsupport::FreePort(1, false),
                    {{"from_user", from}, {"to_user", toUser}, {"body", body}},
                    {"-m", "1", "-au", from, "-ap", password, "-timeout", "10s", "-timeout_error"},
                    std::chrono::seconds(15));
}

bool StartCallUntilAgentBye(SippPeer &call, const TestRegistrar &registrar, const std::string &toUser)
{
    // Starts the call without waiting for it to end; the -mp media port is the value Start
    // replaces if SIPp cannot bind it.
    return call.Start(
        SippScenario("call_until_agent_bye.xml"), registrar.Port(), testsupport::FreePort(1, false),
        {{"dialer", TestRegistrar::kDialer}, {"to_user", toUser}},
        {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false)), "-timeout", "60s", "-timeout_error"});
}

}  // namespace peers
