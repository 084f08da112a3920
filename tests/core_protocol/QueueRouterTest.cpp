// Tests of the call-record queue, the dialer message router and the call text map.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/AgentMessages.h"
#include "core/CallRecordQueue.h"
#include "core/CallTextMap.h"
#include "core/DialerMessageRouter.h"
#include "core/DialerProtocol.h"

namespace {

CallRecord Record(qint32 id, const char *firstName = "")
{
    CallRecord r;
    r.id = id;
    r.firstName = QString::fromUtf8(firstName);
    return r;
}

// Takes the newest queued record the way an arriving call does.
bool TakeNewest(CallRecordQueue &queue, CallRecord &out)
{
    bool any = false;
    while (queue.Pop(out))
        any = true;
    return any;
}

TEST(CallRecordQueueTest, FirstInFirstOutAndEmptyPop)
{
    CallRecordQueue queue;
    CallRecord out = Record(99, "untouched");
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(out, Record(99, "untouched"));

    CallRecord pushed = Record(1, "Ann");
    pushed.callType = 1;
    EXPECT_TRUE(queue.Push(pushed));
    EXPECT_TRUE(queue.Push(Record(2, "Bob")));
    pushed.firstName = QStringLiteral("changed after the push");
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.id, 1);
    EXPECT_EQ(out.firstName, QStringLiteral("Ann"));
    EXPECT_EQ(out.callType, 1);
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.id, 2);
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(out.id, 2);
}

TEST(CallRecordQueueTest, ArrivingCallKeepsNewestRecord)
{
    CallRecordQueue queue;
    DialerMessageRouter router(&queue);
    const QString dialer = QString::fromUtf16(kDialerUser);
    ASSERT_TRUE(ParseDialerMessage(QStringLiteral("TARVOACDCALL=+|*0-1+|*1-First+|*"), &router, dialer));
    ASSERT_TRUE(ParseDialerMessage(QStringLiteral("TARVOTFCALL=+|*0-2+|*1-Second+|*"), &router, dialer));
    CallRecord taken;
    ASSERT_TRUE(TakeNewest(queue, taken));
    EXPECT_EQ(taken.id, 2);
    EXPECT_EQ(taken.firstName, QStringLiteral("Second"));
    EXPECT_EQ(taken.callType, 1);
    // The next call finds nothing; a record that comes afterwards waits for the call after that.
    CallRecord none;
    EXPECT_FALSE(TakeNewest(queue, none));
    ASSERT_TRUE(ParseDialerMessage(QStringLiteral("TARVOACDCALL=+|*0-3+|*"), &router, dialer));
    ASSERT_TRUE(TakeNewest(queue, taken));
    EXPECT_EQ(taken.id, 3);
    EXPECT_EQ(taken.callType, 0);
}

// A dialer that sends records without calls cannot make the queue grow: it keeps the newest records
// up to its bound, and the call that comes still takes the newest one. The bound holds for tiny
// records too, whose memory is mostly the record object itself (over 600 bytes for a character).
TEST(CallRecordQueueTest, KeepsOnlyTheNewestRecordsWhenNoCallComes)
{
    struct Case {
        const char *name;
        qsizetype noteLength;
        int pushed;
    };
    for (const Case c : {Case{"records of 20 KB", 20 * 1024, 1000}, Case{"records of one character", 1, 100000}}) {
        SCOPED_TRACE(c.name);
        CallRecordQueue queue;
        CallRecord record = Record(0);
        record.notes = QString(c.noteLength, QLatin1Char('n'));
        record.sender = QString::fromLatin1("tarvo0001");  // text of the record's own, as the parser's
        for (int i = 1; i <= c.pushed; ++i) {
            record.id = i;
            ASSERT_TRUE(queue.Push(record));
        }
        std::vector<int> popped;
        CallRecord out;
        while (queue.Pop(out))
            popped.push_back(out.id);
        ASSERT_FALSE(popped.empty());
        // Whatever a record's text, its object alone takes sizeof(CallRecord): the bound caps the count.
        EXPECT_LE(qsizetype(popped.size()) * qsizetype(sizeof(CallRecord)), CallRecordQueue::kMaxBytes);
        const qsizetype cost = CallRecordQueue::Cost(record);
        EXPECT_GT(cost, qsizetype(sizeof(CallRecord)) + 2 * c.noteLength);
        EXPECT_LE(qsizetype(popped.size()) * cost, CallRecordQueue::kMaxBytes);
        EXPECT_GT(qsizetype(popped.size() + 1) * cost, CallRecordQueue::kMaxBytes);
        EXPECT_EQ(popped.back(), c.pushed);
        EXPECT_EQ(popped.front(), c.pushed - int(popped.size()) + 1);
        EXPECT_TRUE(std::is_sorted(popped.begin(), popped.end()));
    }

    // One record larger than the bound is kept all the same: the newest is never dropped.
    CallRecordQueue queue;
    CallRecord big = Record(1, "Ann");
    big.notes = QString(CallRecordQueue::kMaxBytes / 2 + 1, QLatin1Char('n'));
    ASSERT_TRUE(queue.Push(big));
    CallRecord out;
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.notes.size(), big.notes.size());
}

TEST(CallRecordQueueTest, ProcessWideInstances)
{
    CallRecordQueue *queue = CallRecordQueue::Instance();
    EXPECT_EQ(CallRecordQueue::Instance(), queue);
    DialerMessageRouter *router = DialerMessageRouter::Instance();
    EXPECT_EQ(DialerMessageRouter::Instance(), router);
    EXPECT_EQ(router->Queue(), queue);
    EXPECT_EQ(router->Window(), nullptr);
    // Records still queued at shutdown go with the queue (the leak checker watches this).
    EXPECT_TRUE(queue->Push(Record(5, "left behind")));
    DialerMessageRouter::DeleteInstance();
    CallRecordQueue::DeleteInstance();
    CallRecordQueue *fresh = CallRecordQueue::Instance();
    CallRecord out;
    EXPECT_FALSE(fresh->Pop(out));
    EXPECT_EQ(DialerMessageRouter::Instance()->Queue(), fresh);
    DialerMessageRouter::DeleteInstance();
    CallRecordQueue::DeleteInstance();
}

TEST(CallTextMapTest, SetTextKeepsPlaceAndLastText)
{
    CallTextMap map;
    int a = 0, b = 0, c = 0;
    map.SetText(&a, QStringLiteral("Ringing"));
    map.SetText(&b, QStringLiteral("Ringing"));
    map.SetText(&a, QStringLiteral("OK"));
    map.SetText(&c, QString());
    ASSERT_EQ(map.GetCount(), 3);
    EXPECT_EQ(map.GetAt(0).call, &a);
    EXPECT_EQ(map.GetAt(0).text, QStringLiteral("OK"));
    EXPECT_EQ(map.GetAt(1).call, &b);
    EXPECT_EQ(map.GetAt(1).text, QStringLiteral("Ringing"));
    EXPECT_EQ(map.GetAt(2).call, &c);
    EXPECT_TRUE(map.GetAt(2).text.isEmpty());
    map.SetText(&c, QStringLiteral("Busy Here"));
    EXPECT_EQ(map.GetAt(2).text, QStringLiteral("Busy Here"));
    EXPECT_EQ(map.GetCount(), 3);

    EXPECT_TRUE(map.SetAt(1, CallTextEntry{&c, QStringLiteral("replaced")}));
    EXPECT_EQ(map.GetAt(1).call, &c);
    EXPECT_FALSE(map.SetAt(3, CallTextEntry{&a, QStringLiteral("x")}));
    EXPECT_FALSE(map.SetAt(-1, CallTextEntry{&a, QStringLiteral("x")}));
    EXPECT_EQ(map.GetAt(7).call, nullptr);
    EXPECT_EQ(map.GetCount(), 3);

    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_TRUE(map.Append(CallTextEntry{&b, QStringLiteral("again")}));
    map.SetText(&a, QStringLiteral("new"));
    ASSERT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.GetAt(0).text, QStringLiteral("again"));
    EXPECT_EQ(map.GetAt(1).call, &a);

    CallTextMap *instance = CallTextMap::Instance();
    EXPECT_EQ(CallTextMap::Instance(), instance);
    instance->SetText(&a, QStringLiteral("freed at shutdown"));
    CallTextMap::DeleteInstance();
    EXPECT_EQ(CallTextMap::Instance()->GetCount(), 0);
    CallTextMap::DeleteInstance();
}

}  // namespace
