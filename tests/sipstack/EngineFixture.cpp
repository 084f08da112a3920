// The fake-stack engine fixture.
#include "EngineFixture.h"

#include "core/CallRecordQueue.h"
#include "core/CallTextMap.h"
#include "core/DialerMessageRouter.h"

#include "support/FreePort.h"

using namespace sipstack;

// The port goes into the settings before the engine is made. The three callbacks are only set on
// the engine here; StartWithAccount copies them into the account.
void EngineFixture::SetUp()
{
    AgentSettings::Instance()->SetSipPort(testsupport::FreePort(1, false));
    m_engine = std::make_unique<SipEngine>();
    m_engine->m_pfnIncomingCall = [this](MyCall &call, const QString &user) {
        Seen s{"incoming", call.getId(), 0, 0, user, CallRecord(), std::this_thread::get_id()};
        if (m_popRecords) {
            CallRecord r;
            bool any = false;
            // Drains the whole queue and keeps the last record popped. If the queue was empty, a
            // cleared record carries the caller's user as its phone.
            while (CallRecordQueue::Instance()->Pop(r))
                any = true;
            if (!any) {
                r.Clear();
                r.phone = user;
            }
            s.record = r;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(s);
        }
        // Notifies after the lock is released, and runs the hook outside it, so a hook can call
        // Count or SeenCopy without blocking on the non-recursive m_mutex.
        m_changed.notify_all();
        if (m_onIncoming)
            m_onIncoming(call);
    };
    m_engine->m_pfnCallState = [this](MyCall &call, int state, int code) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(
                Seen{"state", call.getId(), state, code, QString(), CallRecord(), std::this_thread::get_id()});
        }
        m_changed.notify_all();
        if (m_onState)
            m_onState(call, state);
    };
    m_engine->m_pfnRegState = [this](bool active, const std::string &, int code) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(
                Seen{"reg", -1, active ? 1 : 0, code, QString(), CallRecord(), std::this_thread::get_id()});
        }
        m_changed.notify_all();
    };
}

void EngineFixture::TearDown()
{
    // The engine is destroyed before the singletons are deleted, and each singleton is deleted so
    // the next Instance() makes it anew.
    m_engine.reset();
    CallRecordQueue::DeleteInstance();
    DialerMessageRouter::DeleteInstance();
    CallTextMap::DeleteInstance();
    AgentSettings::DeleteInstance();
}

void EngineFixture::StartWithAccount()
{
    m_engine->Start();
    ASSERT_TRUE(m_engine->m_bStarted);
    m_engine->m_account.SetCallbacks(m_engine->m_pfnRegState, m_engine->m_pfnIncomingCall, m_engine->m_pfnCallState);
    AccountConfig cfg;
    cfg.idUri = "sip:agent@example.test";
    m_engine->m_account.create(cfg);
}

void EngineFixture::WithStack(const std::function<void(FakeStack &)> &f)
{
    Endpoint &ep = Endpoint::instance();
    // The reference dynamic_cast throws std::bad_cast if the backend is not the fake.
    ep.run([&] { f(dynamic_cast<FakeStack &>(ep.backend())); });
}

bool EngineFixture::WaitFor(const std::function<bool(const std::vector<Seen> &)> &pred)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns pred's last result, false on the 5 s timeout. pred runs while m_mutex is held, so it
    // must not call Count or SeenCopy.
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return pred(m_seen); });
}

std::vector<EngineFixture::Seen> EngineFixture::SeenCopy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

std::vector<std::string> EngineFixture::Log()
{
    std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
    return m_fake.shared.log;
}

int EngineFixture::Count(const std::string &what, int state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Seen &s : m_seen)
        if (s.what == what && (state < 0 || s.state == state))
            ++n;
    return n;
}
