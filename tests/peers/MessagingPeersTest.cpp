// Instant messages between the agent and a real dialer: what the dialer receives (checked in the
// dialer's own trace, byte for byte) and the records the dialer's messages announce.
#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "peers/AgentUnderTest.h"
#include "support/FreePort.h"
#include "peers/SippPeer.h"
#include "peers/TestRegistrar.h"
#include "sipstack/LinphoneBackend.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace peers;
using namespace std::chrono_literals;

namespace {

class MessagingPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_reg.Start()) << m_reg.Log();
        ASSERT_TRUE(m_dialer.Start(m_reg)) << m_dialer.Output();
        m_agent = std::make_unique<AgentUnderTest>(m_reg);
        m_agent->Engine().Register();
        ASSERT_EQ(m_agent->WaitReg(true, 10s).code, 200);
    }

    // Each MESSAGE the dialer received, with the requests that came before it since the last one.
    std::vector<std::pair<std::vector<std::string>, SipMessage>> MessagesWithWhatCameBefore() const
    {
        std::vector<std::pair<std::vector<std::string>, SipMessage>> out;
        std::vector<std::string> before;
        for (const auto &m : m_dialer.Requests()) {
            if (m.method == "MESSAGE") {
                out.emplace_back(before, m);
                before.clear();
            } else {
                before.push_back(m.method + " " + m.Header("Expires"));
            }
        }
        return out;
    }

    int SendFromDialer(const std::string &body, const std::string &from = TestRegistrar::kDialer,
                       const std::string &password = TestRegistrar::kDialerPassword)
    {
        SippPeer sipp("dialer-send");
        return SendThroughRegistrar(sipp, m_reg, "1001", body, from, password);
    }

    // The challenges the registrar sent so far for the agent's MESSAGEs and SUBSCRIBEs (its reports
    // and their presence subscriptions).
    std::vector<std::string> AgentChallenges() const
    {
        std::vector<std::string> out;
        for (const std::string &line : m_reg.ChallengeLog())
            if (line.find(" from=sip:1001@") != std::string::npos &&
                (line.rfind("TARVO-CHALLENGE MESSAGE ", 0) == 0 || line.rfind("TARVO-CHALLENGE SUBSCRIBE ", 0) == 0))
                out.push_back(line);
        return out;
    }

    // The value of "name=" in a challenge line.
    static std::string Field(const std::string &line, const std::string &name)
    {
        const size_t at = line.find(" " + name + "=");
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + name.size() + 2;
        return line.substr(from, line.find(' ', from) - from);
    }

    // Sends the agent's state count times, each once the one before has reached the dialer; the
    // challenges the registrar sent for the agent's requests meanwhile.
    std::vector<std::string> SendStates(int count)
    {
        const size_t before = AgentChallenges().size();
        for (int i = 0; i < count; ++i) {
            const size_t got = m_dialer.Received("MESSAGE").size();
            const QString body = QStringLiteral("AGENTSTS=%1").arg(i % 3);
            EXPECT_TRUE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), body));
            EXPECT_TRUE(m_dialer.WaitForMessages(got + 1, 10s))
                << body.toStdString() << " did not arrive; the registrar saw:\n"
                << Lines(m_reg.RequestLog()) << Lines(m_reg.ChallengeLog());
        }
        std::vector<std::string> all = AgentChallenges();
        return {all.begin() + static_cast<long>(std::min(before, all.size())), all.end()};
    }

    static std::string Lines(const std::vector<std::string> &lines)
    {
        std::string out;
        for (const std::string &l : lines)
            out += l + "\n";
        return out;
    }

    TestRegistrar m_reg;
    DialerReceiver m_dialer;
    std::unique_ptr<AgentUnderTest> m_agent;
};

// A registrar that takes each nonce once only: every credential the agent keeps is stale when used.
class MessagingOneTimeNoncePeers : public MessagingPeers {
protected:
    void SetUp() override
    {
        m_reg.SetOneTimeNonce(true);
        MessagingPeers::SetUp();
    }
};

}  // namespace

TEST_F(MessagingPeers, AgentStateReachesTheDialerAfterAPresenceSubscription)
{
    EXPECT_TRUE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=1")));
    ASSERT_TRUE(m_dialer.WaitForMessages(1, 10s)) << m_dialer.Output();
    auto msgs = MessagesWithWhatCameBefore();
    ASSERT_EQ(msgs.size(), 1u);
    const SipMessage &m = msgs[0].second;
    EXPECT_EQ(m.body, "AGENTSTS=1");
    EXPECT_EQ(m.Header("Content-Type").substr(0, 10), "text/plain");
    EXPECT_NE(m.startLine.find("sip:tarvo0001@"), std::string::npos) << m.startLine;
    EXPECT_NE(m.Header("From").find("sip:1001@"), std::string::npos) << m.Header("From");
    ASSERT_FALSE(msgs[0].first.empty()) << "no SUBSCRIBE before the MESSAGE";
    EXPECT_EQ(msgs[0].first.front().rfind("SUBSCRIBE", 0), 0u);
}

TEST_F(MessagingPeers, EveryMessageHasItsOwnSubscriptionAndChineseGoesAsGbk)
{
    // A call report with Chinese text: the body's bytes at the dialer are code page 936.
    const QString report = QStringLiteral("TARVOCALL=+|*0-1f+|*1-\u5f20\u4e09+|*15-\u5df2\u63a5\u901a+|*");
    const std::string gbk = "TARVOCALL=+|*0-1f+|*1-\xd5\xc5\xc8\xfd+|*15-\xd2\xd1\xbd\xd3\xcd\xa8+|*";
    ASSERT_TRUE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=2")));
    ASSERT_TRUE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), report));
    ASSERT_TRUE(m_dialer.WaitForMessages(2, 10s)) << m_dialer.Output();
    auto msgs = MessagesWithWhatCameBefore();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].second.body, "AGENTSTS=2");
    EXPECT_EQ(msgs[1].second.body, gbk);
    EXPECT_EQ(msgs[1].second.Header("Content-Length"), std::to_string(gbk.size()));
    for (const auto &[before, m] : msgs) {
        bool subscribed = false;
        for (const auto &r : before)
            subscribed = subscribed || (r.rfind("SUBSCRIBE", 0) == 0 && r != "SUBSCRIBE 0");
        EXPECT_TRUE(subscribed) << "MESSAGE without a SUBSCRIBE before it: " << m.body;
    }
}

TEST_F(MessagingPeers, BodiesBeyondTheDialersLimitAreRefusedAndNothingIsSent)
{
    // 8191 bytes in code page 936 is the most the dialer takes; 8192 is refused, as is an empty body.
    const QString fits = QString(8189, QLatin1Char('x')) + QStringLiteral("\u4e2d");
    const QString tooLong = QString(8190, QLatin1Char('x')) + QStringLiteral("\u4e2d");
    EXPECT_FALSE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), tooLong));
    EXPECT_FALSE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QString()));
    EXPECT_TRUE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), fits));
    ASSERT_TRUE(m_dialer.WaitForMessages(1, 10s)) << m_dialer.Output();
    std::this_thread::sleep_for(1s);
    auto got = m_dialer.Received("MESSAGE");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body.size(), 8191u);
    EXPECT_EQ(got[0].body.substr(8189), "\xd6\xd0");
}

TEST_F(MessagingPeers, FullSipAddressIsUsedAsGiven)
{
    const QString target = QStringLiteral("SIP:TARVO0001@") + QString::fromStdString(m_reg.HostPort());
    EXPECT_TRUE(m_agent->Engine().SendInstantMessage(target, QStringLiteral("AGENTSTS=0")));
    ASSERT_TRUE(m_dialer.WaitForMessages(1, 10s)) << m_dialer.Output();
    EXPECT_EQ(m_dialer.Received("MESSAGE").at(0).body, "AGENTSTS=0");
}

TEST_F(MessagingPeers, DialersRecordIsHandedToTheIncomingCall)
{
    // The record the dialer announces, then its call: the incoming-call callback gets that record.
    const std::string record = "TARVOACDCALL=+|*0-2a+|*1-Ann+|*2-Lee+|*3-5550100+|*14-call after 5+|*";
    ASSERT_EQ(SendFromDialer(record), 0);
    SippPeer call("dialer-call");
    ASSERT_TRUE(call.Start(SippScenario("call_cancelled.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                           {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}},
                           {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))}));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 15s)) << call.Output();
    auto in = m_agent->IncomingCalls().at(0);
    EXPECT_EQ(in.userPart, QStringLiteral("tarvo0001"));
    ASSERT_TRUE(in.hadRecord);
    EXPECT_EQ(in.record.id, 0x2a);
    EXPECT_EQ(in.record.firstName, QStringLiteral("Ann"));
    EXPECT_EQ(in.record.lastName, QStringLiteral("Lee"));
    EXPECT_EQ(in.record.phone, QStringLiteral("5550100"));
    EXPECT_EQ(in.record.notes, QStringLiteral("call after 5"));
    EXPECT_EQ(in.record.sender, QStringLiteral("tarvo0001"));
    EXPECT_EQ(call.Wait(20s), 0) << call.Output();
}

// The messages the agent received and sent leave the stack's message store once handled: kept there,
// every record of a working day would stay in memory.
TEST_F(MessagingPeers, HandledMessagesLeaveTheStacksMessageStore)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SendFromDialer("TARVOACDCALL=+|*0-" + std::to_string(10 + i) + "+|*1-Ann+|*3-5550100+|*"), 0);
    EXPECT_TRUE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=1")));
    ASSERT_TRUE(m_dialer.WaitForMessages(1, 10s)) << m_dialer.Output();
    sipstack::Endpoint &ep = m_agent->Engine().m_endpoint;
    auto stored = [&] {
        return ep.run([&] { return dynamic_cast<sipstack::LinphoneBackend &>(ep.backend()).storedMessageCount(); });
    };
    EXPECT_TRUE(m_agent->WaitUntil([&] { return stored() == 0; }, 10s)) << stored() << " messages kept";
}

TEST_F(MessagingPeers, RecordFromAnotherUserIsIgnored)
{
    // Only the dialer announces calls: a record sent by another user of the domain is not queued.
    ASSERT_EQ(SendFromDialer("TARVOACDCALL=+|*0-7+|*1-Bo+|*", "1002", "agent-pw"), 0);
    SippPeer call("dialer-call");
    ASSERT_TRUE(call.Start(SippScenario("call_cancelled.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                           {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}},
                           {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))}));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 15s)) << call.Output();
    auto in = m_agent->IncomingCalls().at(0);
    EXPECT_EQ(in.userPart, QStringLiteral("tarvo0001"));
    EXPECT_FALSE(in.hadRecord) << "record from " << in.record.sender.toStdString();
    EXPECT_EQ(call.Wait(20s), 0) << call.Output();
}

TEST_F(MessagingPeers, TheTemporaryBuddysSubscriptionIsEndedAfterTheMessage)
{
    // The buddy is removed right after sending, usually before its SUBSCRIBE is answered; the
    // subscription must still be ended at the dialer (once the SUBSCRIBE's transaction time has
    // passed), not left refreshing all day.
    ASSERT_TRUE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=1")));
    ASSERT_TRUE(m_dialer.WaitForMessages(1, 10s)) << m_dialer.Output();
    bool ended = false;
    for (auto deadline = std::chrono::steady_clock::now() + 45s;
         !ended && std::chrono::steady_clock::now() < deadline;) {
        bool afterMessage = false;
        for (const auto &m : m_dialer.Requests()) {
            afterMessage = afterMessage || m.method == "MESSAGE";
            ended = ended || (afterMessage && m.method == "SUBSCRIBE" && m.Header("Expires") == "0");
        }
        if (!ended)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(ended) << "no SUBSCRIBE with Expires 0 after the MESSAGE";
}

TEST_F(MessagingPeers, DuringACallTheAgentsMessagesGoToTheRegistrarAndTheDialersInCallRecordArrives)
{
    // The dialer calls from its user at the registrar's host: the very address the agent's messages
    // go to (the stack leaves out the port of a message's recipient). Inside the call the dialer
    // sends a record; then the agent reports to the dialer.
    SippPeer call("dialer-call");
    ASSERT_TRUE(call.Start(SippScenario("call_message_inside.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                           {{"dialer", TestRegistrar::kDialer},
                            {"from", "<sip:tarvo0001@127.0.0.1>"},
                            {"to_user", "1001"},
                            {"body", "TARVOACDCALL=+|*0-5d+|*1-Ann+|*"}},
                           {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))}));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 15s)) << call.Output();
    const CallId id = m_agent->IncomingCalls().front().callId;
    ASSERT_TRUE(m_agent->Engine().Answer(id));
    ASSERT_TRUE(m_agent->WaitCallState(5, 10s)) << call.Output();

    CallRecord record;
    ASSERT_TRUE(m_agent->WaitUntil([&] { return CallRecordQueue::Instance()->Pop(record); }, 10s)) << call.Output();
    EXPECT_EQ(record.id, 0x5d);
    EXPECT_EQ(record.sender, QStringLiteral("tarvo0001"));

    ASSERT_TRUE(m_agent->Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=2")));
    ASSERT_TRUE(m_dialer.WaitForMessages(1, 10s))
        << "not at the registrar; inside the call: " << call.Received("MESSAGE").size();
    const SipMessage m = m_dialer.Received("MESSAGE").at(0);
    EXPECT_EQ(m.body, "AGENTSTS=2");
    EXPECT_EQ(m.startLine.rfind("MESSAGE sip:tarvo0001@127.0.0.1", 0), 0u) << m.startLine;
    EXPECT_NE(m.Header("To").find("sip:tarvo0001@127.0.0.1"), std::string::npos) << m.Header("To");
    EXPECT_TRUE(m.Header("To").find("tag=") == std::string::npos) << "sent inside a dialog: " << m.Header("To");
    int atRegistrar = 0;
    for (const std::string &line : m_reg.RequestLog())
        atRegistrar += line.find("TARVO-REQ MESSAGE sip:tarvo0001@") != std::string::npos &&
                       line.find("src=127.0.0.1:" + std::to_string(m_agent->SipPort())) != std::string::npos;
    EXPECT_EQ(atRegistrar, 1);

    m_agent->Engine().Hangup(id);
    EXPECT_EQ(call.Wait(20s), 0) << call.Output();
    EXPECT_TRUE(call.Received("MESSAGE").empty()) << call.Received("MESSAGE").at(0).raw;
}

// The registrar challenges every request of its users. Once the agent has answered its realm's
// challenge, each later report goes with the credentials at once: one round trip, and no challenged
// request's state left behind in the stack for the rest of the day. A realm the registrar changes to
// is taken up the same way after its first challenge.
TEST_F(MessagingPeers, ReportsGoWithTheRegistrarsCredentialsAlsoAfterItsRealmChanges)
{
    SendStates(1);
    const std::vector<std::string> later = SendStates(4);
    EXPECT_TRUE(later.empty()) << "challenged again:\n" << Lines(later);

    ASSERT_TRUE(m_reg.SetRealm("tarvo-renamed")) << ReadFile(m_reg.Dir().File("kamcmd.log"));
    const std::vector<std::string> first = SendStates(1);
    EXPECT_FALSE(first.empty()) << "the new realm was never asked for";
    for (const std::string &line : first)
        EXPECT_NE(line.find("realm=tarvo-renamed"), std::string::npos) << line;
    const std::vector<std::string> renamed = SendStates(4);
    EXPECT_TRUE(renamed.empty()) << "challenged again in the new realm:\n" << Lines(renamed);
    EXPECT_EQ(m_dialer.Received("MESSAGE").size(), 10u);
}

// A credential the registrar no longer takes (its nonce used up or expired) is answered as stale:
// the agent answers the fresh nonce at once, and every report still reaches the dialer.
TEST_F(MessagingOneTimeNoncePeers, AReportWhoseCredentialsAreStaleIsSentAgainAndArrives)
{
    SendStates(1);
    const std::vector<std::string> stale = SendStates(4);
    // Each request's CSeqs that were challenged (a retransmission of one is challenged again).
    std::map<std::string, std::set<std::string>> perRequest;
    for (const std::string &line : stale) {
        EXPECT_EQ(Field(line, "rc"), "-6") << "not a used-up nonce: " << line;
        perRequest[Field(line, "cid")].insert(Field(line, "cseq"));
    }
    EXPECT_FALSE(stale.empty()) << "the registrar took a nonce twice";
    for (const auto &[callId, cseqs] : perRequest)
        EXPECT_EQ(cseqs.size(), 1u) << "request " << callId << " challenged again after its answer\n" << Lines(stale);
    EXPECT_EQ(m_dialer.Received("MESSAGE").size(), 5u);
}
