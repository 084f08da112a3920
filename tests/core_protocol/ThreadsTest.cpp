// The call-record queue and the call text map used from several threads at once, as the SIP stack's
// threads and the user-interface thread use them. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/AgentMessages.h"
#include "core/CallRecordQueue.h"
#include "core/CallTextMap.h"
#include "core/DialerMessageRouter.h"
#include "core/DialerProtocol.h"

namespace {

class CountingTarget : public AgentMessageTarget {
public:
    void post(unsigned message, quintptr, qintptr) override
    {
        if (message == WM_AGENT_STATUS_QUERY)
            ++queries;
    }
    std::atomic<int> queries{0};
};

TEST(QueueThreads, ParserPushesWhileCallsPop)
{
    constexpr int kRecords = 4000;
    CallRecordQueue queue;
    CountingTarget window;
    DialerMessageRouter router(&queue);
    std::atomic<bool> done{false};
    std::thread parser([&] {
        const QString dialer = QString::fromUtf16(kDialerUser);
        for (int i = 1; i <= kRecords; ++i) {
            const QString text = QStringLiteral("TARVOACDCALL=+|*0-%1+|*1-Name %2+|*").arg(i, 0, 16).arg(i);
            ASSERT_TRUE(ParseDialerMessage(text, &router, dialer));
            if (i == kRecords / 2)
                router.SetWindow(&window);
            if (i % 100 == 0)
                ParseDialerMessage(QStringLiteral("AGENTSTS="), &router, dialer);
        }
        done = true;
    });
    std::vector<qint32> seen;
    seen.reserve(kRecords);
    CallRecord out;
    while (static_cast<int>(seen.size()) < kRecords) {
        const bool finished = done;  // read before the pop: nothing more comes after an empty pop
        if (queue.Pop(out)) {
            ASSERT_EQ(out.firstName, QStringLiteral("Name %1").arg(out.id));
            seen.push_back(out.id);
        } else if (finished) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    parser.join();
    // Every record arrived once, in the order it was pushed.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(window.queries.load(), kRecords / 100 / 2 + 1);  // from record 2000 on, the window is set
}

TEST(CallTextMapThreads, EventsOfOneCallFromTwoThreadsMakeOneEntry)
{
    CallTextMap map;
    constexpr int kCalls = 50;
    int calls[kCalls];
    auto events = [&](const QString &text) {
        for (int round = 0; round < 20; ++round)
            for (int i = 0; i < kCalls; ++i)
                map.SetText(&calls[i], text);
    };
    std::thread a(events, QStringLiteral("from a"));
    std::thread b(events, QStringLiteral("from b"));
    for (int i = 0; i < 200; ++i)
        (void)map.GetAt(map.GetCount() - 1);
    a.join();
    b.join();
    ASSERT_EQ(map.GetCount(), kCalls);
    for (int i = 0; i < kCalls; ++i) {
        const CallTextEntry e = map.GetAt(i);
        EXPECT_TRUE(e.text == QStringLiteral("from a") || e.text == QStringLiteral("from b"));
    }
}

}  // namespace
