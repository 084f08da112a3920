// CallRecordQueue: the records the dialer announced, waiting for their calls.
#include "core/CallRecordQueue.h"

#include <algorithm>
#include <new>

namespace {
std::mutex g_instanceLock;
CallRecordQueue *g_instance = nullptr;

// A glibc malloc chunk for a request of n bytes: an 8-byte header, 16-byte steps, 32 bytes at least.
constexpr qsizetype Chunk(qsizetype n) { return std::max<qsizetype>(32, (n + 8 + 15) / 16 * 16); }

}  // namespace

// How a queued record lies in memory (glibc, libstdc++, Qt 6 on 64 bits):
// - the record object (616 bytes): libstdc++'s deque gives an element larger than 512 bytes a block
//   of its own, one malloc chunk (624 bytes), and keeps the block's pointer in its map, which grows
//   by doubling (16 bytes a record allowed for it);
// - each field with text: the string's own chunk, with Qt's array header (16 bytes), room for its
//   capacity in UTF-16 units and a terminating NUL (32 bytes for one to three characters). Empty
//   fields and literals allocate nothing. A text shared with another string is counted all the same.
// Measured with mallinfo2 over 100000 records pushed as the parser makes them: 637 bytes a record
// with every field empty (counted 640), 717 with a one-character note and the sender's nine
// characters (counted 720); single strings of 1, 4, 20 and 100 characters took 32, 48, 80 and 240.
qsizetype CallRecordQueue::Cost(const CallRecord &r)
{
    qsizetype n = Chunk(sizeof(CallRecord)) + 16;
    for (const QString *text : {&r.firstName, &r.lastName,    &r.phone,   &r.spare3,       &r.spare4,
                                &r.email,     &r.website,     &r.fax,     &r.company,      &r.jobTitle,
                                &r.address,   &r.city,        &r.state,   &r.country,      &r.zip,
                                &r.notes,     &r.disposition, &r.extra16, &r.talkTime,     &r.extra18,
                                &r.other,     &r.sender,      &r.spare23, &r.callbackTime, &r.callbackScheduledAt})
        if (text->capacity() > 0)
            n += Chunk(qsizetype(sizeof(QArrayData)) + (text->capacity() + 1) * qsizetype(sizeof(char16_t)));
    return n;
}

CallRecordQueue *CallRecordQueue::Instance()
{
    std::lock_guard guard(g_instanceLock);
    if (!g_instance)
        g_instance = new CallRecordQueue;
    return g_instance;
}

void CallRecordQueue::DeleteInstance()
{
    std::lock_guard guard(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

bool CallRecordQueue::Push(const CallRecord &record)
{
    std::lock_guard guard(m_lock);
    try {
        m_records.push_back(record);  // strong guarantee: unchanged when it throws
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_bytes += Cost(m_records.back());
    while (m_bytes > kMaxBytes && m_records.size() > 1) {
        m_bytes -= Cost(m_records.front());
        m_records.pop_front();
    }
    return true;
}

bool CallRecordQueue::Pop(CallRecord &out)
{
    std::lock_guard guard(m_lock);
    if (m_records.empty())
        return false;
    out = m_records.front();
    m_bytes -= Cost(m_records.front());
    m_records.pop_front();
    return true;
}
