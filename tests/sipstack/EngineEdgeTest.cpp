// The engine where threads meet: no lock of ours held while the desktop runs, ringing calls that
// count as active, whole message bodies, and the engine's and stack's life cycle against callers on
// other threads.
#include "EngineFixture.h"

#include "core/CallRecordQueue.h"

#include <atomic>
#include <future>

using namespace sipstack;
using namespace std::chrono_literals;

namespace {
const char *kDialer = "\"Dialer\" <sip:tarvo0001@example.test>";
}  // namespace

TEST_F(EngineFixture, HangupCallbackCanAskForTheCallListFromAnotherThread)
{
    // The desktop's call-state callback runs inside the hang-up; another thread that asks for the
    // call list meanwhile must not wait for the callback to return.
    struct Case {
        const char *name;
        std::function<void(SipEngine &, CallId)> hangup;
    };
    const Case cases[] = {
        {"Hangup(id)", [](SipEngine &e, CallId id) { e.Hangup(id); }},
        {"Hangup(-1)", [](SipEngine &e, CallId) { e.Hangup(-1); }},
        {"HangupAllCalls", [](SipEngine &e, CallId) { e.m_account.HangupAllCalls(); }},
    };
    StartWithAccount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CallId id = -1;
        WithStack([&](FakeStack &s) { id = s.IncomingCall("sip:tarvo0001@example.test"); });
        std::atomic<int> answered{0};
        std::future<void> finished;
        m_onState = [&](MyCall &, int state) {
            if (state != StateNumber(InvState::Disconnected))
                return;
            // Detached, so that a thread that does wait cannot also hold up this callback's return.
            auto done = std::make_shared<std::promise<void>>();
            finished = done->get_future();
            SipEngine *engine = m_engine.get();
            std::thread([engine, done] {
                engine->m_account.GetCallIds();
                engine->HasActiveCall();
                done->set_value();
            }).detach();
            answered = finished.wait_for(2s) == std::future_status::ready ? 1 : -1;
        };
        c.hangup(*m_engine, id);
        m_onState = nullptr;
        ASSERT_TRUE(finished.valid());
        ASSERT_EQ(finished.wait_for(5s), std::future_status::ready);  // once the callback has returned
        EXPECT_EQ(answered.load(), 1) << "the other thread waited for the callback";
        EXPECT_FALSE(m_engine->HasActiveCall());
    }
}

TEST_F(EngineFixture, MessageWithANulInsideIsReadToItsEnd)
{
    StartWithAccount();
    const std::string body("TARVOACDCALL=+|*0-2f+|*1-An\0na+|*3-5550100+|*", 45);
    ASSERT_EQ(body.size(), 45u);
    WithStack([&](FakeStack &s) { s.Message(kDialer, body); });
    CallRecord r;
    ASSERT_TRUE(CallRecordQueue::Instance()->Pop(r));
    EXPECT_EQ(r.id, 0x2f);
    EXPECT_EQ(r.firstName, QString::fromUtf16(u"An\u0000na", 5));
    EXPECT_EQ(r.phone, QStringLiteral("5550100"));
}

TEST_F(EngineFixture, MessagesUseTheSettingsAsTheyAreNotAsTheyWereAtStart)
{
    // The settings object the start read may be deleted and made anew; the engine must not use the
    // old one.
    StartWithAccount();
    AgentSettings::DeleteInstance();
    AgentSettings::Instance()->SetSipDomain(QStringLiteral("later.test"));
    EXPECT_TRUE(m_engine->SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=1")));
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "buddy sip:tarvo0001@later.test"), log.end());
}

TEST_F(EngineFixture, CallThatEndsOnlyInTheShutdownIsNotHandedToTheDesktop)
{
    // The destruction hangs up, waits 1000 ms, then shuts the stack down while it waits for the
    // stack thread: a call that arrives during the wait ends in the shutdown, and the desktop (being
    // torn down) must not be called then.
    StartWithAccount();
    std::atomic<bool> destroying{false};
    std::atomic<int> lateEnds{0};
    m_onState = [&](MyCall &, int state) {
        if (state == StateNumber(InvState::Disconnected) && destroying)
            ++lateEnds;
    };
    auto late = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        FakeStack::Post(m_fake.shared, [](FakeStack &s) { s.IncomingCall("sip:late@example.test"); });
    });
    destroying = true;
    m_engine.reset();
    late.get();
    EXPECT_EQ(Count("incoming"), 1);  // it did arrive, during the wait
    EXPECT_EQ(lateEnds.load(), 0);
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "shutdown"), log.end());
}

TEST(EngineLifeCycle, InstanceFromSeveralThreadsAtOnceIsOneEngine)
{
    std::vector<std::future<SipEngine *>> got;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    for (int i = 0; i < 8; ++i)
        got.push_back(std::async(std::launch::async, [start] {
            start.wait();
            return SipEngine::Instance();
        }));
    go.set_value();
    SipEngine *first = got[0].get();
    ASSERT_NE(first, nullptr);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i].get(), first);
    SipEngine::DeleteInstance();
    AgentSettings::DeleteInstance();
}

TEST_F(EngineFixture, OperationsRacingTheStacksDestructionFailCleanly)
{
    // Another thread keeps using the stack while it is destroyed: each call either runs or throws
    // StackError; none reaches a freed stack thread.
    StartWithAccount();
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0}, refused{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 3; ++i)
        users.emplace_back([&] {
            while (!stop) {
                try {
                    m_engine->m_endpoint.codecEnum();
                    ++ran;
                } catch (const StackError &) {
                    ++refused;
                }
            }
        });
    std::this_thread::sleep_for(50ms);
    m_engine->m_endpoint.libDestroy();
    std::this_thread::sleep_for(20ms);
    stop = true;
    for (std::thread &t : users)
        t.join();
    EXPECT_GT(ran.load(), 0);
    EXPECT_GT(refused.load(), 0);
}

TEST_F(EngineFixture, BuddyIsNotFreedWhileItsPresenceEventRuns)
{
    // The sender's buddy lives in its own scope on another thread; a presence event may be running
    // on it when that scope ends. The buddy must wait for the event, not be freed under it.
    struct SlowBuddy : sipstack::Buddy {
        ~SlowBuddy() override { release(); }
        void onBuddyState() override
        {
            entered = true;
            std::this_thread::sleep_for(100ms);
            ++events;  // written after the owner has started to delete the buddy
        }
        std::atomic<bool> entered{false};
        int events = 0;
    };
    StartWithAccount();
    auto buddy = std::make_unique<SlowBuddy>();
    BuddyConfig cfg;
    cfg.uri = "sip:tarvo0001@example.test";
    buddy->create(m_engine->m_account, cfg);
    const BuddyId id = buddy->getId();
    FakeStack::Post(m_fake.shared, [id](FakeStack &s) { s.Presence(id); });
    for (int i = 0; i < 2000 && !buddy->entered; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(buddy->entered);
    buddy.reset();  // while the event sleeps
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "buddy removed"), log.end());
    // A later presence event for the removed buddy reaches nobody.
    WithStack([id](FakeStack &s) { s.Presence(id); });
}
