// The agent's SIP engine set up for a test against real peers: a private home, config and stack
// folder, settings pointing at the test registrar, headless audio from a WAV file, and every event
// the engine hands to the desktop recorded for the test to wait on.
#pragma once

#include "core/CallRecord.h"
#include "core/SipEngine.h"
#include "peers/PeerProcess.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

class TestRegistrar;

struct RegEvent {
    bool active = false;
    std::string text;
    int code = 0;
};

struct CallEvent {
    CallId callId = -1;
    int state = 0;
    int code = 0;
};

struct IncomingEvent {
    CallId callId = -1;
    QString userPart;
    bool hadRecord = false;  // a record was waiting in the queue when the call came
    CallRecord record;  // the last one waiting (the desktop keeps the last)
};

class AgentUnderTest {
public:
    // Settings: the registrar's domain, the user and password, a free SIP port (and the six after it),
    // every other one at its default; the record queue starts empty.
    // The engine re-registers after failures from reRegisterWait on (see ReRegisterGate).
    AgentUnderTest(const TestRegistrar &registrar, const std::string &user = "1001",
                   const std::string &password = "agent-pw",
                   std::chrono::milliseconds reRegisterWait = ReRegisterGate::kFirstWait);
    ~AgentUnderTest();

    SipEngine &Engine() { return *m_engine; }
    int SipPort() const { return m_sipPort; }
    const TempFolder &Dir() const { return m_dir; }

    std::vector<RegEvent> RegEvents() const;
    std::vector<CallEvent> CallEvents() const;
    std::vector<IncomingEvent> IncomingCalls() const;
    std::vector<std::pair<QString, QString>> MessageBoxes() const;  // (text, caption)

    // Waits until the predicate holds over the recorded events (checked at every event and every 100 ms).
    bool WaitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout) const;
    // Waits for a registration event with this activity; returns it (code 0 when none came).
    RegEvent WaitReg(bool active, std::chrono::milliseconds timeout, size_t after = 0) const;
    bool WaitCallState(int state, std::chrono::milliseconds timeout) const;

    // Run in the incoming-call callback (on the stack thread), after the record is taken.
    std::function<void(MyCall &)> m_onIncoming;
    // Run in the call-state callback (on the thread that delivers it) after the event is recorded.
    std::function<void(const CallEvent &)> m_onCallState;
    // Run in the registration callback (on the stack thread) for every event.
    std::function<void(const RegEvent &)> m_onReg;

private:
    void Notify();

    TempFolder m_dir;
    int m_sipPort = 0;
    std::unique_ptr<SipEngine> m_engine;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RegEvent> m_reg;
    std::vector<CallEvent> m_calls;
    std::vector<IncomingEvent> m_incoming;
    std::vector<std::pair<QString, QString>> m_boxes;
};

// A 16-bit mono PCM WAV file of a tone (for the stack's headless audio).
bool WriteToneWav(const std::string &path, int sampleRate, double seconds, double frequency);

}  // namespace peers
