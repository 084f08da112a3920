// The engine's calls against a real dialer (SIPp through the test registrar): a second call while the
// agent talks is answered busy, a caller's BYE ends the call once with its status, a finished call
// leaves nothing in the stack, and shutting the engine down during a call still sends the BYE.
#include "peers/AgentUnderTest.h"
#include "peers/RegisteredAgentTest.h"
#include "support/FreePort.h"
#include "peers/SippPeer.h"
#include "peers/TestRegistrar.h"
#include "sipstack/LinphoneBackend.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

using namespace peers;
using namespace std::chrono_literals;

namespace {

// The answered-call dialer sends its MESSAGE before it waits for the BYE; a BYE before would fail it.
bool MessageAnswered(SippPeer &sipp)
{
    return sipp.WaitFor(
        [](const std::vector<SipMessage> &got) {
            for (const SipMessage &m : got)
                if (m.status == 200 && m.Header("CSeq") == "2 MESSAGE")
                    return true;
            return false;
        },
        10s);
}

std::string Scenario(const char *name) { return std::string(TARVO_SIPSTACK_TESTS) + "/sipp/" + name; }

class EnginePeers : public RegisteredAgentTest {
protected:
    // One call of the scenario from the dialer (or from), with more of SIPp's arguments.
    bool Call(SippPeer &sipp, const std::string &scenario, const std::vector<std::string> &more = {},
              const std::string &from = TestRegistrar::kDialer)
    {
        std::vector<std::string> extra{"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false))};
        extra.insert(extra.end(), more.begin(), more.end());
        return sipp.Start(scenario, m_reg.Port(), testsupport::FreePort(1, false),
                          {{"dialer", from}, {"to_user", "1001"}, {"body", "HELLO"}}, extra);
    }
    CallId Incoming(size_t n)
    {
        if (!m_agent->WaitUntil([&] { return m_agent->IncomingCalls().size() >= n; }, 15s))
            return -1;
        return m_agent->IncomingCalls()[n - 1].callId;
    }
    std::vector<CallEvent> EventsOf(CallId id)
    {
        std::vector<CallEvent> out;
        for (const CallEvent &e : m_agent->CallEvents())
            if (e.callId == id)
                out.push_back(e);
        return out;
    }
};

}  // namespace

TEST_F(EnginePeers, SecondCallWhileTalkingGetsBusyHere)
{
    SippPeer first("first");
    ASSERT_TRUE(Call(first, SippScenario("call_answered.xml")));
    const CallId id = Incoming(1);
    ASSERT_GE(id, 0) << first.Output();
    ASSERT_TRUE(m_agent->Engine().Answer(id));
    ASSERT_TRUE(m_agent->WaitCallState(5, 10s)) << first.Output();

    // From another address (the stack itself refuses a second call from the same one).
    SippPeer second("second");
    ASSERT_TRUE(Call(second, Scenario("call_busy.xml"), {}, "caller2"));
    EXPECT_EQ(second.Wait(20s), 0) << second.Output();  // 486 received
    EXPECT_EQ(m_agent->IncomingCalls().size(), 1u);  // the desktop never saw it
    for (const CallEvent &e : m_agent->CallEvents())
        EXPECT_EQ(e.callId, id);
    EXPECT_EQ(m_agent->Engine().m_account.GetCallIds(), std::vector<CallId>{id});

    EXPECT_TRUE(MessageAnswered(first));
    m_agent->Engine().Hangup(id);
    EXPECT_EQ(first.Wait(15s), 0) << first.Output();
}

// How a call the agent does not end goes: each state once, the end once, with the SIP status.
// The long ring outlasts the 30 s after which the stack would decline an unanswered call by itself.
TEST_F(EnginePeers, CallsTheCallerEndsReachEachStateOnceWithTheirStatus)
{
    struct Case {
        const char *name;
        const char *scenario;
        std::vector<std::string> extra;
        bool answer;
        std::vector<int> states;
        int code;
    };
    const Case cases[] = {
        {"bye after answer", "call_remote_bye.xml", {}, true, {4, 5, 6}, 200},
        {"cancel while ringing", "call_ring_then_cancel.xml", {"-d", "1500"}, false, {6}, 487},
        {"cancel after a long ring", "call_ring_then_cancel.xml", {"-d", "34000"}, false, {6}, 487},
    };
    size_t calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SippPeer sipp(c.name);
        ASSERT_TRUE(Call(sipp, Scenario(c.scenario), c.extra));
        const CallId id = Incoming(++calls);
        ASSERT_GE(id, 0) << sipp.Output();
        if (c.answer) {
            ASSERT_TRUE(m_agent->Engine().Answer(id));
        }
        ASSERT_TRUE(m_agent->WaitUntil([&] { return !EventsOf(id).empty() && EventsOf(id).back().state == 6; }, 45s))
            << sipp.Output();
        EXPECT_EQ(sipp.Wait(15s), 0) << sipp.Output();
        std::vector<CallEvent> events = EventsOf(id);
        std::vector<int> states;
        for (const CallEvent &e : events)
            states.push_back(e.state);
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(events.back().code, c.code);
        EXPECT_FALSE(m_agent->Engine().HasActiveCall());
        // The ended call is gone: hanging it up or muting it does nothing.
        EXPECT_NO_THROW(m_agent->Engine().Hangup(id));
        EXPECT_NO_THROW(m_agent->Engine().m_account.MuteCall(id));
    }
}

// A day of calls must not pile up in the stack: once a call is released its log leaves the stack's
// call history, as the messages inside it leave the message store. The call's own log stays readable
// while the call lasts and when its end is reported (its Call-ID, as the dialer sent it).
TEST_F(EnginePeers, AFinishedCallLeavesNoLogNorMessageInTheStack)
{
    struct Case {
        const char *name;
        std::string scenario;
        std::vector<std::string> extra;
        bool answer;
        bool agentHangsUp;  // after the dialer's MESSAGE inside the call
    };
    const Case cases[] = {
        {"the caller hangs up", Scenario("call_remote_bye.xml"), {}, true, false},
        {"the agent hangs up after a message", SippScenario("call_answered.xml"), {}, true, true},
        {"the caller cancels while it rings", Scenario("call_ring_then_cancel.xml"), {"-d", "1500"}, false, false},
    };
    sipstack::Endpoint &ep = m_agent->Engine().m_endpoint;
    auto stack = [&ep] { return &dynamic_cast<sipstack::LinphoneBackend &>(ep.backend()); };
    // Read in the engine's callbacks, on the stack thread: the stack's Call-ID of the call as it rang
    // and as its end was reported, and how many logs the history held at that report.
    struct Seen {
        std::mutex mutex;
        std::map<CallId, std::string> ringing, reported;
        std::map<CallId, size_t> logsAtReport;
    };
    auto seen = std::make_shared<Seen>();
    m_agent->m_onIncoming = [seen](MyCall &call) {
        const std::string id = call.getInfo().callIdString;
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->ringing[call.getId()] = id;
    };
    m_agent->m_onCallState = [seen, stack](const CallEvent &ev) {
        if (ev.state != 6)
            return;
        std::string id;
        try {
            id = stack()->callInfo(ev.callId).callIdString;
        } catch (const sipstack::StackError &e) {
            id = std::string("no call info: ") + e.what();
        }
        const size_t logs = stack()->storedCallLogCount();
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->reported[ev.callId] = id;
        seen->logsAtReport[ev.callId] = logs;
    };
    auto stored = [&] {
        return ep.run([&] { return std::make_pair(stack()->storedCallLogCount(), stack()->storedMessageCount()); });
    };

    size_t calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SippPeer sipp(c.name);
        ASSERT_TRUE(Call(sipp, c.scenario, c.extra));
        const CallId id = Incoming(++calls);
        ASSERT_GE(id, 0) << sipp.Output();
        if (c.answer) {
            ASSERT_TRUE(m_agent->Engine().Answer(id));
        }
        if (c.agentHangsUp) {
            ASSERT_TRUE(MessageAnswered(sipp)) << sipp.Output();
            m_agent->Engine().Hangup(id);
        }
        ASSERT_TRUE(m_agent->WaitUntil([&] { return !EventsOf(id).empty() && EventsOf(id).back().state == 6; }, 20s))
            << sipp.Output();
        EXPECT_EQ(sipp.Wait(15s), 0) << sipp.Output();

        std::string dialerCallId;
        for (const SipMessage &m : sipp.Messages())
            if (!m.received && m.method == "INVITE")
                dialerCallId = m.Header("Call-ID");
        {
            std::lock_guard<std::mutex> lock(seen->mutex);
            EXPECT_FALSE(dialerCallId.empty());
            EXPECT_EQ(seen->ringing[id], dialerCallId);
            EXPECT_EQ(seen->reported[id], dialerCallId);
            EXPECT_EQ(seen->logsAtReport[id], 1u) << "logs in the history as the end was reported";
        }
        EXPECT_TRUE(m_agent->WaitUntil([&] { return stored() == std::make_pair(size_t(0), size_t(0)); }, 30s))
            << stored().first << " call logs and " << stored().second << " messages kept after " << calls
            << " calls";
    }
}

TEST_F(EnginePeers, ShuttingDownDuringACallSendsTheBye)
{
    SippPeer sipp("shutdown");
    ASSERT_TRUE(Call(sipp, SippScenario("call_answered.xml")));
    const CallId id = Incoming(1);
    ASSERT_GE(id, 0) << sipp.Output();
    ASSERT_TRUE(m_agent->Engine().Answer(id));
    ASSERT_TRUE(m_agent->WaitCallState(5, 10s)) << sipp.Output();
    EXPECT_TRUE(MessageAnswered(sipp));
    m_agent.reset();  // the engine hangs up, lets the BYE leave and shuts the stack down
    EXPECT_EQ(sipp.Wait(15s), 0) << sipp.Output();
    bool bye = false;
    for (const SipMessage &m : sipp.Received())
        bye = bye || m.method == "BYE";
    EXPECT_TRUE(bye);
}
