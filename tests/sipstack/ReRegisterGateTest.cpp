// The re-registration back-off over a clock the test moves: at once, then after 20, 40, 80 and 160 s,
// at most five in a run; ten quiet minutes or a registration by the agent start a new run.
#include "core/ReRegisterGate.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(ReRegisterGate, BacksOffByDoublingWaitsAndStopsAfterFive)
{
    TimePoint now{};
    ReRegisterGate gate([&] { return now; });
    EXPECT_TRUE(gate.Allow()) << "the first goes out at once";
    EXPECT_FALSE(gate.Allow());
    for (std::chrono::seconds wait : {20s, 40s, 80s, 160s}) {
        now += wait - 1s;
        EXPECT_FALSE(gate.Allow()) << "one second before " << wait.count() << " s";
        now += 1s;
        EXPECT_TRUE(gate.Allow()) << "after " << wait.count() << " s";
    }
    // The sixth of the run never goes out, however long the wait, until ten quiet minutes have passed
    // since the last one that went out.
    now += 320s;
    EXPECT_FALSE(gate.Allow());
    now += 10min - 320s;
    EXPECT_FALSE(gate.Allow()) << "exactly ten minutes is not yet quiet enough";
    now += 1s;
    EXPECT_TRUE(gate.Allow()) << "a new run starts at once";
    now += 19s;
    EXPECT_FALSE(gate.Allow()) << "and backs off from 20 s again";
    now += 1s;
    EXPECT_TRUE(gate.Allow());
}

TEST(ReRegisterGate, ResetStartsANewRun)
{
    TimePoint now{};
    ReRegisterGate gate([&] { return now; });
    for (std::chrono::seconds wait : {0s, 20s, 40s, 80s, 160s}) {
        now += wait;
        ASSERT_TRUE(gate.Allow());
    }
    EXPECT_FALSE(gate.Allow());
    gate.Reset();
    EXPECT_TRUE(gate.Allow()) << "at once after a reset";
    now += 19s;
    EXPECT_FALSE(gate.Allow()) << "the wait begins at 20 s again, not where the old run stopped";
    now += 1s;
    EXPECT_TRUE(gate.Allow());
}

TEST(ReRegisterGate, WithoutAGivenClockUsesTheSteadyClock)
{
    ReRegisterGate gate;
    EXPECT_TRUE(gate.Allow());
    EXPECT_FALSE(gate.Allow()) << "twenty seconds have not passed";
}
