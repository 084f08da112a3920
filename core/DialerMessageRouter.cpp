// DialerMessageRouter: the queue and main window that received dialer messages are routed to.
#include "core/DialerMessageRouter.h"

#include <mutex>

#include "core/CallRecordQueue.h"

namespace {
std::mutex g_instanceLock;
DialerMessageRouter *g_instance = nullptr;
}  // namespace

DialerMessageRouter::DialerMessageRouter(CallRecordQueue *queue, AgentMessageTarget *window)
    : m_pQueue(queue), m_pWindow(window)
{
}

DialerMessageRouter *DialerMessageRouter::Instance()
{
    std::lock_guard guard(g_instanceLock);
    if (!g_instance)
        g_instance = new DialerMessageRouter(CallRecordQueue::Instance());
    return g_instance;
}

void DialerMessageRouter::DeleteInstance()
{
    std::lock_guard guard(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}
