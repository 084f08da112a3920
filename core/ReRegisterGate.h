// ReRegisterGate: paces the re-registrations that follow failed registrations. Those run on the
// stack thread; without a pace, a server that keeps refusing (a wrong password, a registrar that
// answers 500) would get a new REGISTER for every answer. The first re-registration of a run of
// failures goes out at once, each further one twice the wait after the one before (20 s, 40 s, 80 s,
// 160 s); from the fifth of a run on the wait stays at its longest, so a registrar that keeps failing
// is asked again every 160 s and the registration comes back once it recovers. A registration that
// the agent starts or a success (Reset), or ten quiet minutes since the last re-registration, end
// the run. The clock and the first wait are given, so tests can move time or shorten the waits.
//
// A refusal that waiting cannot heal (the account is forbidden or unknown, or the registrar
// challenged the credentials the stack had already sent) is registered again only five times in a
// run, as many as the back-off allowed before it went on for ever: asking a registrar again and
// again with a wrong password trips lockouts, for every agent behind the same address. Only Reset
// starts a new run of those; quiet minutes do not.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

class ReRegisterGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kMaxReRegisters = 5;  // the wait doubles up to the fifth of a run
    static constexpr std::chrono::seconds kFirstWait{20};
    static constexpr std::chrono::minutes kQuietReset{10};

    // An empty clock means the steady clock.
    explicit ReRegisterGate(Clock clock = {}, std::chrono::milliseconds firstWait = kFirstWait);

    // A failed registration's SIP status code that waiting cannot heal: a client error (401 and 407
    // are reported only when the registrar challenged the credentials the stack answered with; 403,
    // 404, a malformed or refused request) or a global failure (6xx). No answer (408), a too brief
    // interval (423), a user temporarily away (480), a server's failure (5xx) and a transport error
    // are healed by waiting.
    static bool IsRefusal(int code);

    // Counts a failed registration by its code; false when it is a refusal and the run has had
    // kMaxReRegisters refusals re-registered already: re-registering ends until Reset.
    bool Admit(int code);
    // Counts a re-registration and answers how long it waits before it goes (zero: at once).
    std::chrono::milliseconds Next();
    // Ends the run: the next re-registration goes out at once, refusals are counted afresh.
    void Reset();

private:
    Clock m_clock;
    std::chrono::milliseconds m_firstWait;
    std::mutex m_mutex;
    int m_count = 0;  // re-registrations in the run so far
    int m_refusals = 0;  // refusals in the run so far
    std::chrono::steady_clock::time_point m_last;  // when the last of them goes
};
