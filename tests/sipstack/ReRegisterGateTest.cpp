// The re-registration back-off over a clock the test moves: at once, then 20, 40, 80 and 160 s after
// the one before, then every 160 s; ten quiet minutes or a reset start a new run. Refusals that
// waiting cannot heal are admitted five times in a run, other failures always.
#include "core/ReRegisterGate.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(ReRegisterGate, WaitsDoubleUpTo160SecondsAndStayThere)
{
    TimePoint now{};
    ReRegisterGate gate([&] { return now; });
    EXPECT_EQ(gate.Next(), 0ms) << "the first goes out at once";
    // Failures that come at once are each put after the one before.
    EXPECT_EQ(gate.Next(), 20s);
    EXPECT_EQ(gate.Next(), 20s + 40s);
    // A failure that comes when its wait has partly passed waits only for the rest.
    now += 60s + 30s;
    EXPECT_EQ(gate.Next(), 50s);
    now += 50s;
    EXPECT_EQ(gate.Next(), 160s) << "the fifth";
    now += 160s;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(gate.Next(), 160s) << "a registrar that keeps failing is asked again every 160 s";
        now += 160s;
    }
}

TEST(ReRegisterGate, TenQuietMinutesStartANewRun)
{
    TimePoint now{};
    ReRegisterGate gate([&] { return now; });
    gate.Next();
    EXPECT_EQ(gate.Next(), 20s);  // goes at 20 s
    now += 20s + 10min;
    EXPECT_EQ(gate.Next(), 0ms) << "its wait has passed";
    EXPECT_EQ(gate.Next(), 80s) << "exactly ten minutes is not yet quiet enough: the fourth of the run";
    now += 80s + 10min + 1s;
    EXPECT_EQ(gate.Next(), 0ms) << "a new run starts at once";
    EXPECT_EQ(gate.Next(), 20s) << "and backs off from 20 s again";
}

TEST(ReRegisterGate, ResetStartsANewRun)
{
    TimePoint now{};
    ReRegisterGate gate([&] { return now; });
    for (int i = 0; i < 6; ++i)
        now += gate.Next();
    gate.Reset();
    EXPECT_EQ(gate.Next(), 0ms) << "at once after a reset";
    EXPECT_EQ(gate.Next(), 20s) << "the wait begins at 20 s again, not where the old run stopped";
}

TEST(ReRegisterGate, TheFirstWaitSetsTheScale)
{
    TimePoint now{};
    ReRegisterGate gate([&] { return now; }, 100ms);
    EXPECT_EQ(gate.Next(), 0ms);
    EXPECT_EQ(gate.Next(), 100ms);
    EXPECT_EQ(gate.Next(), 300ms);
}

TEST(ReRegisterGate, WithoutAGivenClockUsesTheSteadyClock)
{
    ReRegisterGate gate;
    EXPECT_EQ(gate.Next(), 0ms);
    EXPECT_GT(gate.Next(), 19s) << "twenty seconds have not passed";
}

namespace {
struct CodeCase {
    int code;
    bool refusal;  // waiting cannot heal it: admitted five times in a run
};
}  // namespace

TEST(ReRegisterGate, RefusalsAreAdmittedFiveTimesOtherFailuresAlways)
{
    const CodeCase cases[] = {{0, false},   {408, false}, {500, false}, {503, false}, {504, false},
                              {480, false}, {423, false}, {401, true},  {403, true},  {404, true},
                              {407, true},  {400, true},  {603, true},  {604, true}};
    for (const CodeCase &c : cases) {
        TimePoint now{};
        ReRegisterGate gate([&] { return now; });
        EXPECT_EQ(ReRegisterGate::IsRefusal(c.code), c.refusal) << c.code;
        for (int failure = 1; failure <= 12; ++failure) {
            const bool admitted = gate.Admit(c.code);
            EXPECT_EQ(admitted, !c.refusal || failure <= 5) << c.code << ", failure " << failure;
            if (admitted)
                now += gate.Next();
            now += 11min;  // quiet minutes start a new run of waits, not of refusals
        }
        gate.Reset();
        EXPECT_TRUE(gate.Admit(c.code)) << c.code << ": a reset starts afresh";
    }
}

TEST(ReRegisterGate, RefusalsAreCountedAcrossOtherFailuresOfTheRun)
{
    TimePoint now{};
    ReRegisterGate gate([&] { return now; });
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(gate.Admit(403));
        EXPECT_TRUE(gate.Admit(503)) << "a server's failure is no refusal and clears none";
    }
    EXPECT_FALSE(gate.Admit(401)) << "the sixth refusal of the run, whatever its code";
    EXPECT_TRUE(gate.Admit(503));
}
