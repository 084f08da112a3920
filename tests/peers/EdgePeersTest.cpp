// The agent's SIP edge against a real registrar and SIPp: datagrams that do not come from the
// registrar are dropped unanswered and never reach the desktop or the dialer parser (also in a flood,
// also a BYE with a call's identifiers), the dialer's own traffic is never refused,
// a call that comes while another rings is busy, a ring that nobody ends is ended, and a hang-up's
// callback can wait for another thread that reads the call list.
#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "peers/AgentUnderTest.h"
#include "peers/SippPeer.h"
#include "peers/TestDns.h"
#include "peers/TestRegistrar.h"
#include "support/FreePort.h"
#include "support/LoopbackUdp.h"
#include "support/ScriptedDns.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

using namespace peers;
using namespace std::chrono_literals;
using testsupport::LoopbackUdp;
using testsupport::ScriptedDns;

namespace {

class EdgePeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_reg.Start()) << m_reg.Log();
        m_agent = std::make_unique<AgentUnderTest>(m_reg);
    }
    void Register()
    {
        m_agent->Engine().Register();
        ASSERT_EQ(m_agent->WaitReg(true, 60s).code, 200);
    }

    // SIPp straight to the agent's port, bypassing the registrar.
    bool StartDirect(SippPeer &sipp, const std::string &scenario, const std::vector<std::string> &extra,
                     const std::map<std::string, std::string> &keys = {})
    {
        std::map<std::string, std::string> all = {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}};
        all.insert(keys.begin(), keys.end());
        return sipp.Start(SippScenario(scenario), m_agent->SipPort(), testsupport::FreePort(1, false), all, extra);
    }
    // SIPp as the dialer, through the registrar.
    bool StartDialerCall(SippPeer &sipp, const std::string &scenarioPath)
    {
        return sipp.Start(scenarioPath, m_reg.Port(), testsupport::FreePort(1, false),
                          {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}, {"body", "HELLO"}},
                          {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))});
    }
    // The dialer's call through the registrar reaches the desktop, is answered and ended by the agent.
    void DialerCallIsAnswered()
    {
        SippPeer call("dialer-call");
        ASSERT_TRUE(StartDialerCall(call, SippScenario("call_answered.xml")));
        ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 60s)) << call.Output();
        const IncomingEvent in = m_agent->IncomingCalls().back();
        EXPECT_EQ(in.userPart, QStringLiteral("tarvo0001"));
        EXPECT_TRUE(m_agent->Engine().Answer(in.callId));
        ASSERT_TRUE(m_agent->WaitCallState(5, 60s)) << call.Output();
        ASSERT_TRUE(InCallMessageAnswered(call)) << call.Output();
        m_agent->Engine().Hangup(in.callId);
        EXPECT_EQ(call.Wait(60s), 0) << call.Output();
    }
    // Registered at "example.test", found through the DNS server's service record of the registrar.
    void RegisterThroughDns(ScriptedDns &dns)
    {
        dns.AddSrv("_sip._udp.example.test", "registrar.example.test", m_reg.Port());
        dns.AddHost("registrar.example.test", "127.0.0.1");
        m_agent->Engine().m_epConfig.uaConfig.nameserver = {dns.Server()};
        AgentSettings::Instance()->UpdateValues(
            [](AgentSettingsValues &v) { v.sipdomain = QStringLiteral("example.test"); });
        Register();
    }
    // Registered through the DNS server, which knows the outbound proxy "proxy.example.test" too.
    void RegisterThroughDnsKnowingAProxy(ScriptedDns &dns)
    {
        dns.AddSrv("_sip._udp.proxy.example.test", "proxyhost.example.test", m_reg.ProxyPort());
        dns.AddHost("proxyhost.example.test", "127.0.0.1");
        RegisterThroughDns(dns);
    }
    // The DNS server holds every answer back, and the proxy's name is applied (the agent has not
    // registered again yet). Returns the count of registration events so far.
    size_t HoldDnsAndApplyProxyName(ScriptedDns &dns)
    {
        dns.Hold();
        AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) {
            v.sipproxy = QStringLiteral("proxy.example.test");
            v.sippxtype = 1;
        });
        return m_agent->RegEvents().size();
    }
    // A record from the dialer through the registrar reaches the parser.
    void DialerRecordGetsIn(int id)
    {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", id);
        SippPeer dialer("dialer-message");
        EXPECT_EQ(SendThroughRegistrar(dialer, m_reg, "1001",
                                       std::string("TARVOACDCALL=+|*0-") + hex + "+|*1-Ann+|*3-5550100+|*"),
                  0)
            << dialer.Output();
        CallRecord r;
        ASSERT_TRUE(m_agent->WaitUntil([&] { return CallRecordQueue::Instance()->Pop(r); }, 10s));
        EXPECT_EQ(r.id, id);
    }
    // The registration events from the index on, up to the first success: none may be a failure.
    std::string FailuresBeforeRegistered(size_t from) const
    {
        std::string failures;
        for (const RegEvent &e : m_agent->RegEvents()) {
            if (from > 0) {
                --from;
                continue;
            }
            if (e.active)
                break;
            if (e.code / 100 != 2)
                failures += std::to_string(e.code) + " " + e.text + "; ";
        }
        return failures;
    }
    // The dialer's scenario sends a MESSAGE inside the call before it waits for the hang-up.
    static bool InCallMessageAnswered(const SippPeer &call)
    {
        return call.WaitFor(
            [](const std::vector<SipMessage> &got) {
                for (const SipMessage &m : got)
                    if (m.status == 200 && m.Header("CSeq") == "2 MESSAGE")
                        return true;
                return false;
            },
            60s);
    }

    TestRegistrar m_reg;
    std::unique_ptr<AgentUnderTest> m_agent;
};

const char *const kOffer = "v=0\r\no=intruder 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                           "m=audio 9 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";

// A request straight to the agent's port from a socket of the test, not through the registrar.
std::string DirectRequest(const std::string &method, int agentPort, const LoopbackUdp &from,
                          const std::string &fromUser, const std::string &callId, const std::string &body,
                          const std::string &contentType = "text/plain")
{
    const std::string me = "127.0.0.1:" + std::to_string(from.port);
    return method + " sip:1001@127.0.0.1:" + std::to_string(agentPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
           ";branch=z9hG4bK" + callId + ";rport\r\nFrom: <sip:" + fromUser + "@spoof.test>;tag=" + callId +
           "\r\nTo: <sip:1001@127.0.0.1>\r\nCall-ID: " + callId + "\r\nCSeq: 1 " + method +
           "\r\nContact: <sip:" + fromUser + "@" + me + ">\r\nMax-Forwards: 70\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string SipstackScenario(const std::string &name)
{
    const char *root = std::getenv("TARVO_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/sipstack/sipp/" + name;
}

}  // namespace

TEST_F(EdgePeers, InvitesStraightToThePortAreDroppedUnansweredAndTheDialersCallStillGetsThrough)
{
    Register();
    const LoopbackUdp intruder;
    for (int i = 0; i < 4; ++i)
        intruder.SendToPort(static_cast<uint16_t>(m_agent->SipPort()),
                            DirectRequest("INVITE", m_agent->SipPort(), intruder, "intruder" + std::to_string(i),
                                          "direct-invite-" + std::to_string(i), kOffer, "application/sdp"));
    // The dialer's call comes after them: by the time it is through, they were dropped or read.
    DialerCallIsAnswered();
    EXPECT_EQ(m_agent->IncomingCalls().size(), 1u);
    const std::vector<std::string> answers = intruder.Pending();
    EXPECT_TRUE(answers.empty()) << answers.size() << " answers to the intruder, the first:\n" << answers.front();
}

TEST_F(EdgePeers, SpoofedDialerMessagesAreDroppedBesideTheRealDialersOne)
{
    Register();
    const LoopbackUdp spoof;
    for (int i = 0; i < 3; ++i)
        spoof.SendToPort(static_cast<uint16_t>(m_agent->SipPort()),
                         DirectRequest("MESSAGE", m_agent->SipPort(), spoof, TestRegistrar::kDialer,
                                       "spoof-" + std::to_string(i),
                                       "TARVOACDCALL=+|*0-bad+|*1-Mallory+|*3-5550666+|*"));

    SippPeer dialer("dialer-message");
    EXPECT_EQ(SendThroughRegistrar(dialer, m_reg, "1001", "TARVOACDCALL=+|*0-2a+|*1-Ann+|*3-5550100+|*"), 0)
        << dialer.Output();

    // Records are queued in arrival order: a spoofed one that got in would come before the dialer's.
    std::vector<CallRecord> queued;
    CallRecord r;
    ASSERT_TRUE(m_agent->WaitUntil(
        [&] {
            while (CallRecordQueue::Instance()->Pop(r))
                queued.push_back(r);
            return !queued.empty();
        },
        10s));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, 0x2a);
    EXPECT_EQ(queued[0].firstName, QStringLiteral("Ann"));
    const std::vector<std::string> answers = spoof.Pending();
    EXPECT_TRUE(answers.empty()) << answers.size() << " answers to the spoofer, the first:\n" << answers.front();
}

TEST_F(EdgePeers, CallThroughTheRegistrarWhileAnotherRingsIsBusy)
{
    Register();
    SippPeer first("ringing");
    ASSERT_TRUE(StartDialerCall(first, SippScenario("call_cancelled.xml")));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 15s)) << first.Output();
    EXPECT_TRUE(m_agent->Engine().HasActiveCall());  // ringing counts

    SippPeer second("busy");
    ASSERT_TRUE(StartDialerCall(second, SipstackScenario("call_busy.xml")));
    EXPECT_EQ(second.Wait(15s), 0) << second.Output();  // 486
    EXPECT_EQ(first.Wait(15s), 0) << first.Output();
    EXPECT_EQ(m_agent->IncomingCalls().size(), 1u);  // the busy one never reached the desktop
}

TEST_F(EdgePeers, RingThatNobodyEndsIsEndedAsACallerWhoGaveUp)
{
    // The ring limit is a timed behaviour: the dialer's 480 comes no sooner than the limit after the
    // call was placed; how much later depends on the machine's load, so every wait has a ceiling far
    // above it (a loaded machine was seen to take several seconds to register alone).
    constexpr auto kLimit = 1500ms;  // 180 s in the product
    m_agent->Engine().m_epConfig.uaConfig.incomingRingLimitMs = static_cast<unsigned>(kLimit.count());
    Register();
    SippPeer call("unanswered");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartDialerCall(call, SippScenario("call_unanswered.xml")));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 60s)) << call.Output();
    const CallId id = m_agent->IncomingCalls().front().callId;
    ASSERT_TRUE(call.WaitFor(
        [](const std::vector<SipMessage> &received) {
            return std::any_of(received.begin(), received.end(), [](const SipMessage &m) { return m.status == 480; });
        },
        60s))
        << call.Output();
    EXPECT_GE(std::chrono::steady_clock::now() - start, kLimit);
    EXPECT_EQ(call.Wait(60s), 0) << call.Output();  // the ACK went and nothing else came
    ASSERT_TRUE(m_agent->WaitCallState(6, 60s));
    const std::vector<CallEvent> events = m_agent->CallEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().callId, id);
    EXPECT_EQ(events.back().state, 6);
    EXPECT_EQ(events.back().code, 487);  // as when the caller cancels
    EXPECT_FALSE(m_agent->Engine().HasActiveCall());
}

TEST_F(EdgePeers, HangupCallbackCanWaitForAThreadThatReadsTheCallList)
{
    Register();
    std::atomic<int> answered{0};
    std::future<void> reader;
    m_agent->m_onCallState = [&](const CallEvent &ev) {
        if (ev.state != 6)
            return;
        auto done = std::make_shared<std::promise<void>>();
        reader = done->get_future();
        SipEngine *engine = &m_agent->Engine();
        std::thread([engine, done] {
            engine->m_account.GetCallIds();
            engine->HasActiveCall();
            done->set_value();
        }).detach();
        answered = reader.wait_for(2s) == std::future_status::ready ? 1 : -1;
    };
    SippPeer call("hangup");
    ASSERT_TRUE(StartDialerCall(call, SippScenario("call_answered.xml")));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 15s)) << call.Output();
    const CallId id = m_agent->IncomingCalls().front().callId;
    EXPECT_TRUE(m_agent->Engine().Answer(id));
    ASSERT_TRUE(m_agent->WaitCallState(5, 10s)) << call.Output();
    ASSERT_TRUE(InCallMessageAnswered(call)) << call.Output();
    m_agent->Engine().Hangup(id);
    EXPECT_EQ(answered.load(), 1);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(reader.wait_for(5s), std::future_status::ready);
    m_agent->m_onCallState = nullptr;
    EXPECT_EQ(call.Wait(20s), 0) << call.Output();
}

TEST_F(EdgePeers, InviteFloodStraightToThePortThenTheDialersCallIsAnswered)
{
    Register();
    SippPeer flood("flood");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartDirect(
        flood, "direct_invite.xml",
        {"-m", "5000", "-r", "1000", "-l", "5000", "-mp", std::to_string(testsupport::FreePort(4, false))}));
    EXPECT_EQ(flood.Wait(90s), 0) << flood.Output();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(m_agent->IncomingCalls().empty());
    RecordProperty("flood_invites", 5000);
    RecordProperty("flood_seconds_x100", static_cast<int>(seconds * 100));

    const auto after = std::chrono::steady_clock::now();
    DialerCallIsAnswered();
    RecordProperty(
        "dialer_call_ms_after_flood",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - after).count()));
    EXPECT_EQ(m_agent->IncomingCalls().size(), 1u);
}

TEST_F(EdgePeers, MessageWithANulInsideFromTheOutboundProxyReachesTheParserWhole)
{
    // A socket of the test stands as the outbound proxy, so it may send a body no SIPp scenario can
    // carry. The stack itself cuts a body at a NUL; the agent must read the whole of it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof me), 0);
    socklen_t len = sizeof me;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&me), &len);
    const int proxyPort = ntohs(me.sin_port);
    AgentSettings::Instance()->UpdateValues([&](AgentSettingsValues &v) {
        v.sipproxy = QStringLiteral("127.0.0.1:%1").arg(proxyPort);
        v.sippxtype = 1;
    });
    m_agent->Engine().Register();  // the REGISTER goes to the test's socket and is left unanswered

    const std::string body("TARVOACDCALL=+|*0-3c+|*1-Jo\0an+|*3-5550123+|*", 45);
    const std::string msg = "MESSAGE sip:1001@127.0.0.1:" + std::to_string(m_agent->SipPort()) +
                            " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(proxyPort) +
                            ";branch=z9hG4bKnul1;rport\r\nFrom: <sip:tarvo0001@127.0.0.1>;tag=nul1\r\n"
                            "To: <sip:1001@127.0.0.1>\r\nCall-ID: nul-message-1\r\nCSeq: 1 MESSAGE\r\n"
                            "Max-Forwards: 70\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    agent.sin_port = htons(static_cast<uint16_t>(m_agent->SipPort()));
    CallRecord r;
    bool queued = false;
    for (int attempt = 0; attempt < 20 && !queued; ++attempt) {  // until the account exists
        ::sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&agent), sizeof agent);
        queued = m_agent->WaitUntil([&] { return CallRecordQueue::Instance()->Pop(r); }, 500ms);
    }
    ::close(fd);
    ASSERT_TRUE(queued);
    EXPECT_EQ(r.id, 0x3c);
    EXPECT_EQ(r.firstName, QString::fromUtf16(u"Jo\u0000an", 5));
    EXPECT_EQ(r.phone, QStringLiteral("5550123"));
}

TEST_F(EdgePeers, ByeFloodFromAnotherPortWithTheCallsIdentifiersNeverEndsTheCall)
{
    Register();
    SippPeer call("dialer-call");
    ASSERT_TRUE(StartDialerCall(call, SippScenario("call_until_agent_bye.xml")));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 15s)) << call.Output();
    const CallId id = m_agent->IncomingCalls().back().callId;
    ASSERT_TRUE(m_agent->Engine().Answer(id));
    ASSERT_TRUE(m_agent->WaitCallState(5, 10s)) << call.Output();

    // The call's identifiers as they went over the wire: the dialer's From and Call-ID, the agent's To.
    std::string from, to, callId;
    ASSERT_TRUE(call.WaitFor(
        [](const std::vector<SipMessage> &got) {
            for (const SipMessage &m : got)
                if (m.status == 200 && m.Header("CSeq") == "1 INVITE")
                    return true;
            return false;
        },
        10s));
    for (const SipMessage &m : call.Messages()) {
        if (!m.received && m.method == "INVITE") {
            from = m.Header("From");
            callId = m.Header("Call-ID");
        }
        if (m.received && m.status == 200 && m.Header("CSeq") == "1 INVITE")
            to = m.Header("To");
    }
    ASSERT_NE(to.find("tag="), std::string::npos) << to;

    // The same BYE over and over from another port of the registrar's address, about 2000 a second.
    const LoopbackUdp outside;
    auto ended = [&] {
        for (const CallEvent &e : m_agent->CallEvents())
            if (e.callId == id && e.state == 6)
                return true;
        return false;
    };
    int sent = 0;
    for (; sent < 6000 && !ended(); ++sent) {
        outside.SendToPort(static_cast<uint16_t>(m_agent->SipPort()),
                           "BYE sip:1001@127.0.0.1:" + std::to_string(m_agent->SipPort()) +
                               " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(outside.port) +
                               ";branch=z9hG4bKoutside" + std::to_string(sent) + ";rport\r\nFrom: " + from +
                               "\r\nTo: " + to + "\r\nCall-ID: " + callId + "\r\nCSeq: " + std::to_string(100 + sent) +
                               " BYE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
        if (sent % 20 == 19)
            std::this_thread::sleep_for(10ms);  // the flood's pace, not a wait for anything
    }
    EXPECT_FALSE(ended()) << "ended after " << sent << " outside BYEs";
    EXPECT_TRUE(m_agent->Engine().HasActiveCall());

    // The call is still the agent's to end: the dialer gets the agent's BYE.
    m_agent->Engine().Hangup(id);
    EXPECT_EQ(call.Wait(20s), 0) << call.Output();
    EXPECT_TRUE(m_agent->WaitUntil(ended, 10s));
    const std::vector<std::string> answers = outside.Pending();
    EXPECT_TRUE(answers.empty()) << answers.size() << " answers to the outside port, the first:\n" << answers.front();
}

TEST_F(EdgePeers, TheDialersRecordsAndCallsBackToBackAreNeverRefused)
{
    // The dialer's rhythm at full speed: a record, the call as soon as the record's 200 is in, the
    // next record as soon as the call is over. Every record and every call must reach the agent.
    Register();
    const int rounds = 200;
    SippPeer dialer("back-to-back");
    ASSERT_TRUE(dialer.Start(SippScenario("record_then_call.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                             {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}},
                             {"-m", std::to_string(rounds), "-l", "1", "-r", "1000", "-mp",
                              std::to_string(testsupport::FreePort(4, false))}));
    EXPECT_EQ(dialer.Wait(std::chrono::seconds(60 + rounds)), 0) << dialer.Output();
    const std::vector<IncomingEvent> calls = m_agent->IncomingCalls();
    EXPECT_EQ(calls.size(), static_cast<size_t>(rounds));
    // Each call found its own round's record waiting (the records' ids are the rounds' numbers).
    int withoutRecord = 0;
    std::set<int> ids;
    for (const IncomingEvent &in : calls) {
        withoutRecord += !in.hadRecord;
        ids.insert(in.record.id);
    }
    EXPECT_EQ(withoutRecord, 0);
    EXPECT_EQ(ids.size(), calls.size());
}

TEST_F(EdgePeers, RegistrarFoundThroughDnsServiceRecordsIsTrusted)
{
    // The domain's own address leads nowhere; its SIP service record names the registrar's host and
    // port. The stack follows the record; the registrar's answers and requests must get in.
    TestDns dns;
    dns.AddSrv("_sip._udp.example.test", "registrar.example.test", m_reg.Port());
    dns.AddHost("registrar.example.test", "127.0.0.1");
    dns.AddHost("example.test", "127.0.0.9");
    ASSERT_TRUE(dns.Start()) << dns.Log();
    m_agent->Engine().m_epConfig.uaConfig.nameserver = {dns.Server()};
    AgentSettings::Instance()->UpdateValues(
        [](AgentSettingsValues &v) { v.sipdomain = QStringLiteral("example.test"); });
    m_agent->Engine().Register();
    ASSERT_EQ(m_agent->WaitReg(true, 20s).code, 200) << dns.Log();

    // A record from the dialer through the registrar reaches the parser.
    SippPeer dialer("dialer-message");
    EXPECT_EQ(SendThroughRegistrar(dialer, m_reg, "1001", "TARVOACDCALL=+|*0-5d+|*1-Ann+|*3-5550100+|*"), 0)
        << dialer.Output();
    CallRecord r;
    ASSERT_TRUE(m_agent->WaitUntil([&] { return CallRecordQueue::Instance()->Pop(r); }, 10s));
    EXPECT_EQ(r.id, 0x5d);
}

TEST_F(EdgePeers, RegisteringAgainWhileDnsNeverAnswersKeepsTheRegistrarTrusted)
{
    // The registrar's addresses in force came from the DNS server; then the server goes silent and
    // the same account is registered again (as every retry does). The registrar's answers and
    // requests must still get in.
    ScriptedDns dns;
    RegisterThroughDns(dns);
    dns.SetSilent(true);
    const size_t before = m_agent->RegEvents().size();
    m_agent->Engine().Register();
    ASSERT_EQ(m_agent->WaitReg(true, 60s, before).code, 200);
    EXPECT_EQ(FailuresBeforeRegistered(before), "");
    DialerRecordGetsIn(0x5e);
}

TEST_F(EdgePeers, ACallIsAnsweredAndEndedWhileTheLookupOfANewProxyWaitsForDns)
{
    // While a call rings, the agent applies an outbound proxy known by name and the DNS server holds
    // every answer back; the agent answers the call and ends it. Only once the dialer has the BYE
    // does the server answer. Neither the answer nor the hang-up may wait for the lookup: the lookup
    // then gets the answers, so the registration through the new proxy is let in at its first try.
    // (The lookup and the stack wait for DNS for some 10 s: a machine that takes longer than that to
    // answer and end the call cannot stage this order; the failure then says how long it took.)
    ScriptedDns dns;
    RegisterThroughDnsKnowingAProxy(dns);
    SippPeer call("dialer-call");
    ASSERT_TRUE(StartDialerCall(call, SippScenario("call_until_agent_bye.xml")));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 60s)) << call.Output();
    const CallId id = m_agent->IncomingCalls().back().callId;

    const size_t before = HoldDnsAndApplyProxyName(dns);
    const auto held = std::chrono::steady_clock::now();
    auto applied = std::async(std::launch::async, [&] { m_agent->Engine().Register(); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dns.QueriesOf("SRV _sip._udp.proxy.example.test") > 0; }, 20s));
    ASSERT_TRUE(m_agent->Engine().Answer(id));
    ASSERT_TRUE(m_agent->WaitCallState(5, 60s)) << call.Output();
    m_agent->Engine().Hangup(id);
    EXPECT_EQ(call.Wait(90s), 0) << call.Output();  // the BYE reached the dialer
    dns.Release();
    const long long heldMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - held).count();
    ASSERT_EQ(applied.wait_for(90s), std::future_status::ready);
    ASSERT_EQ(m_agent->WaitReg(true, 60s, before).code, 200) << m_reg.Log();
    EXPECT_EQ(FailuresBeforeRegistered(before), "") << "the DNS answers were held back for " << heldMs << " ms";
}

TEST_F(EdgePeers, ANewProxyThatDnsAnswersOnlyAfterTheRegistrationFailedIsLetInAtTheNextTry)
{
    // The DNS server holds every answer back until the stack has given up on the registration through
    // the new proxy; the agent registers again at once, and the server answers from then on. The
    // lookup that was under way had given up on the proxy's name as well: the next try must be let in
    // all the same, not be dropped until it too times out.
    ScriptedDns dns;
    RegisterThroughDnsKnowingAProxy(dns);
    const size_t before = HoldDnsAndApplyProxyName(dns);
    m_agent->Engine().Register();
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !FailuresBeforeRegistered(before).empty(); }, 90s));
    dns.Release();
    ASSERT_EQ(m_agent->WaitReg(true, 120s, before).code, 200) << m_reg.Log();
    EXPECT_EQ(FailuresBeforeRegistered(before), "408 Request Timeout; ");
}
