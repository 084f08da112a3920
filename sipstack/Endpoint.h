// Endpoint: the one SIP stack of the process. It owns the stack thread and the stack behind it, creates
// transports, lists codecs and sound devices, and hands the stack's events to the Account, Call and
// Buddy objects registered under their ids, on the stack thread.
#pragma once

#include "sipstack/AudioMedia.h"
#include "sipstack/StackBackend.h"
#include "sipstack/StackConfig.h"
#include "sipstack/StackError.h"
#include "sipstack/StackTypes.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace sipstack {

class Account;
class Call;
class Buddy;
class StackThread;

enum LibState : int { kLibNull = 0, kLibCreated = 1, kLibInitialised = 2, kLibRunning = 3, kLibClosing = 4 };

class Endpoint {
public:
    Endpoint();  // registers itself as the process's endpoint; nothing of the stack is created yet
    ~Endpoint();  // libDestroy when the stack still exists
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;

    // The process's endpoint; throws StackError when there is none.
    static Endpoint &instance();

    // Which stack libCreate makes: empty (the default) makes the liblinphone one. Tests install a fake.
    using BackendFactory = std::function<std::unique_ptr<StackBackend>()>;
    static void setBackendFactory(BackendFactory factory);

    // Life cycle; each throws StackError on failure (libCreate when called twice, libInit before libCreate, ...).
    void libCreate();
    void libInit(const EpConfig &cfg);
    void libStart();
    // Ends every call, stops the stack (it keeps iterating while the last requests leave) and ends the thread.
    void libDestroy(unsigned flags = 0);
    int libGetState() const;

    // Creates a transport; -1 when the stack did not create it (never throws for that).
    TransportId transportCreate(int type, const TransportConfig &cfg);

    void hangupAllCalls();

    AudDevManager &audDevManager() { return m_audDevManager; }
    std::vector<CodecInfo> codecEnum();
    int codecSetPriority(const std::string &codecId, uint8_t priority);  // status

    // Every thread may use the facade; registration only records the thread.
    bool libIsThreadRegistered() const;
    void libRegisterThread(const std::string &name);

    // Runs f on the stack thread and waits (at once when already on it); rethrows f's exception.
    template <class F> auto run(F &&f) -> decltype(f())
    {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            runTask([&] { f(); });
        } else {
            std::optional<R> result;
            runTask([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }
    bool isStackThread() const;

    // Runs task once on the stack thread when the delay has passed (looked at on every turn of the
    // stack, about every 20 ms); the token cancels it. Timers that have not run when the stack ends
    // are dropped. Any thread; a cancel on the stack thread is final (one from another thread may
    // come while the task is already running).
    using TimerToken = unsigned long;
    TimerToken utilTimerSchedule(std::chrono::milliseconds delay, std::function<void()> task);
    void utilTimerCancel(TimerToken token);

    // The stack; only on the stack thread. Throws StackError when it does not exist.
    StackBackend &backend();

private:
    friend class Account;
    friend class Call;
    friend class Buddy;
    class Events;

    void runTask(const std::function<void()> &task);
    void runDueTimers();  // on the stack thread, after each turn of the stack
    void registerAccount(AccountId id, Account *acc);
    void unregisterAccount(AccountId id, const Account *acc);
    void registerCall(CallId id, Call *call);
    void unregisterCall(CallId id, const Call *call);
    void registerBuddy(BuddyId id, Buddy *buddy);
    void unregisterBuddy(BuddyId id, const Buddy *buddy);
    Account *findAccount(AccountId id);
    Call *findCall(CallId id);
    Buddy *findBuddy(BuddyId id);

    mutable std::mutex m_mutex;  // guards the state, the thread pointer and the three maps
    int m_state = kLibNull;
    // Shared with the operations that run on it, so a libDestroy on another thread never frees the
    // thread under a caller that is handing it a task (the caller then gets StackError).
    std::shared_ptr<StackThread> m_thread;
    std::unique_ptr<StackBackend> m_backend;  // created, used and deleted on the stack thread
    std::unique_ptr<Events> m_events;
    std::map<AccountId, Account *> m_accounts;
    std::map<CallId, Call *> m_calls;
    std::map<BuddyId, Buddy *> m_buddies;
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::function<void()> task;
    };
    std::map<TimerToken, Timer> m_timers;  // under m_mutex
    TimerToken m_lastTimer = 0;
    AudDevManager m_audDevManager;
};

}  // namespace sipstack
