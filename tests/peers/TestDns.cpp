// A DNS server (dnsmasq) on a free loopback port for the tests.
#include "peers/TestDns.h"

#include "support/FreePort.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

TestDns::TestDns() : m_dir("dns") {}

TestDns::~TestDns() { Stop(); }

void TestDns::AddSrv(const std::string &service, const std::string &target, int port)
{
    // Each record becomes one dnsmasq option appended after the fixed ones in Start, so only
    // records added before Start are served.
    m_records.push_back("--srv-host=" + service + "," + target + "," + std::to_string(port));
}

void TestDns::AddHost(const std::string &name, const std::string &ipv4)
{
    m_records.push_back("--host-record=" + name + "," + ipv4);
}

bool TestDns::Start()
{
    // An empty folder path leaves nowhere to write dnsmasq's log, so Start fails at once.
    if (m_dir.Path().empty())
        return false;
    // Up to five tries, each on a newly probed port; a port that was free when probed can be taken
    // before dnsmasq binds it, and a zero port skips straight to the next try.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = testsupport::FreePort(1, true);
        if (m_port == 0)
            continue;
        // Nothing of the machine's own: no configuration file, no hosts file, no upstream server.
        std::vector<std::string> argv = {"dnsmasq",
                                         "--no-daemon",
                                         "--conf-file=/dev/null",
                                         "--port=" + std::to_string(m_port),
                                         "--listen-address=127.0.0.1",
                                         "--bind-interfaces",
                                         "--no-resolv",
                                         "--no-hosts",
                                         "--no-negcache",
                                         "--pid-file=",
                                         "--log-queries",
                                         "--log-facility=-"};
        if (getuid() == 0)
            argv.push_back("--user=root");  // it would drop to "nobody" otherwise
        argv.insert(argv.end(), m_records.begin(), m_records.end());
        // A process that cannot be launched at all ends Start here, since another port would not
        // help.
        if (!m_proc.Start(argv, m_dir.File("dnsmasq.log")))
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Each probe waits up to 200 ms for a reply, so this loop keeps querying until an answer,
        // the process's exit or 10 s; after that the process is stopped and another port is tried.
        while (m_proc.Running() && std::chrono::steady_clock::now() < end)
            if (DnsServerAnswers(m_port, "ready.test", 200))
                return true;
        m_proc.Stop();
    }
    return false;
}

void TestDns::Stop() { m_proc.Stop(); }

std::vector<std::string> TestDns::Queries() const
{
    std::vector<std::string> lines;
    std::istringstream in(Log());
    // Keeps each line from "query[" onward, dropping whatever the log puts before it on the line.
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find("query["); at != std::string::npos)
            lines.push_back(line.substr(at));
    return lines;
}

bool DnsServerAnswers(int port, const std::string &name, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    // Header: id, recursion desired, one question; then the name in labels, type A, class IN.
    std::string query("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    std::istringstream labels(name);
    for (std::string label; std::getline(labels, label, '.');)
        query += static_cast<char>(label.size()) + label;
    // The zero byte ends the name, then two bytes of type A and two of class IN.
    query += std::string("\x00\x00\x01\x00\x01", 5);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    bool answered = false;
    if (::poll(&p, 1, timeoutMs) > 0) {
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Any reply with a full 12-byte header and the matching id counts, whatever its answers or
        // error code, so a name the server does not know still proves it is answering.
        answered = n >= 12 && buf[0] == '\x12' && buf[1] == '\x34';
    }
    ::close(fd);
    return answered;
}

}  // namespace peers
