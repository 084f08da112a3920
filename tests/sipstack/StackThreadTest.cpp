// The stack thread: operations handed over and waited for, their exceptions, the tick, and the end.
#include "sipstack/StackError.h"
#include "sipstack/StackThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace sipstack;

TEST(StackThread, RunsTasksOnItsThreadAndPassesTheirExceptions)
{
    std::atomic<int> ticks{0};
    std::thread::id tickThread;
    StackThread thread([&] {
        tickThread = std::this_thread::get_id();
        ++ticks;
    });
    std::thread::id ran;
    int nested = 0;
    thread.run([&] {
        ran = std::this_thread::get_id();
        EXPECT_TRUE(thread.isCurrent());
        thread.run([&] { nested = 1; });  // from the thread itself: at once, no deadlock
    });
    EXPECT_NE(ran, std::this_thread::get_id());
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(thread.isCurrent());
    EXPECT_THROW(thread.run([] { throw std::logic_error("x"); }), std::logic_error);
    // Tasks from several threads, each waited for.
    std::atomic<int> sum{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                thread.run([&] { sum += 1; });
        });
    for (auto &p : posters)
        p.join();
    EXPECT_EQ(sum.load(), 200);
    while (ticks.load() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool lastRan = false;
    thread.stop([&] { lastRan = thread.isCurrent(); });
    EXPECT_TRUE(lastRan);
    EXPECT_EQ(tickThread, ran);
    EXPECT_THROW(thread.run([] {}), StackError);  // ended
}
