// Calls from a real dialer through a real registrar to the agent's engine: answer and hang-up,
// a caller who gives up while it rings, a message inside the call, and the SIP port checks at start.
#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "peers/AgentUnderTest.h"
#include "peers/RegisteredAgentTest.h"
#include "support/FreePort.h"
#include "peers/SippPeer.h"
#include "peers/TestPulseAudio.h"
#include "peers/TestRegistrar.h"

#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace peers;
using namespace std::chrono_literals;

namespace {

std::vector<int> StatesOf(const std::vector<CallEvent> &events, CallId id)
{
    std::vector<int> out;
    for (const auto &e : events)
        if (e.callId == id)
            out.push_back(e.state);
    return out;
}

int Count(const std::vector<int> &v, int x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

// A UDP socket on a free loopback port that stands for the dialer's RTP port.
class RtpSink {
public:
    RtpSink()
    {
        for (int attempt = 0; attempt < 20 && m_fd < 0; ++attempt) {
            m_port = testsupport::FreePort(2, false);
            m_fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(m_port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~RtpSink()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Port() const { return m_port; }
    // RTP packets (version 2) of the payload type waiting in the socket, read out.
    int CountPackets(int payloadType)
    {
        int n = 0;
        unsigned char b[2048];
        ssize_t len;
        while (m_fd >= 0 && (len = recv(m_fd, b, sizeof b, MSG_DONTWAIT)) > 0)
            n += len >= 12 && (b[0] >> 6) == 2 && (b[1] & 0x7f) == payloadType;
        return n;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

class CallPeers : public RegisteredAgentTest {
protected:
    bool StartCall(SippPeer &sipp, const std::string &scenario, const std::string &body = "HELLO", int rtpPort = 0)
    {
        std::map<std::string, std::string> keys = {
            {"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}, {"body", body}};
        if (rtpPort > 0)
            keys["rtp_port"] = std::to_string(rtpPort);
        return sipp.Start(SippScenario(scenario), m_reg.Port(), testsupport::FreePort(1, false), keys,
                          {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))});
    }

    CallId WaitIncoming(SippPeer &sipp)
    {
        if (!m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 15s)) {
            ADD_FAILURE() << "no incoming call\n" << sipp.Output();
            return -1;
        }
        return m_agent->IncomingCalls().front().callId;
    }
};

}  // namespace

TEST_F(CallPeers, AnsweredCallIsConfirmedCarriesAudioAndAMessageAndEndsWhenTheAgentHangsUp)
{
    SippPeer sipp("call");
    RtpSink dialerRtp;
    ASSERT_GT(dialerRtp.Port(), 0);
    ASSERT_TRUE(StartCall(sipp, "call_answered_rtp.xml", "TARVOACDCALL=+|*0-5b+|*1-InCall+|*", dialerRtp.Port()));
    const CallId id = WaitIncoming(sipp);
    ASSERT_GE(id, 0);
    EXPECT_EQ(m_agent->IncomingCalls().front().userPart, QStringLiteral("tarvo0001"));
    EXPECT_TRUE(m_agent->Engine().Answer(id));
    ASSERT_TRUE(m_agent->WaitCallState(5, 10s)) << sipp.Output();
    EXPECT_TRUE(m_agent->Engine().HasActiveCall());

    // The dialer's MESSAGE inside the call is parsed like any other: its record is queued.
    CallRecord rec;
    ASSERT_TRUE(m_agent->WaitUntil([&] { return CallRecordQueue::Instance()->Pop(rec); }, 10s)) << sipp.Output();
    EXPECT_EQ(rec.id, 0x5b);
    EXPECT_EQ(rec.firstName, QStringLiteral("InCall"));

    m_agent->Engine().Hangup(id);
    ASSERT_TRUE(m_agent->WaitCallState(6, 10s));
    EXPECT_EQ(sipp.Wait(15s), 0) << sipp.Output();
    EXPECT_FALSE(m_agent->Engine().HasActiveCall());
    EXPECT_TRUE(m_agent->Engine().m_account.GetCallIds().empty());

    auto states = StatesOf(m_agent->CallEvents(), id);
    EXPECT_EQ(Count(states, 5), 1);
    EXPECT_EQ(Count(states, 6), 1);
    EXPECT_EQ(states.back(), 6);
    for (size_t i = 1; i < states.size(); ++i)
        EXPECT_LT(states[i - 1], states[i]) << "states out of order";

    // At the dialer: the agent's 200 to the INVITE, and its BYE.
    bool answered200 = false;
    bool bye = false;
    for (const auto &m : sipp.Received()) {
        answered200 = answered200 || (m.status == 200 && m.Header("CSeq") == "1 INVITE");
        bye = bye || m.method == "BYE";
    }
    EXPECT_TRUE(answered200);
    EXPECT_TRUE(bye);
    // The dialer's RTP reached the agent: the headless recording holds sound, not the silence
    // written while nothing arrives.
    const std::string wav = ReadFile(m_agent->Dir().File("record.wav"));
    const size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    size_t samples = 0;
    size_t audible = 0;
    for (size_t i = data + 8; i + 1 < wav.size(); i += 2, ++samples) {
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | (static_cast<uint8_t>(wav[i + 1]) << 8));
        audible += v != 0;
    }
    EXPECT_GT(samples, 4000u);  // half a second at 8 kHz
    EXPECT_GT(audible, samples / 4) << audible << " of " << samples << " samples are not silent";
    // And the agent's audio (its headless play file, a-law as negotiated) reached the dialer's RTP port.
    const int agentPackets = dialerRtp.CountPackets(8);
    EXPECT_GT(agentPackets, 25) << "RTP packets from the agent";
    RecordProperty("agent_rtp_packets", agentPackets);
}

TEST_F(CallPeers, CallerCancelsWhileRinging)
{
    SippPeer sipp("cancel");
    ASSERT_TRUE(StartCall(sipp, "call_cancelled.xml"));
    const CallId id = WaitIncoming(sipp);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(m_agent->WaitCallState(6, 15s)) << sipp.Output();
    EXPECT_EQ(sipp.Wait(15s), 0) << sipp.Output();
    auto events = m_agent->CallEvents();
    auto states = StatesOf(events, id);
    EXPECT_EQ(Count(states, 6), 1);
    EXPECT_EQ(Count(states, 5), 0);
    EXPECT_FALSE(m_agent->Engine().HasActiveCall());
    EXPECT_TRUE(m_agent->Engine().m_account.GetCallIds().empty());
    // The call is gone: answering or hanging it up now does nothing.
    EXPECT_FALSE(m_agent->Engine().Answer(id));
    EXPECT_NO_THROW(m_agent->Engine().Hangup(id));
}

// The desktop plays the ring tone; the stack starts none of its own, which would ring a second time
// through the call's device. The stack is given a real sound server here and uses its devices, as in
// the program, so that it has a device to ring on; its log tells what it started.
TEST(CallRingPeers, StackStartsNoRingToneOfItsOwn)
{
    TestPulseAudio pulse;
    ASSERT_TRUE(pulse.Start()) << pulse.Log();
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    AgentUnderTest agent(reg);
    // The sound devices, as the program uses them, rather than the stack's file mode.
    agent.Engine().m_epConfig.medConfig.playFile.clear();
    agent.Engine().m_epConfig.medConfig.recordFile.clear();
    agent.Engine().m_epConfig.logConfig.level = 6;  // the ring player's lines are logged in full
    agent.Engine().Register();
    ASSERT_EQ(agent.WaitReg(true, 10s).code, 200);

    SippPeer sipp("ring");
    ASSERT_TRUE(sipp.Start(SippScenario("call_cancelled.xml"), reg.Port(), testsupport::FreePort(1, false),
                           {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}, {"body", "HELLO"}},
                           {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))}));
    ASSERT_TRUE(agent.WaitUntil([&] { return !agent.IncomingCalls().empty(); }, 15s)) << sipp.Output();
    ASSERT_TRUE(agent.WaitCallState(6, 15s)) << sipp.Output();
    EXPECT_EQ(sipp.Wait(15s), 0) << sipp.Output();

    const std::string log = ReadFile(agent.Dir().File("stack.log"));
    ASSERT_NE(log.find("New incoming call"), std::string::npos) << "the log does not cover the call";
    EXPECT_EQ(log.find("Starting local ringtone"), std::string::npos);
    EXPECT_EQ(log.find("rings/"), std::string::npos) << "the stack opened a ring file";
    EXPECT_EQ(log.find("ringback"), std::string::npos);
}

TEST(CallPortPeers, PortHeldByAnotherProcessIsNamedAndNothingStarts)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    AgentUnderTest agent(reg);
    // Another program holds the agent's SIP port.
    SippPeer holder("holder");
    const int port = agent.SipPort();
    ASSERT_TRUE(holder.Start(SippScenario("dialer_receiver.xml"), 0, port, {{"dialer", "x"}}));
    ASSERT_TRUE(agent.WaitUntil([&] { return !testsupport::UdpPortFree(port); }, 5s));
    const std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(holder.Pid()) + "/exe").string();

    agent.Engine().Register();
    EXPECT_FALSE(agent.Engine().m_bStarted);
    EXPECT_FALSE(agent.Engine().m_account.isValid());
    auto boxes = agent.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const QString expected =
        QStringLiteral("Error: The port [ %1 ] is occupied by process [ %2 ](PID[%3]).  Please EXIT the "
                       "process [ %2 ] and RESTART Tarvo to have the issue fixed!")
            .arg(port)
            .arg(QString::fromStdString(exe))
            .arg(holder.Pid());
    EXPECT_EQ(boxes[0].first, expected);
    EXPECT_EQ(boxes[0].second, QStringLiteral("Tarvo Remote Agent"));
    std::this_thread::sleep_for(500ms);
    for (const auto &line : reg.RequestLog())
        EXPECT_EQ(line.find("REGISTER"), std::string::npos) << line;

    // Once the other program has gone, the next registration starts the stack.
    holder.Stop();
    agent.Engine().Register();
    EXPECT_TRUE(agent.Engine().m_bStarted);
    EXPECT_EQ(agent.WaitReg(true, 10s).code, 200);
}

TEST(CallPortPeers, BusyUdpPortMovesToTheNextPort)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    AgentUnderTest agent(reg);
    const int port = agent.SipPort();
    // Held by this process (which the owner check leaves out): the stack cannot bind it.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    agent.Engine().Register();
    EXPECT_TRUE(agent.Engine().m_bStarted);
    EXPECT_TRUE(agent.MessageBoxes().empty());
    EXPECT_EQ(agent.Engine().m_udpTransportId, 0);
    EXPECT_EQ(agent.Engine().m_tcpTransportId, -1);
    EXPECT_EQ(agent.Engine().m_transportConfig.port, static_cast<unsigned>(port + 1));
    EXPECT_EQ(agent.WaitReg(true, 10s).code, 200);
    bool fromNextPort = false;
    for (const auto &line : reg.RequestLog())
        fromNextPort = fromNextPort || (line.find("REGISTER") != std::string::npos &&
                                        line.find("src=127.0.0.1:" + std::to_string(port + 1)) != std::string::npos);
    EXPECT_TRUE(fromNextPort) << reg.Log();
    close(fd);
}

// The stack holds no port of its own before the transport is made, so the configured port (free)
// is the one used, on every local address as on loopback.
TEST(CallPortPeers, ConfiguredPortIsUsedWhenFreeAndTheStackHoldsNoOtherBeforeIt)
{
    for (const char *bindAddress : {"127.0.0.1", ""}) {
        SCOPED_TRACE(std::string("bind address \"") + bindAddress + "\"");
        TempFolder dir("port");
        const auto before = SocketPorts(getpid());
        sipstack::Endpoint ep;
        ep.libCreate();
        sipstack::EpConfig cfg;
        cfg.hostConfig.bindAddress = bindAddress;
        cfg.hostConfig.dataDir = dir.File("stack");
        cfg.logConfig.filename = dir.File("stack.log");
        ep.libInit(cfg);
        EXPECT_EQ(SocketPorts(getpid()), before) << "the stack holds a port before its transport is made";

        const int port = testsupport::FreePort(1, true);
        ASSERT_GT(port, 0);
        sipstack::TransportConfig tc;
        tc.port = static_cast<unsigned>(port);
        EXPECT_EQ(ep.transportCreate(sipstack::kTransportUdp, tc), 0);
        auto after = SocketPorts(getpid());
        for (const auto &p : before)
            after.erase(p);
        EXPECT_EQ(after, (std::set<std::pair<std::string, int>>{{"udp", port}}));
        ep.libDestroy();
    }
}
