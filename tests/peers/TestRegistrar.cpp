// A kamailio registrar and proxy on a free loopback port, started and stopped by a test.
#include "peers/TestRegistrar.h"

#include "support/FreePort.h"

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#ifndef TARVO_PEERS_DIR
#error "TARVO_PEERS_DIR must name tests/peers"
#endif

namespace peers {

namespace {

// The packaged db_text table files, copied into the temporary folder by WriteConfig on every
// start.
const char *const kDbTemplates = "/usr/share/kamailio/dbtext/kamailio";

// Where the packaged modules are: /usr/lib/<multiarch>/kamailio/modules on Debian.
std::string ModuleDir()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // With an error code a missing /usr/lib just ends the loop without throwing; the first
    // subfolder, in directory order, whose kamailio/modules holds registrar.so is taken.
    for (const auto &e : fs::directory_iterator("/usr/lib", ec)) {
        const fs::path candidate = e.path() / "kamailio" / "modules";
        if (fs::exists(candidate / "registrar.so", ec))
            return candidate.string() + "/";
    }
    return "/usr/lib/kamailio/modules/";
}

// Replaces every occurrence; the search resumes after the inserted text, so a replacement that
// contains the pattern is not rescanned, e.g. "@PORT@:@PORT@" with "5060" gives "5060:5060".
std::string Replace(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TestRegistrar::TestRegistrar() : m_dir("registrar")
{
    // Default users "1001" to "1004", all with the same password; SetUsers replaces them.
    for (int i = 1; i <= 4; ++i)
        m_users.push_back({"100" + std::to_string(i), "agent-pw"});
}

TestRegistrar::~TestRegistrar() { Stop(); }

bool TestRegistrar::WriteConfig()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Errors are ignored here; a folder that could not be made shows up as a failed WriteFile
    // below.
    fs::create_directories(m_dir.File("db"), ec);
    fs::create_directories(m_dir.File("run"), ec);
    // Fresh tables each start: db_text cannot reload presence rows with an empty sender.
    for (const auto &e : fs::directory_iterator(kDbTemplates, ec)) {
        std::string name = e.path().filename().string();
        std::string data = ReadFile(e.path().string());
        if (name == "presentity" || name == "active_watchers" || name == "watchers")
            data = data.substr(0, data.find('\n') + 1);
        if (!WriteFile(m_dir.File("db/" + name), data))
            return false;
    }
    std::ostringstream sub;
    // The db_text header naming the subscriber columns; each row below fills them in this order,
    // separated by colons.
    sub << "id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) \n";
    int id = 1;
    // The dialer always gets id 1, then the users in order, e.g. the defaults get ids 2 to 5.
    sub << id++ << ":" << kDialer << ":127.0.0.1:" << kDialerPassword << ":x:x\n";
    for (const auto &u : m_users)
        sub << id++ << ":" << u.name << ":127.0.0.1:" << u.password << ":x:x\n";
    if (!WriteFile(m_dir.File("db/subscriber"), sub.str()))
        return false;

    std::string cfg = ReadFile(std::string(TARVO_PEERS_DIR) + "/kamailio.cfg.in");
    if (cfg.empty())
        return false;
    cfg = Replace(cfg, "@DIR@", m_dir.Path());
    cfg = Replace(cfg, "@PROXYPORT@", std::to_string(m_proxyPort));
    cfg = Replace(cfg, "@PORT@", std::to_string(m_port));
    cfg = Replace(cfg, "@DIALER@", kDialer);
    cfg = Replace(cfg, "@AGENTEXPIRES@", std::to_string(m_agentExpires));
    cfg = Replace(cfg, "@ONETIMENONCE@", m_oneTimeNonce ? "1" : "0");
    cfg = Replace(cfg, "@MODDIR@", ModuleDir());
    return WriteFile(m_dir.File("kamailio.cfg"), cfg);
}

bool TestRegistrar::Start()
{
    if (m_dir.Path().empty())
        return false;
    // A running server is left as it is, so settings changed since its start only apply after a
    // Stop and a new Start.
    if (m_proc.Running())
        return true;
    // Ports kept from an earlier Start are reused after a Stop, and then only one attempt is made,
    // since retrying on the same ports would not help.
    const bool samePorts = m_port != 0;
    for (int attempt = 0; attempt < (samePorts ? 1 : 5); ++attempt) {
        if (!samePorts) {
            m_port = testsupport::FreePort(1, true);
            m_proxyPort = testsupport::FreePort(1, false);
            // A zero port or the same port twice wastes the attempt and moves on to the next.
            if (m_port == 0 || m_proxyPort == 0 || m_port == m_proxyPort)
                continue;
        }
        // The configuration is rewritten on every attempt because it embeds the ports chosen for
        // that attempt.
        if (!WriteConfig())
            return false;
        // -DD: stay in the foreground (our child) but fork the workers; its group is stopped as one.
        std::vector<std::string> argv = {"kamailio",
                                         "-f",
                                         m_dir.File("kamailio.cfg"),
                                         "-P",
                                         m_dir.File("kamailio.pid"),
                                         "-DD",
                                         "-E",
                                         "-m",
                                         "32",
                                         "-M",
                                         "8",
                                         "-Y",
                                         m_dir.File("run"),
                                         "-w",
                                         m_dir.Path()};
        if (!m_proc.Start(argv, m_dir.File("kamailio.log")))
            return false;
        if (WaitReady(10000))
            return true;
        // A server that did not answer within 10 s is stopped before new ports are tried.
        m_proc.Stop();
    }
    return false;
}

void TestRegistrar::Stop() { m_proc.Stop(); }

bool TestRegistrar::WaitReady(int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!m_proc.Running())
            return false;
        // Each probe waits up to 200 ms, so the loop does not spin; a server that has exited ends
        // the wait at once.
        if (SipServerAnswers(m_port, 200))
            return true;
    }
    return false;
}

bool TestRegistrar::SetRealm(const std::string &realm)
{
    PeerProcess kamcmd;
    // Writes the realm into the server's shared variable "realm" through its control socket in the
    // temporary folder, with a one-shot kamcmd run.
    if (!kamcmd.Start({"kamcmd", "-s", "unix:" + m_dir.File("kamailio.ctl"), "pv.shvSet", "realm", "str", realm},
                      m_dir.File("kamcmd.log")))
        return false;
    // Success only when kamcmd exits with status 0 within 30 s.
    return kamcmd.Wait(std::chrono::seconds(30)) == 0;
}

std::vector<std::string> TestRegistrar::LogLines(const std::string &tag) const
{
    std::vector<std::string> lines;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) {
        // Keeps each line from the tag onward, dropping whatever the log puts before it on the
        // line.
        size_t at = line.find(tag);
        if (at != std::string::npos)
            lines.push_back(line.substr(at));
    }
    return lines;
}

std::vector<std::string> TestRegistrar::RequestLog() const { return LogLines("TARVO-REQ "); }

std::vector<std::string> TestRegistrar::ChallengeLog() const { return LogLines("TARVO-CHALLENGE "); }

int FirstRequest(const std::vector<std::string> &log, size_t start, const std::string &method, const std::string &user)
{
    // The space after the method keeps "SUB" from matching "SUBSCRIBE", and the "@" after the user
    // keeps "100" from matching "1001".
    for (size_t i = start; i < log.size(); ++i)
        if (log[i].find("TARVO-REQ " + method + " ") != std::string::npos &&
            log[i].find("from=sip:" + user + "@") != std::string::npos)
            return int(i);
    return -1;
}

int LastRequest(const std::vector<std::string> &log, size_t start, const std::string &method, const std::string &user)
{
    int last = -1;
    for (int i = int(start); (i = FirstRequest(log, size_t(i), method, user)) >= 0; ++i)
        last = i;
    return last;
}

bool SipServerAnswers(int port, int timeoutMs)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel pick a loopback port, read back so the Via and From carry
    // the port the reply must reach.
    bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof me);
    socklen_t len = sizeof me;
    getsockname(fd, reinterpret_cast<sockaddr *>(&me), &len);
    const int myPort = ntohs(me.sin_port);
    std::ostringstream req;
    // The branch and Call-ID include the process id and local port, so probes from different
    // processes or sockets differ.
    req << "OPTIONS sip:127.0.0.1:" << port << " SIP/2.0\r\n"
        << "Via: SIP/2.0/UDP 127.0.0.1:" << myPort << ";branch=z9hG4bK-probe" << getpid() << "-" << myPort
        << ";rport\r\n"
        << "Max-Forwards: 70\r\n"
        << "From: <sip:probe@127.0.0.1:" << myPort << ">;tag=probe" << myPort << "\r\n"
        << "To: <sip:127.0.0.1:" << port << ">\r\n"
        << "Call-ID: probe-" << getpid() << "-" << myPort << "@127.0.0.1\r\n"
        << "CSeq: 1 OPTIONS\r\n"
        << "Content-Length: 0\r\n\r\n";
    const std::string msg = req.str();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    bool answered = false;
    if (poll(&p, 1, timeoutMs) > 0) {
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Any SIP response counts, whatever its status code, since any answer shows the server is
        // processing requests.
        answered = n > 8 && std::string(buf, 8) == "SIP/2.0 ";
    }
    close(fd);
    return answered;
}

}  // namespace peers
