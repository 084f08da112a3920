// CallRecordQueue: the records the dialer announced, waiting for their calls.
#include "core/CallRecordQueue.h"

#include <new>

namespace {
std::mutex g_instanceLock;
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
    return true;
}

bool CallRecordQueue::Pop(CallRecord &out)
{
    std::lock_guard guard(m_lock);
    if (m_records.empty())
        return false;
    out = m_records.front();
    m_records.pop_front();
    return true;
}
