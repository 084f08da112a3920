// The main window's own messages and the target they are posted to.
// The core posts these without waiting; the desktop implements the target with posted Qt events
// (the values are at or above QEvent::User, so they can serve as event types as they are).
#pragma once

#include <QtGlobal>

// A call report has been sent by the call panel; the main dialog returns to the idle view.
constexpr unsigned WM_CALL_SAVED = 0xD03;
// An incoming call has been loaded into the call panel; the main dialog plays the ring tone.
constexpr unsigned WM_RING = 0xD04;
// The dialer asked for the agent's state ("AGENTSTS="); both parameters are 0.
constexpr unsigned WM_AGENT_STATUS_QUERY = 0xD30;

// Receiver of the messages above. post() must return at once (it is called on SIP stack threads,
// which never wait for the user-interface thread) and may be called from any thread.
class AgentMessageTarget {
public:
    virtual ~AgentMessageTarget() = default;
    virtual void post(unsigned message, quintptr wParam, qintptr lParam) = 0;
};
