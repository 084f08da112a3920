// CallRecordQueue: the records the dialer announced, waiting for their calls.
#include "core/CallRecordQueue.h"

#include <new>

namespace {
std::mutex g_instanceLock;

qsizetype TextUnits(const CallRecord &r)
{
    qsizetype n = 0;
    for (const QString *text : {&r.firstName, &r.lastName,    &r.phone,   &r.spare3,       &r.spare4,
                                &r.email,     &r.website,     &r.fax,     &r.company,      &r.jobTitle,
                                &r.address,   &r.city,        &r.state,   &r.country,      &r.zip,
                                &r.notes,     &r.disposition, &r.extra16, &r.talkTime,     &r.extra18,
                                &r.other,     &r.sender,      &r.spare23, &r.callbackTime, &r.callbackScheduledAt})
        n += text->size();
    return n;
}
CallRecordQueue *g_instance = nullptr;
}  // namespace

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
    m_textUnits += TextUnits(record);
    while (m_textUnits > kMaxTextUnits && m_records.size() > 1) {
        m_textUnits -= TextUnits(m_records.front());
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
    m_textUnits -= TextUnits(m_records.front());
    m_records.pop_front();
    return true;
}
