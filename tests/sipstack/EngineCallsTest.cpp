// The SIP engine's calls over the fake stack: records paired with calls, hang-up inside the call,
// hanging up all calls, the busy answer, mute across media changes, and the thread rules.
#include "EngineFixture.h"

#include "core/CallRecordQueue.h"

#include <atomic>

using namespace sipstack;

namespace {
const char *kDialer = "\"Dialer\" <sip:tarvo0001@example.test>";
std::string RecordText(const char *hexId, const char *phone)
{
    return std::string("TARVOACDCALL=+|*0-") + hexId + "+|*1-Ann+|*3-" + phone + "+|*";
}
}  // namespace

// Each step is what the network delivers, in order: 'R<hexid>' a record message from the dialer,
// 'C' an incoming call. expected: per call, the record id it got (0: none, phone = the caller).
TEST_F(EngineFixture, RecordsPairWithTheCallThatFollowsThem)
{
    struct Case {
        std::vector<std::string> steps;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {{"R1A", "C"}, {0x1A}},
        {{"R1A", "R2B", "C"}, {0x2B}},  // the last record announced before the call wins
        {{"C"}, {0}},
        // A record after a call belongs to the next call (the first ends before the next comes: a
        // call that arrives while another rings is refused).
        {{"C", "E", "R3C", "C"}, {0, 0x3C}},
    };
    StartWithAccount();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.steps));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.clear();
        }
        auto last = std::make_shared<CallId>(-1);
        for (const std::string &step : c.steps) {
            FakeStack::Post(m_fake.shared, [step, last](FakeStack &s) {
                if (step[0] == 'R')
                    s.Message(kDialer, RecordText(step.c_str() + 1, "5551234"));
                else if (step[0] == 'E')
                    s.RemoteHangup(*last);
                else
                    *last = s.IncomingCall("\"Bob\" <sip:bob@example.test>");
            });
        }
        ASSERT_TRUE(WaitFor([&](const auto &seen) {
            int n = 0;
            for (auto &s : seen)
                n += s.what == "incoming";
            return n == static_cast<int>(c.ids.size());
        }));
        std::vector<Seen> seen = SeenCopy();
        size_t k = 0;
        for (const Seen &s : seen) {
            if (s.what != "incoming")
                continue;
            EXPECT_EQ(s.record.id, c.ids[k]);
            EXPECT_EQ(s.record.phone, c.ids[k] ? QString("5551234") : QString("bob"));
            EXPECT_EQ(s.user, QString("bob"));
            EXPECT_NE(s.thread, std::this_thread::get_id());  // delivered on the stack thread
            ++k;
        }
        m_engine->Hangup(-1);
        EXPECT_FALSE(m_engine->HasActiveCall());
    }
}

TEST_F(EngineFixture, MessageInsideACallReachesTheParser)
{
    StartWithAccount();
    FakeStack::Post(m_fake.shared, [](FakeStack &s) {
        CallId id = s.IncomingCall("sip:tarvo0001@example.test");
        s.Message(kDialer, RecordText("44", "777"), id);
    });
    ASSERT_TRUE(WaitFor([](const auto &seen) { return !seen.empty(); }));
    m_engine->Hangup(-1);
    CallRecord r;
    ASSERT_TRUE(CallRecordQueue::Instance()->Pop(r));
    EXPECT_EQ(r.id, 0x44);
    EXPECT_EQ(r.phone, QString("777"));
}

TEST_F(EngineFixture, HangupDeliversTheDisconnectionBeforeItReturns)
{
    StartWithAccount();
    CallId id = -1;
    WithStack([&](FakeStack &s) { id = s.IncomingCall("sip:bob@example.test"); });
    ASSERT_TRUE(m_engine->m_account.IsActiveCall(id));
    m_engine->Hangup(id);
    // No waiting: the disconnection has been handed over and the call removed already.
    EXPECT_EQ(Count("state", StateNumber(InvState::Disconnected)), 1);
    EXPECT_FALSE(m_engine->HasActiveCall());
    EXPECT_TRUE(m_engine->m_account.GetCallIds().empty());
    // The call is gone: a second hang-up, an answer and a mute do nothing.
    size_t before = Log().size();
    m_engine->Hangup(id);
    EXPECT_FALSE(m_engine->Answer(id));
    m_engine->m_account.MuteCall(id);
    EXPECT_EQ(Log().size(), before);
    EXPECT_EQ(Count("state", StateNumber(InvState::Disconnected)), 1);
}

TEST_F(EngineFixture, CallWhileAnotherRingsIsBusyAndHangupAllEndsTheListedOneOnce)
{
    StartWithAccount();
    CallId a = -1, b = -1;
    WithStack([&](FakeStack &s) { a = s.IncomingCall("sip:one@example.test"); });
    // A ringing call counts as active: the next one is refused with 486 and never reaches the desktop.
    EXPECT_TRUE(m_engine->HasActiveCall());
    WithStack([&](FakeStack &s) { b = s.IncomingCall("sip:two@example.test"); });
    ASSERT_EQ(m_engine->m_account.GetCallIds(), (std::vector<CallId>{a}));
    std::vector<std::string> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "hangup " + std::to_string(b) + " 486"), 1);
    EXPECT_EQ(Count("incoming", -1), 1);

    m_engine->Hangup(-1);
    log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "hangup " + std::to_string(a) + " 0"), 1);
    EXPECT_EQ(Count("state", StateNumber(InvState::Disconnected)), 1);  // b's end is not the desktop's business
    EXPECT_TRUE(m_engine->m_account.GetCallIds().empty());
    EXPECT_FALSE(m_engine->HasActiveCall());
    m_engine->Hangup(-1);  // nothing left: nothing happens
    EXPECT_EQ(Log().size(), log.size());
}

TEST_F(EngineFixture, AnsweredCallReachesEachStateOnceThenEndsOnce)
{
    StartWithAccount();
    CallId id = -1;
    WithStack([&](FakeStack &s) { id = s.IncomingCall("sip:bob@example.test"); });
    EXPECT_FALSE(m_engine->Answer(-1));
    EXPECT_TRUE(m_engine->Answer(id));
    EXPECT_THROW(m_engine->Answer(id), StackError);  // answered already: the stack's error reaches us
    FakeStack::Post(m_fake.shared, [id](FakeStack &s) { s.RemoteHangup(id); });
    ASSERT_TRUE(WaitFor([](const auto &seen) {
        for (auto &s : seen)
            if (s.what == "state" && s.state == StateNumber(InvState::Disconnected))
                return true;
        return false;
    }));
    std::vector<int> states;
    int lastCode = 0;
    for (const Seen &s : SeenCopy())
        if (s.what == "state") {
            states.push_back(s.state);
            lastCode = s.code;
        }
    EXPECT_EQ(states, (std::vector<int>{StateNumber(InvState::Connecting), StateNumber(InvState::Confirmed),
                                        StateNumber(InvState::Disconnected)}));
    EXPECT_EQ(lastCode, 200);
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "answer " + std::to_string(id) + " 200"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "mic " + std::to_string(id) + " on"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "speaker " + std::to_string(id) + " on"), log.end());
    EXPECT_FALSE(m_engine->HasActiveCall());
}

TEST_F(EngineFixture, SecondCallWhileTalkingIsBusyAndNeverReachesTheDesktop)
{
    StartWithAccount();
    CallId first = -1, second = -1;
    WithStack([&](FakeStack &s) { first = s.IncomingCall("sip:one@example.test"); });
    ASSERT_TRUE(m_engine->Answer(first));
    WithStack([&](FakeStack &s) { second = s.IncomingCall("sip:two@example.test"); });
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "hangup " + std::to_string(second) + " 486"), log.end());
    EXPECT_EQ(Count("incoming"), 1);
    for (const Seen &s : SeenCopy())
        EXPECT_NE(s.call, second);
    EXPECT_EQ(m_engine->m_account.GetCallIds(), std::vector<CallId>{first});
    EXPECT_TRUE(m_engine->m_account.IsActiveCall(first));
}

// The stack runs before an account exists (the advanced settings list codecs and devices first): a
// call then has nobody to answer or end it, so it is refused instead of ringing on unseen.
TEST_F(EngineFixture, ACallBeforeTheAccountExistsIsRefused)
{
    m_engine->Start();
    ASSERT_TRUE(m_engine->m_bStarted);
    CallId id = -1;
    bool active = true;
    WithStack([&](FakeStack &s) {
        id = s.IncomingCall("sip:scanner@example.test");
        active = s.callIsActive(id);
    });
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "hangup " + std::to_string(id) + " 500"), log.end());
    EXPECT_FALSE(active);
    EXPECT_EQ(Count("incoming"), 0);
}

TEST_F(EngineFixture, MuteStaysThroughAMediaChange)
{
    StartWithAccount();
    m_engine->m_account.MuteCall(-1);  // no call: nothing
    CallId id = -1;
    WithStack([&](FakeStack &s) { id = s.IncomingCall("sip:bob@example.test"); });
    size_t before = Log().size();
    m_engine->m_account.MuteCall(id);  // ringing, no audio yet: nothing to disconnect
    EXPECT_EQ(Log().size(), before);
    m_engine->m_account.UnmuteCall(id);
    ASSERT_TRUE(m_engine->Answer(id));
    m_engine->m_account.MuteCall(-1);  // the first listed call
    auto audio = [&] {
        bool mic = false, spk = false;
        WithStack([&](FakeStack &s) {
            mic = s.calls.at(id).micOn;
            spk = s.calls.at(id).speakerOn;
        });
        return std::make_pair(mic, spk);
    };
    EXPECT_EQ(audio(), std::make_pair(false, false));
    WithStack([&](FakeStack &s) { s.MediaChange(id); });
    EXPECT_EQ(audio(), std::make_pair(false, false));
    m_engine->m_account.UnmuteCall(id);
    EXPECT_EQ(audio(), std::make_pair(true, true));
    WithStack([&](FakeStack &s) { s.MediaChange(id); });
    EXPECT_EQ(audio(), std::make_pair(true, true));
}

TEST_F(EngineFixture, AnExceptionInACallbackDoesNotStopTheStack)
{
    StartWithAccount();
    m_onIncoming = [](MyCall &) { throw std::runtime_error("desktop failed"); };
    m_onState = [](MyCall &, int) { throw StackError(kStatusFailed, "test", "state callback failed"); };
    CallId id = -1;
    WithStack([&](FakeStack &s) { id = s.IncomingCall("sip:bob@example.test"); });
    m_engine->Hangup(id);
    EXPECT_EQ(Count("state", StateNumber(InvState::Disconnected)), 1);
    EXPECT_TRUE(m_engine->m_account.GetCallIds().empty());  // removed although the callback threw
    FakeStack::Post(m_fake.shared, [](FakeStack &s) { s.IncomingCall("sip:carol@example.test"); });
    EXPECT_TRUE(WaitFor([](const auto &seen) {
        int n = 0;
        for (auto &s : seen)
            n += s.what == "incoming";
        return n == 2;
    }));
}

TEST_F(EngineFixture, RegistrationReachesTheDesktopAndPublishesOnline)
{
    StartWithAccount();
    WithStack([](FakeStack &s) {
        s.Registration(200);
        s.Registration(401);
    });
    std::vector<Seen> seen = SeenCopy();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].state, 1);
    EXPECT_EQ(seen[0].code, 200);
    EXPECT_EQ(seen[1].state, 0);
    EXPECT_EQ(seen[1].code, 401);
    std::vector<std::string> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "online 1 online"), 1);
}

// The far end hangs up while the user-interface thread answers, mutes and hangs up the same call.
// Under ASan a call object used after its deletion fails the test; under TSan a race does.
TEST_F(EngineFixture, LocalOperationsRaceTheFarEndWithoutTouchingADeletedCall)
{
    StartWithAccount();
    for (int round = 0; round < 60; ++round) {
        CallId id = -1;
        WithStack([&](FakeStack &s) { id = s.IncomingCall("sip:bob@example.test"); });
        FakeStack::Post(m_fake.shared, [id](FakeStack &s) { s.RemoteHangup(id); });
        std::atomic<bool> stop{false};
        std::thread other([&] {
            while (!stop.load()) {
                m_engine->m_account.UnmuteCall(id);
                (void)m_engine->HasActiveCall();
            }
        });
        for (int i = 0; i < 20; ++i) {
            try {
                m_engine->Answer(id);
            } catch (const StackError &) {
            }
            m_engine->m_account.MuteCall(id);
            m_engine->Hangup(id);
        }
        stop = true;
        other.join();
        ASSERT_TRUE(WaitFor([&](const auto &seen) {
            for (auto &s : seen)
                if (s.call == id && s.what == "state" && s.state == StateNumber(InvState::Disconnected))
                    return true;
            return false;
        }));
    }
    int ended = 0;
    for (const Seen &s : SeenCopy())
        ended += s.what == "state" && s.state == StateNumber(InvState::Disconnected);
    EXPECT_EQ(ended, 60);  // each call disconnected exactly once
    EXPECT_TRUE(m_engine->m_account.GetCallIds().empty());
}

TEST_F(EngineFixture, DestroyingTheEngineHangsUpAndDeliversTheEnd)
{
    StartWithAccount();
    WithStack([](FakeStack &s) { s.IncomingCall("sip:bob@example.test"); });
    m_engine.reset();
    EXPECT_EQ(Count("state", StateNumber(InvState::Disconnected)), 1);
    std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
    EXPECT_EQ(m_fake.shared.created, m_fake.shared.destroyed);
}

TEST_F(EngineFixture, TheStackThreadCannotShutItselfDown)
{
    StartWithAccount();
    bool threw = false;
    WithStack([&](FakeStack &) {
        try {
            Endpoint::instance().libDestroy();
        } catch (const StackError &) {
            threw = true;
        }
    });
    EXPECT_TRUE(threw);
    EXPECT_EQ(m_engine->m_endpoint.libGetState(), kLibRunning);
}

TEST_F(EngineFixture, AMediaChangeConnectsEveryActiveAudioBothWays)
{
    StartWithAccount();
    CallId id = -1;
    WithStack([&](FakeStack &s) { id = s.IncomingCall("sip:bob@example.test"); });
    ASSERT_TRUE(m_engine->Answer(id));
    WithStack([&](FakeStack &s) {
        s.calls.at(id).mediaCount = 2;
        s.MediaChange(id);
    });
    std::vector<std::string> log = Log();
    const std::string n = std::to_string(id);
    for (const std::string &line : {"mic " + n + ".1 on", "speaker " + n + ".1 on"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    // Muting works on the first active audio only.
    size_t before = log.size();
    m_engine->m_account.MuteCall(id);
    log = Log();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()),
              (std::vector<std::string>{"mic " + n + " off", "speaker " + n + " off"}));
}
