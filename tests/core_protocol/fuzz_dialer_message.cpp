// Fuzz target: a received instant-message body from the dialer, decoded and parsed as the SIP
// event classes do. Checks that every record read back from its own call report is the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/AgentMessages.h"
#include "core/CallRecordQueue.h"
#include "core/DialerMessageRouter.h"
#include "core/DialerProtocol.h"
#include "core/TextConversion.h"

namespace {

class NullTarget : public AgentMessageTarget {
public:
    void post(unsigned, quintptr, qintptr) override { ++count; }
    int count = 0;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string body(reinterpret_cast<const char *>(data), size);  // stops at a zero byte like the stack's text
    const QString text = DecodeReceivedText(body.c_str());
    const QString dialer = QString::fromUtf16(kDialerUser);

    CallRecordQueue queue;
    NullTarget window;
    DialerMessageRouter router(&queue, &window);
    const bool queued = ParseDialerMessage(text, &router, dialer);
    CallRecord record;
    Check(queue.Pop(record) == queued);
    CallRecord extra;
    Check(!queue.Pop(extra));  // at most one record per message
    // Anyone else is ignored.
    const int posted = window.count;
    Check(!ParseDialerMessage(text, &router, QStringLiteral("intruder")));
    Check(!queue.Pop(extra));
    Check(window.count == posted);
    if (!queued)
        return 0;

    // The report built from the record reads back as the same record.
    for (int kind : {kCallReport, kCallBackRequest}) {
        const QString report = BuildDialerMessage(record, kind);
        const qsizetype keyword = report.indexOf(u'=') + 1;
        Check(ParseDialerMessage(QString::fromUtf16(kKeywordTransferredCall) + report.mid(keyword), &router, dialer));
        CallRecord back;
        Check(queue.Pop(back));
        back.callType = record.callType;
        Check(back == record);
    }
    return 0;
}
