// Endpoint: life cycle of the stack and its thread, and delivery of the stack's events to the objects.
#include "sipstack/Endpoint.h"

#include "sipstack/Account.h"
#include "sipstack/Buddy.h"
#include "sipstack/Call.h"
#include "sipstack/StackThread.h"

#include <algorithm>
#include <atomic>

namespace sipstack {

namespace {
// This holds the single endpoint. The constructor claims it by compare-exchange and the destructor
// clears it only while it still holds that object.
std::atomic<Endpoint *> s_instance{nullptr};
std::mutex s_factoryMutex;
// The factory is read and written only under s_factoryMutex. libCreate copies it before use.
Endpoint::BackendFactory s_factory;
// This is a per-thread flag set by libRegisterThread and read by libIsThreadRegistered.
thread_local bool t_registered = false;
}  // namespace

// Hands each event to the object registered under its id. No exception leaves an event: the objects
// catch their own, and what escapes them is dropped here so the stack thread goes on.
class Endpoint::Events : public StackEvents {
public:
    explicit Events(Endpoint &ep) : m_ep(ep) {}
    void incomingCall(AccountId acc, CallId call) override
    {
        OnIncomingCallParam prm;
        prm.callId = call;
        // With no account object for acc, the branch below hangs up the call with status code 500.
        if (Account *a = m_ep.findAccount(acc)) {
            guard([&] { a->onIncomingCall(prm); });
            return;
        }
        // No account object takes the call (none created yet): nobody could answer or end it, so it
        // would ring until the caller gives up. It is refused at once.
        guard([&] {
            CallOpParam refuse(true);
            refuse.statusCode = 500;
            m_ep.backend().hangupCall(call, refuse);
        });
    }
    void regState(AccountId acc, OnRegStateParam &prm) override
    {
        if (Account *a = m_ep.findAccount(acc))
            guard([&] { a->onRegState(prm); });
    }
    void instantMessage(AccountId acc, CallId callId, OnInstantMessageParam &prm) override
    {
        // A message tied to a call with a registered Call object goes to that call. Otherwise it
        // falls back to the account, and is dropped if neither exists.
        if (callId >= 0) {
            if (Call *c = m_ep.findCall(callId)) {
                guard([&] { c->onInstantMessage(prm); });
                return;
            }
        }
        if (Account *a = m_ep.findAccount(acc))
            guard([&] { a->onInstantMessage(prm); });
    }
    void callState(CallId call, OnCallStateParam &prm) override
    {
        // The call may delete itself inside onCallState: it is not touched afterwards.
        if (Call *c = m_ep.findCall(call))
            guard([&] { c->onCallState(prm); });
    }
    void callMediaState(CallId call, OnCallMediaStateParam &prm) override
    {
        if (Call *c = m_ep.findCall(call))
            guard([&] { c->onCallMediaState(prm); });
    }
    void callTransferStatus(CallId call, OnCallTransferStatusParam &prm) override
    {
        if (Call *c = m_ep.findCall(call))
            guard([&] { c->onCallTransferStatus(prm); });
    }
    void buddyState(BuddyId buddy) override
    {
        if (Buddy *b = m_ep.findBuddy(buddy))
            guard([&] { b->onBuddyState(); });
    }

private:
    // Swallows every exception so that a failing handler cannot end the stack thread.
    template <class F> static void guard(F &&f)
    {
        try {
            f();
        } catch (...) {
        }
    }
    Endpoint &m_ep;
};

// m_events is built before the instance slot is claimed. If another endpoint already exists, the
// constructor throws and the slot is left untouched.
Endpoint::Endpoint() : m_events(std::make_unique<Events>(*this))
{
    Endpoint *none = nullptr;
    if (!s_instance.compare_exchange_strong(none, this))
        throw StackError(kStatusInvalidState, "Endpoint", "an endpoint exists already");
}

Endpoint::~Endpoint()
{
    try {
        libDestroy();
    } catch (...) {
    }
    Endpoint *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

Endpoint &Endpoint::instance()
{
    Endpoint *ep = s_instance.load();
    if (!ep)
        throw StackError(kStatusNotStarted, "Endpoint::instance", "no endpoint");
    return *ep;
}

void Endpoint::setBackendFactory(BackendFactory factory)
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    s_factory = std::move(factory);
}

// The state moves to kLibCreated under the lock first, so a concurrent libCreate fails. The
// backend is built on the new stack thread. If that throws, the thread is dropped, the state
// returns to kLibNull and the exception is rethrown. Until m_thread is set at the end, runTask
// throws.
void Endpoint::libCreate()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != kLibNull)
            throw StackError(kStatusInvalidState, "Endpoint::libCreate", "the stack exists already");
        m_state = kLibCreated;
    }
    BackendFactory factory;
    {
        std::lock_guard<std::mutex> lock(s_factoryMutex);
        factory = s_factory;
    }
    auto thread = std::make_shared<StackThread>([this] {
        // The backend is iterated and timers are run only from kLibInitialised on, so the loop
        // does nothing between libCreate and libInit.
        if (m_backend && libGetState() >= kLibInitialised) {
            m_backend->iterate();
            runDueTimers();
        }
    });
    try {
        thread->run([&] { m_backend = factory ? factory() : MakeLinphoneBackend(); });
    } catch (...) {
        thread.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = kLibNull;
        throw;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_thread = std::move(thread);
}

void Endpoint::libInit(const EpConfig &cfg)
{
    if (libGetState() != kLibCreated)
        throw StackError(kStatusInvalidState, "Endpoint::libInit", "the stack is not created");
    // The state advances only if init returned without throwing.
    runTask([&] { m_backend->init(cfg, *m_events); });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = kLibInitialised;
}

void Endpoint::libStart()
{
    if (libGetState() != kLibInitialised)
        throw StackError(kStatusInvalidState, "Endpoint::libStart", "the stack is not initialised");
    runTask([&] { m_backend->start(); });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = kLibRunning;
}

// The argument is unused. The call returns quietly when the stack is not created or is already
// closing.
void Endpoint::libDestroy(unsigned)
{
    // The stack thread cannot end itself; its owner's thread does.
    if (isStackThread())
        throw StackError(kStatusInvalidState, "Endpoint::libDestroy", "called on the stack thread");
    std::shared_ptr<StackThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == kLibNull || m_state == kLibClosing)
            return;
        m_state = kLibClosing;
        thread = m_thread;
    }
    if (thread) {
        // The backend ends the calls and lets the last requests leave; their events still reach the
        // objects, which may still use the stack from its thread. Then it is deleted on that thread.
        thread->stop([this] {
            if (m_backend) {
                try {
                    m_backend->shutdown();
                } catch (...) {
                }
                m_backend.reset();
            }
        });
    }
    std::shared_ptr<StackThread> ended;
    std::lock_guard<std::mutex> lock(m_mutex);
    ended = std::move(m_thread);
    // Accounts and buddies are marked invalid, so their destructors skip the stack. Call objects
    // are only forgotten.
    for (auto &[id, acc] : m_accounts)
        acc->m_id.store(-1);
    for (auto &[id, buddy] : m_buddies)
        buddy->m_id.store(-1);
    m_accounts.clear();
    m_buddies.clear();
    m_calls.clear();
    m_timers.clear();
    // Returning to kLibNull lets libCreate run again.
    m_state = kLibNull;
}

Endpoint::TimerToken Endpoint::utilTimerSchedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const TimerToken token = ++m_lastTimer;
    // The task is stored with its due time, now plus delay. The token is what utilTimerCancel
    // erases.
    m_timers[token] = Timer{std::chrono::steady_clock::now() + delay, std::move(task)};
    return token;
}

void Endpoint::utilTimerCancel(TimerToken token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.erase(token);
}

// One due timer at a time is taken out under the lock and run without it, so a task may schedule
// or cancel timers itself. Timers that become due after the fixed now wait for the next loop pass.
void Endpoint::runDueTimers()
{
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const auto &t) { return t.second.due <= now; });
            if (it == m_timers.end())
                return;
            task = std::move(it->second.task);
            m_timers.erase(it);
        }
        try {
            task();
        } catch (...) {
            // a failing timer must not end the stack thread
        }
    }
}

int Endpoint::libGetState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

// Before libInit, or on any exception, this returns -1 instead of throwing.
TransportId Endpoint::transportCreate(int type, const TransportConfig &cfg)
{
    try {
        if (libGetState() < kLibInitialised)
            return -1;
        return run([&] { return backend().createTransport(type, cfg); });
    } catch (...) {
        return -1;
    }
}

void Endpoint::hangupAllCalls()
{
    // Before libInit this does nothing. After it, a StackError from run propagates.
    if (libGetState() < kLibInitialised)
        return;
    run([&] { backend().hangupAllCalls(); });
}

std::vector<CodecInfo> Endpoint::codecEnum()
{
    return run([&] { return backend().codecs(); });
}

// Only StackError becomes a status. Other exceptions propagate.
int Endpoint::codecSetPriority(const std::string &codecId, uint8_t priority)
{
    try {
        return run([&] { return backend().setCodecPriority(codecId, priority); });
    } catch (const StackError &e) {
        return e.status;
    }
}

// A thread counts as registered when it flagged itself or when it is the stack thread.
bool Endpoint::libIsThreadRegistered() const { return t_registered || isStackThread(); }

void Endpoint::libRegisterThread(const std::string &) { t_registered = true; }

bool Endpoint::isStackThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With no stack thread, no thread is the stack thread.
    return m_thread && m_thread->isCurrent();
}

StackBackend &Endpoint::backend()
{
    if (!m_backend)
        throw StackError(kStatusNotStarted, "Endpoint", "the stack is not created");
    return *m_backend;
}

// This throws when there is no thread or the state is kLibNull. Between libCreate's state change
// and its setting of m_thread, the missing thread alone makes it throw.
void Endpoint::runTask(const std::function<void()> &task)
{
    std::shared_ptr<StackThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread = m_thread;
        if (!thread || m_state == kLibNull)
            throw StackError(kStatusNotStarted, "Endpoint", "the stack is not created");
    }
    // Held here, the thread object outlives a libDestroy on another thread; once that has stopped
    // the thread, run throws StackError instead of queueing a task nobody would run.
    thread->run(task);
}

void Endpoint::registerAccount(AccountId id, Account *acc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Registering an id that is already present replaces the previous object.
    m_accounts[id] = acc;
}
void Endpoint::unregisterAccount(AccountId id, const Account *acc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_accounts.find(id);
    // The entry is erased only if it still names this object, so an object holding an id that is
    // now reused cannot remove the newer owner.
    if (it != m_accounts.end() && it->second == acc)
        m_accounts.erase(it);
}
void Endpoint::registerCall(CallId id, Call *call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls[id] = call;
}
void Endpoint::unregisterCall(CallId id, const Call *call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_calls.find(id);
    if (it != m_calls.end() && it->second == call)
        m_calls.erase(it);
}
void Endpoint::registerBuddy(BuddyId id, Buddy *buddy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buddies[id] = buddy;
}
void Endpoint::unregisterBuddy(BuddyId id, const Buddy *buddy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_buddies.find(id);
    if (it != m_buddies.end() && it->second == buddy)
        m_buddies.erase(it);
}
// The pointer is returned after the lock is released. Callers rely on the object staying
// registered while they use it.
Account *Endpoint::findAccount(AccountId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_accounts.find(id);
    return it == m_accounts.end() ? nullptr : it->second;
}
Call *Endpoint::findCall(CallId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_calls.find(id);
    return it == m_calls.end() ? nullptr : it->second;
}
Buddy *Endpoint::findBuddy(BuddyId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_buddies.find(id);
    return it == m_buddies.end() ? nullptr : it->second;
}

}  // namespace sipstack
