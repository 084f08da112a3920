// Who a message may come from, against a real registrar and SIPp: a MESSAGE whose sender is not a
// SIP address (tel:, urn:) is answered 403 and reaches no parser, also by the hundred beside the
// dialer's records; every way of writing a SIP sender still delivers its record.
#include "core/CallRecordQueue.h"
#include "peers/AgentUnderTest.h"
#include "peers/RegisteredAgentTest.h"
#include "peers/SippPeer.h"
#include "peers/TestRegistrar.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace peers;
using namespace std::chrono_literals;

namespace {

class SenderPeers : public RegisteredAgentTest {
protected:
    void SetUp() override
    {
        RegisteredAgentTest::SetUp();
        if (HasFatalFailure())
            return;
        TakeQueuedRecords();
    }

    // Records for the agent through the registrar, each from the sender written as "header: from"
    // (SIPp's -m and -r); the record's id is SIPp's call number.
    bool StartRecordsFrom(SippPeer &sipp, const std::string &header, const std::string &from, int count, int perSecond)
    {
        return sipp.Start(SippScenario("record_from.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                          {{"from_header", header}, {"from", from}, {"to_user", "1001"}, {"first_name", "Ann"}},
                          {"-m", std::to_string(count), "-r", std::to_string(perSecond), "-l", "100"});
    }

    // How many MESSAGEs (by Call-ID) got each final answer.
    static std::map<int, size_t> AnswersByStatus(const SippPeer &sipp)
    {
        std::map<int, std::set<std::string>> ids;
        for (const SipMessage &m : sipp.Received())
            if (m.status >= 200 && m.Header("CSeq").find("MESSAGE") != std::string::npos)
                ids[m.status].insert(m.Header("Call-ID"));
        std::map<int, size_t> out;
        for (const auto &[status, set] : ids)
            out[status] = set.size();
        return out;
    }

    static std::vector<CallRecord> TakeQueuedRecords()
    {
        std::vector<CallRecord> out;
        CallRecord r;
        while (CallRecordQueue::Instance()->Pop(r))
            out.push_back(r);
        return out;
    }
};

}  // namespace

TEST_F(SenderPeers, MessageWhoseSenderIsNotASipAddressIsRefusedAndEverySipFormArrives)
{
    // The stack keeps a tel: or urn: sender as an address it cannot use again, and crashed on the
    // first such MESSAGE. Each way of writing the sender, once: a SIP one delivers its record (the
    // parser sees the dialer as its sender), any other is answered 403 and queues nothing.
    struct Sender {
        const char *header;
        const char *from;
        bool sip;
    };
    const Sender senders[] = {
        {"From", "<tel:tarvo0001>", false},
        {"From", "tel:5550100", false},
        {"From", "<urn:service:sos>", false},
        {"f", "\"Tarvo Dialer\" <tel:+15550100;phone-context=dialer.test>", false},
        {"From", "\"Tarvo Dialer\" <sip:tarvo0001@dialer.test>", true},
        {"From", "\"Dialer, \\\"main\\\"\" <sip:tarvo0001@dialer.test>", true},
        {"From", "Dialer <sip:tarvo0001@dialer.test;user=phone>", true},
        {"From", "sip:tarvo0001@dialer.test", true},
        {"From", "<sips:tarvo0001@dialer.test>", true},
        {"f", "<sip:tarvo0001@dialer.test>", true},
        {"fROM", "<SIP:tarvo0001@dialer.test:5070>", true},
    };
    for (const Sender &s : senders) {
        SippPeer sipp("sender");
        ASSERT_TRUE(StartRecordsFrom(sipp, s.header, s.from, 1, 1));
        ASSERT_EQ(sipp.Wait(20s), 0) << s.from << sipp.Output();
        EXPECT_EQ(AnswersByStatus(sipp), (std::map<int, size_t>{{s.sip ? 200 : 403, 1}})) << s.header << ": " << s.from;
        // The stack answers once the parser has run: what it queued is there now.
        const std::vector<CallRecord> queued = TakeQueuedRecords();
        ASSERT_EQ(queued.size(), s.sip ? 1u : 0u) << s.header << ": " << s.from;
        if (s.sip) {
            EXPECT_EQ(queued[0].sender, QStringLiteral("tarvo0001")) << s.from;
            EXPECT_EQ(queued[0].firstName, QStringLiteral("Ann")) << s.from;
        }
    }
}

TEST_F(SenderPeers, HundredsOfTelAndUrnSendersBesideTheDialersRecords)
{
    SippPeer tel("tel"), urn("urn"), dialer("dialer");
    ASSERT_TRUE(StartRecordsFrom(tel, "From", "<tel:tarvo0001>", 300, 100));
    ASSERT_TRUE(StartRecordsFrom(urn, "From", "<urn:service:sos>", 300, 100));
    ASSERT_TRUE(StartRecordsFrom(dialer, "From", "\"Tarvo Dialer\" <sip:tarvo0001@dialer.test>", 100, 30));
    EXPECT_EQ(tel.Wait(60s), 0) << tel.Output();
    EXPECT_EQ(urn.Wait(60s), 0) << urn.Output();
    EXPECT_EQ(dialer.Wait(60s), 0) << dialer.Output();
    EXPECT_EQ(AnswersByStatus(tel), (std::map<int, size_t>{{403, 300}}));
    EXPECT_EQ(AnswersByStatus(urn), (std::map<int, size_t>{{403, 300}}));
    EXPECT_EQ(AnswersByStatus(dialer), (std::map<int, size_t>{{200, 100}}));
    std::set<int> ids;
    for (const CallRecord &r : TakeQueuedRecords()) {
        EXPECT_EQ(r.sender, QStringLiteral("tarvo0001"));
        ids.insert(r.id);
    }
    EXPECT_EQ(ids.size(), 100u);  // each of the dialer's records once
}

TEST_F(SenderPeers, CallFromATelSenderGoesOnWhenTheMessageInsideItIsRefused)
{
    // A call from a tel: sender is taken; a MESSAGE inside that call has the same sender and is
    // refused as one outside a call is, and the call goes on until the agent hangs up.
    SippPeer call("tel-call");
    ASSERT_TRUE(call.Start(SippScenario("call_message_inside.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                           {{"dialer", TestRegistrar::kDialer},
                            {"from", "<tel:5550100>"},
                            {"to_user", "1001"},
                            {"body", "TARVOACDCALL=+|*0-6e+|*1-Ann+|*"}},
                           {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))}));
    ASSERT_TRUE(m_agent->WaitUntil([&] { return !m_agent->IncomingCalls().empty(); }, 15s)) << call.Output();
    const CallId id = m_agent->IncomingCalls().front().callId;
    ASSERT_TRUE(m_agent->Engine().Answer(id));
    ASSERT_TRUE(m_agent->WaitCallState(5, 10s)) << call.Output();
    EXPECT_TRUE(call.WaitFor(
        [](const std::vector<SipMessage> &got) {
            for (const SipMessage &m : got)
                if (m.Header("CSeq") == "2 MESSAGE" && m.status >= 200)
                    return m.status == 403;
            return false;
        },
        10s))
        << call.Output();
    EXPECT_TRUE(TakeQueuedRecords().empty());
    EXPECT_TRUE(m_agent->Engine().HasActiveCall());
    m_agent->Engine().Hangup(id);
    EXPECT_EQ(call.Wait(20s), 0) << call.Output();
}
