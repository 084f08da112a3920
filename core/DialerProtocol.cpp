// The dialer text protocol: parsing what the dialer sends, building the call report and the
// call-back request.
#include "core/DialerProtocol.h"

#include "core/AgentMessages.h"
#include "core/CallRecordQueue.h"
#include "core/DialerMessageRouter.h"

namespace {

// What stands inside a value in place of the separator, so that a value can never end itself early
// or plant a marker at the dialer.
constexpr char16_t kBrokenSeparator[] = u"+| *";

// True for the six characters C's isspace accepts in the default locale, so ParseDialerId skips
// leading white space the way "%x" does.
bool IsCWhiteSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Gives 0..15 for a hexadecimal digit of either case and -1 for anything else; ParseDialerId stops
// its digit run at the first -1.
int HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

}  // namespace

// For example, DialerMarker(1) gives "+|*1-". The trailing "-" keeps "+|*1-" from matching inside
// "+|*10-" .. "+|*19-".
QString DialerMarker(int n) { return QString::fromUtf16(kFieldSeparator) + QString::number(n) + u'-'; }

// ParseDialerMessage and BuildDialerMessage dereference this for every n from 1 to
// kLastFieldMarker without a null check, so each n in that range needs a case.
CallRecordField DialerFieldForMarker(int n)
{
    switch (n) {
    case 1:
        return &CallRecord::firstName;
    case 2:
        return &CallRecord::lastName;
    case 3:
        return &CallRecord::phone;
    case 4:
        return &CallRecord::email;
    case 5:
        return &CallRecord::website;
    case 6:
        return &CallRecord::fax;
    case 7:
        return &CallRecord::company;
    case 8:
        return &CallRecord::jobTitle;
    case 9:
        return &CallRecord::address;
    case 10:
        return &CallRecord::city;
    case 11:
        return &CallRecord::state;
    case 12:
        return &CallRecord::country;
    case 13:
        return &CallRecord::zip;
    case 14:
        return &CallRecord::notes;
    case 15:
        return &CallRecord::disposition;
    case 16:
        return &CallRecord::extra16;
    case 17:
        return &CallRecord::talkTime;
    case 18:
        return &CallRecord::extra18;
    case 19:
        return &CallRecord::other;
    case 20:
        return &CallRecord::callbackTime;
    case 21:
        return &CallRecord::callbackScheduledAt;
    default:
        return nullptr;
    }
}

QString DialerMarkerValue(QStringView text, QStringView marker, bool *found)
{
    // An empty marker would match at index 0, so it is treated as absent.
    const qsizetype at = marker.isEmpty() ? -1 : text.indexOf(marker);
    if (found)
        *found = at >= 0;
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    // The value stops at the next separator, whatever marker follows it. For example,
    // "...+|*1-Ann+|*2-Lee+|*" with marker "+|*1-" gives "Ann".
    const qsizetype end = text.indexOf(QStringView(kFieldSeparator), start);
    // A value with no separator after it runs to the end of the text.
    return (end < 0 ? text.mid(start) : text.mid(start, end - start)).toString();
}

qint32 ParseDialerId(QStringView value)
{
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (i < n && IsCWhiteSpace(value[i].unicode()))
        ++i;
    bool negative = false;
    if (i < n && (value[i] == u'+' || value[i] == u'-')) {
        negative = value[i] == u'-';
        ++i;
    }
    // "0x" counts as a prefix only when a hexadecimal digit follows; otherwise the "0" is the number.
    if (i + 2 < n && value[i] == u'0' && (value[i + 1] == u'x' || value[i + 1] == u'X') &&
        HexDigitValue(value[i + 2].unicode()) >= 0)
        i += 2;
    quint32 v = 0;
    for (; i < n; ++i) {
        const int d = HexDigitValue(value[i].unicode());
        if (d < 0)
            break;
        // Each digit shifts in four bits and higher bits fall off the 32-bit value, so "123456789"
        // gives 0x23456789.
        v = (v << 4) | static_cast<quint32>(d);  // keeps the last eight digits
    }
    // The negation wraps modulo 2^32, and the cast below gives the signed value; "FFFFFFFF" and
    // "-1" both give -1.
    if (negative)
        v = 0u - v;
    return static_cast<qint32>(v);
}

bool ParseDialerMessage(const QString &text, DialerMessageRouter *router, const QString &sender)
{
    // Only the dialer may announce calls or ask for the agent's state.
    if (!router || sender != QStringView(kDialerUser))
        return false;

    // A status query queues nothing, so it returns false even when it is posted.
    if (text.startsWith(QStringView(kKeywordAgentStatus))) {
        if (AgentMessageTarget *window = router->Window())
            window->post(WM_AGENT_STATUS_QUERY, 0, 0);
        return false;
    }

    // 0 marks a distributed call and 1 a transferred call.
    int callType;
    if (text.startsWith(QStringView(kKeywordDistributedCall)))
        callType = 0;
    else if (text.startsWith(QStringView(kKeywordTransferredCall)))
        callType = 1;
    else
        return false;

    bool hasId = false;
    const QString idValue = DialerMarkerValue(text, DialerMarker(0), &hasId);
    // A record without an id marker is dropped. An id marker with an empty value still counts, and
    // the id becomes 0.
    if (!hasId)
        return false;

    CallRecord record;
    record.id = ParseDialerId(idValue);
    // Fields whose markers are absent become empty strings.
    for (int n = 1; n <= kLastFieldMarker; ++n)
        record.*DialerFieldForMarker(n) = DialerMarkerValue(text, DialerMarker(n));
    record.sender = sender;
    record.callType = callType;

    CallRecordQueue *queue = router->Queue();
    return queue && queue->Push(record);
}

QString BuildDialerMessage(const CallRecord &record, int kind)
{
    // Any kind other than kCallBackRequest builds a call report.
    QString text = QString::fromUtf16(kind == kCallBackRequest ? kKeywordCallBack : kKeywordCallReport);
    text += DialerMarker(0);
    // The id is written as unsigned hexadecimal so that ParseDialerId restores negative ids; -1
    // becomes "ffffffff" and is read back as -1.
    text += QString::number(static_cast<quint32>(record.id), 16);
    for (int n = 1; n <= kLastFieldMarker; ++n) {
        const QString &value = record.*DialerFieldForMarker(n);
        // Empty fields are left out; the parser reads a missing marker as an empty value, so the
        // record arrives the same.
        if (value.isEmpty())
            continue;
        text += DialerMarker(n);
        if (value.contains(QStringView(kFieldSeparator))) {
            QString safe = value;
            safe.replace(QString::fromUtf16(kFieldSeparator), QString::fromUtf16(kBrokenSeparator));
            text += safe;
        } else {
            text += value;
        }
    }
    // The closing separator ends the last value for DialerMarkerValue.
    text += QStringView(kFieldSeparator);
    return text;
}
