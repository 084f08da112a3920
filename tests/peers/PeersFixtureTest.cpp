// The real-peer fixture itself: the registrar authenticates and relays, SIPp registers and its
// receiver keeps what reached it byte for byte.
#include "support/FreePort.h"
#include "peers/SippPeer.h"
#include "peers/TestRegistrar.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace peers;
using namespace std::chrono_literals;

namespace {

int RegisterWithSipp(const TestRegistrar &reg, const std::string &user, const std::string &password)
{
    SippPeer sipp("register");
    return sipp.Run(
        SippScenario("dialer_register.xml"), reg.Port(), testsupport::FreePort(1, false),
        {{"dialer", user}, {"contact_port", std::to_string(testsupport::FreePort(1, false))}, {"expires", "60"}},
        {"-m", "1", "-au", user, "-ap", password, "-timeout", "5s", "-timeout_error"}, 10s);
}

}  // namespace

TEST(PeersFixture, RegistrarAcceptsGoodCredentialsOnly)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    EXPECT_TRUE(SipServerAnswers(reg.Port(), 1000));
    EXPECT_EQ(RegisterWithSipp(reg, "1001", "agent-pw"), 0);
    EXPECT_NE(RegisterWithSipp(reg, "1001", "wrong"), 0);
    EXPECT_NE(RegisterWithSipp(reg, "nobody", "agent-pw"), 0);
    reg.Stop();
    EXPECT_FALSE(SipServerAnswers(reg.Port(), 300));
    // A restart comes back on the same port.
    const int port = reg.Port();
    ASSERT_TRUE(reg.Start()) << reg.Log();
    EXPECT_EQ(reg.Port(), port);
    EXPECT_EQ(RegisterWithSipp(reg, "1002", "agent-pw"), 0);
}

TEST(PeersFixture, MessageReachesTheRegisteredDialerWithItsExactBytes)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    DialerReceiver dialer;
    ASSERT_TRUE(dialer.Start(reg)) << dialer.Output();

    const std::string body = "AGENTSTS=1 \xc4\xe3\xba\xc3";  // with two GBK characters
    SippPeer agent("agent-message");
    EXPECT_EQ(SendThroughRegistrar(agent, reg, TestRegistrar::kDialer, body, "1001", "agent-pw"), 0)
        << agent.Output();
    ASSERT_TRUE(dialer.WaitForMessages(1, 5s)) << dialer.Output();
    auto got = dialer.Received("MESSAGE");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, body + "\r\n");  // SIPp ends every body line with CRLF
    EXPECT_EQ(got[0].Header("Content-Type"), "text/plain");
    EXPECT_NE(got[0].Header("From").find("sip:1001@"), std::string::npos);
}

TEST(PeersFixture, TraceParserKeepsBodiesWhole)
{
    using namespace std::string_literals;
    const std::string trace = "----------------------------------------------- 2026-01-01 00:00:00.000000\n"
                              "UDP message received [49] bytes :\n\n"
                              "MESSAGE sip:a@b SIP/2.0\r\nContent-Length: 3\r\n\r\nx\0y"s
                              "\n----------------------------------------------- 2026-01-01 00:00:00.000001\n"
                              "UDP message sent (29 bytes):\n\n"
                              "SIP/2.0 200 OK\r\nCSeq: 1 X\r\n\r\n\n"
                              "----- partial\nUDP message received [999] bytes :\n\nMESS"s;
    auto ms = ParseSippTrace(trace);
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_TRUE(ms[0].received);
    EXPECT_EQ(ms[0].method, "MESSAGE");
    EXPECT_EQ(ms[0].body, std::string("x\0y", 3));
    EXPECT_EQ(ms[0].Header("content-length"), "3");
    EXPECT_FALSE(ms[1].received);
    EXPECT_EQ(ms[1].status, 200);
    EXPECT_EQ(ms[1].Header("CSeq"), "1 X");
}

// True while the process exists and has not ended (a zombie left to an absent reaper counts as ended).
static bool ProcessAlive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state))
        return false;
    return state != "Z" && state != "X";
}

TEST(PeersFixture, PeerEndsWhenTheTestProcessDiesWithoutStoppingIt)
{
    // A test process that starts a peer and then dies (as on a crash or a kill on timeout) must not
    // leave the peer running.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TempFolder dir("guard");
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(fds[0]);
        auto *peer = new PeerProcess();  // never stopped: the process ends under it
        pid_t pid = peer->Start({"sleep", "600"}, dir.File("sleep.log")) ? peer->Pid() : -1;
        (void)!write(fds[1], &pid, sizeof pid);
        _exit(0);
    }
    close(fds[1]);
    pid_t peer = -1;
    ASSERT_EQ(read(fds[0], &peer, sizeof peer), static_cast<ssize_t>(sizeof peer));
    close(fds[0]);
    waitpid(test, nullptr, 0);
    ASSERT_GT(peer, 0);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (ProcessAlive(peer) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    const bool alive = ProcessAlive(peer);
    if (alive)
        kill(-peer, SIGKILL);
    EXPECT_FALSE(alive) << "the peer outlived the test process";
}

TEST(PeersFixture, SippMovesToAnotherMediaPortWhenItsOwnIsTaken)
{
    // Another test's stack may bind the media port picked for SIPp before SIPp does.
    const int taken = testsupport::FreePort(4, false);
    ASSERT_GT(taken, 0);
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(taken));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    SippPeer call("taken-media-port");
    ASSERT_TRUE(call.Start(SippScenario("call_until_agent_bye.xml"), testsupport::FreePort(1, false),
                           testsupport::FreePort(1, false), {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}},
                           {"-m", "1", "-mp", std::to_string(taken), "-timeout", "60s"}));
    // It bound another media port and sends its INVITE (to nobody) instead of ending.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (call.Running() && call.Messages().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(call.Messages().empty()) << call.Output();
    EXPECT_TRUE(call.Running()) << call.Output();
    call.Stop();
    close(holder);
}
