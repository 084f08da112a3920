// The port-owner lookup over a made-up /proc, and the engine's check against a real process.
#include "core/AgentSettings.h"
#include "core/SipEngine.h"
#include "platform/PortOwner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Header line written first into each fake UDP table, as the real tables begin with one; the
// lookup under test must pass over it and read only the rows below.
const char *kUdpHead = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
                       "inode ref pointer drops\n";
// The TCP header is shorter, but the TCP tables below are still filled with UdpRow rows, which
// share every column up to the inode.
const char *kTcpHead =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// A throwaway directory laid out like /proc: net/<table> files, plus one directory per pid holding
// fd links and an exe link. Its root is handed to the lookups in place of /proc, and it is removed
// again on destruction.
class FakeProc {
public:
    FakeProc()
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/tarvo-proc-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root + "/net");
    }
    ~FakeProc() { fs::remove_all(root); }
    // Each call rewrites the whole table: the header, then one row per line.
    void Table(const std::string &name, const std::string &head, const std::vector<std::string> &rows)
    {
        std::ofstream f(root + "/net/" + name);
        f << head;
        for (auto &r : rows)
            f << r << "\n";
    }
    // A process with the given socket inodes; exe empty: its file name cannot be read.
    void Process(int pid, const std::vector<unsigned long> &inodes, const std::string &exe, bool readableFds = true)
    {
        std::string base = root + "/" + std::to_string(pid);
        fs::create_directories(base);
        if (readableFds) {
            fs::create_directories(base + "/fd");
            // Socket descriptors are numbered from 3. fd 0 links to /dev/null, so every readable
            // process also has one entry that is not a socket and must be skipped.
            int n = 3;
            fs::create_symlink("/dev/null", base + "/fd/0");
            for (unsigned long i : inodes)
                fs::create_symlink("socket:[" + std::to_string(i) + "]", base + "/fd/" + std::to_string(n++));
        }
        // With no exe link, the holder's program cannot be read.
        if (!exe.empty())
            fs::create_symlink(exe, base + "/exe");
    }
    std::string root;
};

// Builds a table row whose inode is the tenth whitespace-separated field. The local address is hex
// ip:port, so 13C4 is port 5060 and 13C5 is 5061.
std::string UdpRow(const char *localHex, unsigned long inode)
{
    return std::string("  1: ") + localHex +
           " 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 " + std::to_string(inode) +
           " 2 0000000000000000 0";
}

}  // namespace

TEST(PortOwner, InodesOnThePortFromEveryTableForm)
{
    FakeProc proc;
    // The garbage line and the short row must be skipped without error. The short row even names
    // port 5060, but it has no inode column.
    proc.Table("udp", kUdpHead,
               {UdpRow("0100007F:13C4", 111),  // 127.0.0.1:5060
                UdpRow("00000000:13C5", 222),  // another port
                "  garbage line", "  3: 00000000:13C4 00000000:0000 07 short"});
    proc.Table("udp6", kUdpHead, {UdpRow("00000000000000000000000000000000:13C4", 333)});
    EXPECT_EQ(SocketInodesOnPort(proc.root + "/net/udp", 5060), (std::vector<unsigned long>{111}));
    EXPECT_EQ(SocketInodesOnPort(proc.root + "/net/udp6", 5060), (std::vector<unsigned long>{333}));
    EXPECT_EQ(SocketInodesOnPort(proc.root + "/net/udp", 5061), (std::vector<unsigned long>{222}));
    EXPECT_TRUE(SocketInodesOnPort(proc.root + "/net/udp", 5062).empty());
    EXPECT_TRUE(SocketInodesOnPort(proc.root + "/net/missing", 5060).empty());
    EXPECT_TRUE(SocketInodesOnPort(proc.root + "/net/udp", 0).empty());
}

TEST(PortOwner, NamesEveryReadableHolderButOurselves)
{
    FakeProc proc;
    proc.Table("udp", kUdpHead, {UdpRow("0100007F:13C4", 111), UdpRow("00000000:13C4", 112)});
    proc.Table("udp6", kUdpHead, {UdpRow("00000000000000000000000000000000:13C4", 333)});
    // The TCP row matches the port, but no process below links inode 444.
    proc.Table("tcp", kTcpHead, {UdpRow("0100007F:13C4", 444)});
    proc.Table("tcp6", kTcpHead, {});
    proc.Process(40, {111, 112}, "/usr/bin/other-phone");  // two rows, one process
    proc.Process(41, {333}, "");  // its program cannot be named
    proc.Process(42, {333}, "/usr/bin/v6-phone");
    proc.Process(43, {111}, "/usr/bin/no-fds", false);  // another user's process
    proc.Process(50, {111}, "/usr/bin/ourselves");
    proc.Process(60, {999}, "/usr/bin/unrelated");
    // 50 is passed as our own pid and left out. 41 has no readable exe, 43 has no fd directory,
    // and 60 holds an unrelated inode. Process 40 holds two matching inodes yet must appear once.
    std::vector<PortOwner> owners = FindPortOwners(PortProtocol::Udp, 5060, 50, proc.root);
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_EQ(owners[0].pid, 40);
    EXPECT_EQ(owners[0].exePath, "/usr/bin/other-phone");
    EXPECT_EQ(owners[1].pid, 42);
    std::vector<PortOwner> tcp = FindPortOwners(PortProtocol::Tcp, 5060, 0, proc.root);
    EXPECT_TRUE(tcp.empty());  // inode 444 is held by nobody
    EXPECT_TRUE(FindPortOwners(PortProtocol::Udp, 5070, 0, proc.root).empty());
}

// A child process holds a UDP port: the engine names it with the exact message and starts nothing.
TEST(PortOwner, EngineRefusesToStartWhenAnotherProcessHoldsThePort)
{
    // The child writes its bound port into the pipe, so the read below also waits until the socket
    // exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Binding to port 0 lets the kernel pick a free port; getsockname then reads back which
        // one.
        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
        // After reporting the port, pause() keeps the socket open until the parent's SIGKILL.
        int port = ntohs(a.sin_port);
        (void)!::write(ready[1], &port, sizeof port);
        ::pause();
        ::_exit(0);
    }
    int port = 0;
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(ready[0]);
    ::close(ready[1]);

    std::vector<std::pair<QString, QString>> shown;
    // The hook captures the notice's text and caption instead of showing them.
    SetPortOwnerNoticeHook([&](const QString &text, const QString &caption) { shown.emplace_back(text, caption); });
    AgentSettings::Instance()->SetSipPort(port);
    bool started = true;
    int state = -1;
    {
        // The engine is scoped so it is destroyed before the child is killed and the hook is
        // cleared.
        SipEngine engine;
        engine.Start();
        started = engine.m_bStarted;
        state = engine.m_endpoint.libGetState();
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    SetPortOwnerNoticeHook({});
    AgentSettings::DeleteInstance();

    EXPECT_FALSE(started);
    EXPECT_EQ(state, sipstack::kLibNull);  // nothing of the stack was created
    // The child is a fork of this test, so its exe link names this test binary.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    QString expected =
        QString("Error: The port [ %1 ] is occupied by process [ %2 ](PID[%3]).  Please EXIT the process [ %2 ] "
                "and RESTART Tarvo to have the issue fixed!")
            .arg(QString::number(port), QString::fromStdString(exe), QString::number(child));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, expected);
    EXPECT_EQ(shown[0].second, QString("Tarvo Remote Agent"));
}

TEST(PortOwner, OurOwnSocketIsNotAnotherProcess)
{
    // A port bound by this process itself, to check that our own pid is left out.
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    int port = ntohs(a.sin_port);
    // Excluding our pid leaves nothing, while excluding pid 0 finds us. IsUdpPortOccupied must not
    // count our own socket.
    EXPECT_TRUE(FindPortOwners(PortProtocol::Udp, port, ::getpid()).empty());
    std::vector<PortOwner> all = FindPortOwners(PortProtocol::Udp, port, 0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].pid, ::getpid());
    EXPECT_FALSE(IsUdpPortOccupied(port));
    ::close(s);
}
