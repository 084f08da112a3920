// DialerMessageRouter: the context every received dialer message is parsed with: the queue that
// records go to and the main window that status queries are posted to.
#pragma once

#include <atomic>

class AgentMessageTarget;
class CallRecordQueue;

class DialerMessageRouter {
public:
    explicit DialerMessageRouter(CallRecordQueue *queue, AgentMessageTarget *window = nullptr);
    DialerMessageRouter(const DialerMessageRouter &) = delete;
    DialerMessageRouter &operator=(const DialerMessageRouter &) = delete;

    // The process-wide router over CallRecordQueue::Instance(), without a window at first.
    static DialerMessageRouter *Instance();
    // Frees the process-wide router (not its queue or window); a later Instance makes a new one.
    static void DeleteInstance();

    CallRecordQueue *Queue() const { return m_pQueue; }

    // The main window; set once by the main dialog before the SIP stack runs, cleared before it goes.
    void SetWindow(AgentMessageTarget *window) { m_pWindow.store(window, std::memory_order_release); }
    AgentMessageTarget *Window() const { return m_pWindow.load(std::memory_order_acquire); }

private:
    CallRecordQueue *m_pQueue;
    std::atomic<AgentMessageTarget *> m_pWindow;
};
