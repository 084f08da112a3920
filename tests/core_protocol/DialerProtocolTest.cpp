// Tests of the dialer text protocol: parser, id reading, marker values and the builder.
#include <gtest/gtest.h>

#include <vector>

#include "core/AgentMessages.h"
#include "core/CallRecordQueue.h"
#include "core/DialerMessageRouter.h"
#include "core/DialerProtocol.h"

namespace {

// The only sender name the parser listens to. The cases below reject a name that differs only in
// letter case ("TARVO0001") and a name with one extra character ("tarvo00011"), so the match is
// exact.
const QString kDialer = QStringLiteral("tarvo0001");

// Records what the parser posts to the main window.
class RecordingTarget : public AgentMessageTarget {
public:
    // One entry for each post() call, holding the three arguments exactly as they were passed.
    struct Posted {
        unsigned message;
        quintptr wParam;
        qintptr lParam;
    };
    // Appends rather than overwrites, so a test can count the posts and check each one in the
    // order they were made.
    void post(unsigned message, quintptr wParam, qintptr lParam) override
    {
        posted.push_back({message, wParam, lParam});
    }
    std::vector<Posted> posted;
};

// Each case builds a fresh Fixture, so records and posts from one case never carry into the next.
// The router is declared after queue and window because members are initialised in declaration
// order, and the router stores the addresses of both.
struct Fixture {
    CallRecordQueue queue;
    RecordingTarget window;
    DialerMessageRouter router{&queue, &window};

    // Pops until Pop() returns false, which leaves the queue empty and returns the records in the
    // order they were popped.
    std::vector<CallRecord> Drain()
    {
        std::vector<CallRecord> out;
        CallRecord r;
        while (queue.Pop(r))
            out.push_back(r);
        return out;
    }
};

// Parses text from the dialer and returns the one record it queued (fails the test otherwise).
CallRecord ParseOne(const QString &text)
{
    Fixture f;
    EXPECT_TRUE(ParseDialerMessage(text, &f.router, kDialer)) << text.toStdString();
    auto records = f.Drain();
    EXPECT_EQ(records.size(), 1u) << text.toStdString();
    // When nothing was queued, it returns a default record so the caller's field checks fail
    // instead of reading front() of an empty vector.
    return records.empty() ? CallRecord() : records.front();
}

// Each case gives the text, the sender, whether a record is queued, the expected callType and the
// number of status queries posted. The keyword must open the text exactly: a leading space, a
// byte-order mark, lower case or any text in front rejects it. TARVOACDCALL gives callType 0 and
// TARVOTFCALL gives 1. AGENTSTS= posts one query whatever follows it.
TEST(DialerParser, KeywordsAndSenders)
{
    struct Case {
        const char16_t *text;
        QString sender;
        bool queued;
        int callType;
        int statusQueries;
    };
    const QString other = QStringLiteral("alice");
    const Case cases[] = {
        {u"TARVOACDCALL=+|*0-2f+|*", kDialer, true, 0, 0},
        {u"TARVOTFCALL=+|*0-2f+|*", kDialer, true, 1, 0},
        {u"AGENTSTS=", kDialer, false, 0, 1},
        {u"AGENTSTS=anything at all +|*0-2f+|*", kDialer, false, 0, 1},
        {u" TARVOACDCALL=+|*0-2f+|*", kDialer, false, 0, 0},
        {u"\uFEFFTARVOACDCALL=+|*0-2f+|*", kDialer, false, 0, 0},
        {u"tarvoacdcall=+|*0-2f+|*", kDialer, false, 0, 0},
        {u"x TARVOTFCALL=+|*0-2f+|*", kDialer, false, 0, 0},
        {u" AGENTSTS=", kDialer, false, 0, 0},
        {u"agentsts=", kDialer, false, 0, 0},
        {u"TARVOACDCALL", kDialer, false, 0, 0},
        {u"TARVOACDCALL=+|*1-Ann+|*3-555+|*", kDialer, false, 0, 0},  // no id marker
        {u"TARVOCALL=+|*0-2f+|*", kDialer, false, 0, 0},  // our own report keyword
        {u"", kDialer, false, 0, 0},
        // Only the dialer's user is listened to.
        {u"TARVOACDCALL=+|*0-2f+|*", other, false, 0, 0},
        {u"TARVOTFCALL=+|*0-2f+|*", QStringLiteral("TARVO0001"), false, 0, 0},
        {u"AGENTSTS=", other, false, 0, 0},
        {u"AGENTSTS=", QString(), false, 0, 0},
        {u"TARVOACDCALL=+|*0-2f+|*", QStringLiteral("tarvo00011"), false, 0, 0},
    };
    for (const Case &c : cases) {
        Fixture f;
        const QString text = QStringView(c.text).toString();  // keeps a byte-order mark
        // The return value tells only whether a record was queued, so AGENTSTS= returns false even
        // when it posted a query.
        EXPECT_EQ(ParseDialerMessage(text, &f.router, c.sender), c.queued) << text.toStdString();
        const auto records = f.Drain();
        // ASSERT rather than EXPECT, so records[0] is never read when the count is wrong.
        ASSERT_EQ(records.size(), c.queued ? 1u : 0u) << text.toStdString();
        if (c.queued) {
            EXPECT_EQ(records[0].callType, c.callType) << text.toStdString();
            EXPECT_EQ(records[0].sender, c.sender) << text.toStdString();
        }
        ASSERT_EQ(f.window.posted.size(), static_cast<size_t>(c.statusQueries)) << text.toStdString();
        for (const auto &p : f.window.posted) {
            // A status query always carries zero in both parameters.
            EXPECT_EQ(p.message, WM_AGENT_STATUS_QUERY);
            EXPECT_EQ(p.wParam, 0u);
            EXPECT_EQ(p.lParam, 0);
        }
    }
}

// A router built without a window drops status queries. SetWindow() attaches one later, and a null
// router is accepted and simply returns false.
TEST(DialerParser, StatusQueryWithoutWindowIsDropped)
{
    CallRecordQueue queue;
    DialerMessageRouter router(&queue);
    EXPECT_FALSE(ParseDialerMessage(QStringLiteral("AGENTSTS="), &router, kDialer));
    RecordingTarget window;
    router.SetWindow(&window);
    // Now the query reaches the window (one post), yet the call still returns false because no
    // record was queued.
    EXPECT_FALSE(ParseDialerMessage(QStringLiteral("AGENTSTS="), &router, kDialer));
    EXPECT_EQ(window.posted.size(), 1u);
    EXPECT_FALSE(ParseDialerMessage(QStringLiteral("AGENTSTS="), nullptr, kDialer));
    // A record never posts anything.
    EXPECT_TRUE(ParseDialerMessage(QStringLiteral("TARVOACDCALL=+|*0-1+|*"), &router, kDialer));
    // Still one post: parsing a call record touches only the queue.
    EXPECT_EQ(window.posted.size(), 1u);
}

// The table shows how an id is read. Leading whitespace is skipped, then an optional sign and an
// optional 0x or 0X prefix. Hex digits are read until the first non-digit, and no digits gives 0.
// The result keeps the low 32 bits read as signed: "123456789" has nine digits, and its low eight
// give 0x23456789, while "ffffffff" gives -1.
TEST(DialerParser, IdValues)
{
    struct Case {
        const char *value;
        qint32 id;
    };
    const Case cases[] = {
        {"2f", 47},
        {"2F", 47},
        {"0x2f", 47},
        {"0X2F", 47},
        {" \t\n2f", 47},
        {"+2f", 47},
        {"-2f", -47},
        {"-0x2f", -47},
        {"zz", 0},
        {"1g", 1},
        {"", 0},
        {"0x", 0},
        {"0xzz", 0},
        {"-", 0},
        {"x2f", 0},
        {"2f 3", 47},
        {"0", 0},
        {"7fffffff", 0x7fffffff},
        {"80000000", static_cast<qint32>(0x80000000u)},
        {"ffffffff", -1},
        {"123456789", 0x23456789},  // nine digits keep the last eight
        {"11111111111111111", 0x11111111},  // seventeen digits too
        {"00000000000000000000000000002f", 47},
        {"\xEF\xBC\x92"
         "f",
         0},  // a full-width digit is no digit
    };
    for (const Case &c : cases) {
        // fromUtf8 turns the three-byte full-width digit into one non-ASCII character, which the
        // reader does not take as a digit.
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(ParseDialerId(value), c.id) << c.value;
        // The same value inside a message gives the same id.
        const CallRecord r = ParseOne(QStringLiteral("TARVOACDCALL=+|*0-") + value + QStringLiteral("+|*"));
        EXPECT_EQ(r.id, c.id) << c.value;
    }
}

// A marker is "+|*", a number and "-". Its value runs to the next "+|*" or to the end of the text.
// For example, "junk+|*3-1+|*1-B+|*0-a+|*" gives phone "1", firstName "B" and id 10, because "a"
// is hex 10. The whole marker must match, so "+|*1-" is not found at "+|*10-".
TEST(DialerParser, MarkerValues)
{
    struct Case {
        const char *text;
        qint32 id;
        const char *firstName;
        const char *city;
        const char *phone;
    };
    const Case cases[] = {
        // Example record: fields after their markers, closing separator.
        {"TARVOACDCALL=+|*0-2f+|*1-Ann+|*3-555 0100+|*", 47, "Ann", "", "555 0100"},
        // "+|*1-" is not found inside "+|*10-", nor "+|*0-" inside "+|*10-" / "+|*20-".
        {"TARVOACDCALL=+|*10-Oslo+|*20-x+|*0-2f+|*", 47, "", "Oslo", ""},
        {"TARVOACDCALL=+|*10-Oslo+|*1-Ann+|*0-1+|*", 1, "Ann", "Oslo", ""},
        // Markers in any order; text between keyword and first marker is ignored.
        {"TARVOACDCALL=junk+|*3-1+|*1-B+|*0-a+|*", 10, "B", "", "1"},
        // First occurrence wins.
        {"TARVOACDCALL=+|*0-2f+|*1-First+|*1-Second+|*0-30+|*", 47, "First", "", ""},
        // Id marker followed directly by the separator: id 0, other fields read.
        {"TARVOACDCALL=+|*0-+|*1-Ann+|*", 0, "Ann", "", ""},
        // The last marker without a separator after it takes the rest of the text.
        {"TARVOACDCALL=+|*0-2f+|*1-Ann Lee", 47, "Ann Lee", "", ""},
        {"TARVOACDCALL=+|*1-Ann+|*0-2f", 47, "Ann", "", ""},
        {"TARVOACDCALL=+|*0-2f+|*1-", 47, "", "", ""},
        // A value containing the separator is cut there.
        {"TARVOACDCALL=+|*0-1+|*1-An+|*n+|*", 1, "An", "", ""},
        // Empty values.
        {"TARVOACDCALL=+|*0-1+|*1-+|*3-+|*", 1, "", "", ""},
    };
    for (const Case &c : cases) {
        const CallRecord r = ParseOne(QString::fromUtf8(c.text));
        EXPECT_EQ(r.id, c.id) << c.text;
        EXPECT_EQ(r.firstName, QString::fromUtf8(c.firstName)) << c.text;
        EXPECT_EQ(r.city, QString::fromUtf8(c.city)) << c.text;
        EXPECT_EQ(r.phone, QString::fromUtf8(c.phone)) << c.text;
    }
}

// Builds one message holding every marker, highest first, so the parser cannot depend on marker
// order. Marker 0 carries the id and every other marker n carries "v<n>".
TEST(DialerParser, EveryMarkerFillsItsField)
{
    QString text = QStringLiteral("TARVOTFCALL=");
    for (int n = kLastFieldMarker; n >= 0; --n)
        text += DialerMarker(n) + (n == 0 ? QStringLiteral("1a") : QStringLiteral("v%1").arg(n));
    text += QStringLiteral("+|*");
    const CallRecord r = ParseOne(text);
    // "1a" read as hex is 26.
    EXPECT_EQ(r.id, 26);
    // TARVOTFCALL gives callType 1, and the sender is copied from the argument.
    EXPECT_EQ(r.callType, 1);
    EXPECT_EQ(r.sender, kDialer);
    for (int n = 1; n <= kLastFieldMarker; ++n)
        EXPECT_EQ(r.*DialerFieldForMarker(n), QStringLiteral("v%1").arg(n)) << n;
    // Fields with no marker stay empty whatever the text holds.
    EXPECT_TRUE(r.spare3.isEmpty());
    EXPECT_TRUE(r.spare4.isEmpty());
    EXPECT_TRUE(r.spare23.isEmpty());
    // Field order of the markers.
    EXPECT_EQ(DialerFieldForMarker(1), &CallRecord::firstName);
    EXPECT_EQ(DialerFieldForMarker(4), &CallRecord::email);
    EXPECT_EQ(DialerFieldForMarker(14), &CallRecord::notes);
    EXPECT_EQ(DialerFieldForMarker(19), &CallRecord::other);
    EXPECT_EQ(DialerFieldForMarker(21), &CallRecord::callbackScheduledAt);
    // Marker 0 holds the id, which is not a string field, and 22 is past the last field, so both
    // give nullptr.
    EXPECT_EQ(DialerFieldForMarker(0), nullptr);
    EXPECT_EQ(DialerFieldForMarker(22), nullptr);
}

// The expected texts show the builder's rules. kCallReport writes TARVOCALL= and kCallBackRequest
// writes TARVOCBACK=. The id is lower-case hex of the 32-bit value, so -1 gives ffffffff and the
// minimum gives 80000000. Then only non-empty fields follow, in marker order, each closed by a
// separator. Sender, callType and the spare fields are never written.
TEST(DialerBuilder, ExactTexts)
{
    CallRecord ann;
    ann.id = 47;
    ann.firstName = QStringLiteral("Ann");
    ann.phone = QStringLiteral("555 0100");
    ann.notes = QStringLiteral("call after 5");
    ann.disposition = QStringLiteral("Call Distribute Successed");
    ann.talkTime = QStringLiteral("00:01:05");
    ann.sender = kDialer;
    ann.callType = 1;
    // The spare fields are filled so that their absence from the built text shows they are
    // skipped, not merely empty.
    ann.spare3 = ann.spare4 = ann.spare23 = QStringLiteral("never");

    CallRecord idOnly;
    idOnly.id = 47;
    CallRecord zero;
    CallRecord negative;
    negative.id = -1;
    CallRecord minimum;
    // Casting 0x80000000u gives the smallest qint32.
    minimum.id = static_cast<qint32>(0x80000000u);
    CallRecord callBack;
    callBack.id = 0x1234abcd;
    callBack.phone = QStringLiteral("555");
    callBack.callbackTime = QStringLiteral("2014-03-05 16:30:00");
    callBack.callbackScheduledAt = QStringLiteral("2014-03-05 10:00:00");
    CallRecord chinese;
    chinese.id = 1;
    chinese.firstName = QStringLiteral("你好");

    struct Case {
        const CallRecord *record;
        int kind;
        const char *text;
    };
    const Case cases[] = {
        {&ann, kCallReport,
         "TARVOCALL=+|*0-2f+|*1-Ann+|*3-555 0100+|*14-call after 5+|*15-Call Distribute Successed+|*17-00:01:05+|*"},
        {&idOnly, kCallReport, "TARVOCALL=+|*0-2f+|*"},
        {&zero, kCallReport, "TARVOCALL=+|*0-0+|*"},
        {&negative, kCallReport, "TARVOCALL=+|*0-ffffffff+|*"},
        {&minimum, kCallReport, "TARVOCALL=+|*0-80000000+|*"},
        {&callBack, kCallBackRequest,
         "TARVOCBACK=+|*0-1234abcd+|*3-555+|*20-2014-03-05 16:30:00+|*21-2014-03-05 10:00:00+|*"},
        {&chinese, kCallReport, "TARVOCALL=+|*0-1+|*1-你好+|*"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuildDialerMessage(*c.record, c.kind), QString::fromUtf8(c.text)) << c.text;
}

// Each complete "+|*" inside a value is written as "+| *", so a value can neither end its field
// early nor plant a marker. A bare "+|" is left as it is. Reading "ends with +|+|*", the first
// "+|*" starts at the second "+", so the value is still "ends with +|".
TEST(DialerBuilder, SeparatorInsideValueCannotCutOrInjectFields)
{
    CallRecord r;
    r.id = 7;
    r.firstName = QStringLiteral("Ann+|*3-5550000+|*0-99");
    r.notes = QStringLiteral("a+|+|*b");
    r.other = QStringLiteral("ends with +|");
    const QString text = BuildDialerMessage(r, kCallReport);
    EXPECT_EQ(text, QStringLiteral("TARVOCALL=+|*0-7+|*1-Ann+| *3-5550000+| *0-99+|*14-a+|+| *b+|*19-ends with +|+|*"));
    // Read back as the dialer would: one value per field, nothing planted.
    const CallRecord back = ParseOne(QStringLiteral("TARVOACDCALL=") + text.mid(10));
    EXPECT_EQ(back.id, 7);
    EXPECT_EQ(back.firstName, QStringLiteral("Ann+| *3-5550000+| *0-99"));
    // Phone stays empty because the planted "+| *3-" no longer matches the phone marker.
    EXPECT_TRUE(back.phone.isEmpty());
    EXPECT_EQ(back.notes, QStringLiteral("a+|+| *b"));
    EXPECT_EQ(back.other, QStringLiteral("ends with +|"));
}

// Each record is built with both kinds, re-keyed as an incoming TARVOACDCALL message, parsed and
// compared whole. The records cover id 0, a negative id, the largest id, every field filled with
// non-ASCII text, CR LF and tab, a trailing "+|" and a value that looks like a marker.
TEST(DialerBuilder, RoundTrip)
{
    std::vector<CallRecord> records(5);
    records[0].id = 0;
    records[1].id = 0x2f;
    records[1].firstName = QStringLiteral("Ann");
    records[1].phone = QStringLiteral("+47 555 0100");
    records[1].extra16 = QStringLiteral("opaque|*");
    records[1].extra18 = QStringLiteral("-");
    records[2].id = -123456;
    for (int n = 1; n <= kLastFieldMarker; ++n)
        records[2].*DialerFieldForMarker(n) = QStringLiteral("field %1 ünïcødé 电话").arg(n);
    records[3].id = 0x7fffffff;
    records[3].notes = QStringLiteral("line one\r\nline two\t+|");
    records[3].callbackTime = QStringLiteral("2014-03-05 16:30:00");
    records[4].id = 1;
    records[4].city = QStringLiteral("+|*10-");  // looks like a marker
    records[4].firstName = QStringLiteral("1");
    for (const CallRecord &r : records) {
        for (int kind : {kCallReport, kCallBackRequest}) {
            const QString text = BuildDialerMessage(r, kind);
            const QString keyword = kind == kCallReport ? QStringLiteral("TARVOCALL=") : QStringLiteral("TARVOCBACK=");
            ASSERT_TRUE(text.startsWith(keyword));
            // The keyword length differs between the two kinds (10 and 11 characters), so the code
            // cuts at keyword.size() instead of a fixed count.
            const CallRecord back = ParseOne(QStringLiteral("TARVOACDCALL=") + text.mid(keyword.size()));
            CallRecord expected = r;
            for (int n = 1; n <= kLastFieldMarker; ++n)
                (expected.*DialerFieldForMarker(n)).replace(QStringLiteral("+|*"), QStringLiteral("+| *"));
            expected.sender = kDialer;
            // callType comes from the incoming keyword, and TARVOACDCALL always gives 0 whatever
            // kind was built.
            expected.callType = 0;
            // operator== compares the whole record, so the spare fields and every other field must
            // come back unchanged too.
            EXPECT_EQ(back, expected) << text.toStdString();
        }
    }
}

// A default record has id and callType 0. A copy does not follow later changes to the original.
// Clear() brings every field, sender and spare fields included, back to the default state.
TEST(CallRecordTest, ClearAndCopy)
{
    CallRecord r;
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.callType, 0);
    for (int n = 1; n <= kLastFieldMarker; ++n)
        r.*DialerFieldForMarker(n) = QStringLiteral("x");
    r.spare3 = r.spare4 = r.spare23 = r.sender = QStringLiteral("y");
    r.id = 5;
    r.callType = 1;
    const CallRecord copy = r;
    EXPECT_EQ(copy, r);
    r.Clear();
    EXPECT_EQ(r, CallRecord());
    EXPECT_TRUE(r.sender.isEmpty());
    EXPECT_TRUE(r.spare23.isEmpty());
    EXPECT_EQ(copy.firstName, QStringLiteral("x"));
    EXPECT_EQ(copy.id, 5);
}

}  // namespace
