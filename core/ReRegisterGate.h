// ReRegisterGate: bounds the re-registrations that the registration callback starts after a failure
// (407, 408). Those run on the stack thread; without a bound, a server that keeps answering 407 (a
// wrong password) would get a new REGISTER for every answer. The first re-registration of a run of
// failures goes out at once, each further one only after twice the wait of the one before (20 s,
// 40 s, 80 s, 160 s), and after kMaxReRegisters in a row none at all: the stack's own retries go on
// regardless. A registration that the agent starts (Reset), or ten quiet minutes since the last
// re-registration, end the run. The clock is given, so tests can move time themselves.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

class ReRegisterGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kMaxReRegisters = 5;
    static constexpr std::chrono::seconds kFirstWait{20};
    static constexpr std::chrono::minutes kQuietReset{10};

    // An empty clock means the steady clock.
    explicit ReRegisterGate(Clock clock = {});

    // True when a re-registration may go out now (and counts it).
    bool Allow();
    // Ends the run: the next re-registration goes out at once.
    void Reset();

private:
    Clock m_clock;
    std::mutex m_mutex;
    int m_count = 0;
    std::chrono::steady_clock::time_point m_last;
};
