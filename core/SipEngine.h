// SipEngine: the process-wide object through which the agent uses the SIP stack. It owns the stack's
// endpoint, the endpoint and transport configuration, the ids of the transports it created and the one
// SIP account, and holds the desktop's three callbacks. Its operations live in SipEngine*.cpp, one
// file per family (start and port check, registration, call control, codecs and devices, messages).
#pragma once

#include "core/MyAccount.h"
#include "core/MyBuddy.h"
#include "core/MyCall.h"
#include "core/ReRegisterGate.h"
#include "sipstack/Endpoint.h"

#include <QString>
#include <atomic>
#include <functional>

class AgentSettings;
using sipstack::TransportId;

class SipEngine {
public:
    // The process-wide engine, created on first use (nullptr when it cannot be made). Safe to call
    // from several threads at once: they all get the one engine.
    static SipEngine *Instance();
    // The process-wide engine or nullptr; creates nothing.
    static SipEngine *Existing();
    // Deletes the process-wide engine (hangs up, shuts the stack down) and clears the reference.
    static void DeleteInstance();

    // The clock and the first wait pace re-registrations after failures; empty: the steady clock.
    explicit SipEngine(ReRegisterGate::Clock clock = {},
                       std::chrono::milliseconds firstReRegisterWait = ReRegisterGate::kFirstWait);
    ~SipEngine();  // when started: hangs up every call, waits 1000 ms, shuts the stack down
    SipEngine(const SipEngine &) = delete;
    SipEngine &operator=(const SipEngine &) = delete;

    // Starts the stack from the settings unless it runs already; read m_bStarted afterwards.
    // Throws sipstack::StackError when the stack cannot be created or initialised.
    void Start();

    // Account registration from the settings; RegisterViaProxy always routes through the proxy.
    // Throw sipstack::StackError when the stack refuses the account. When no transport can be opened
    // the stack is not started and the registration callback hears of it as a failure (503), on the
    // caller's thread. Called on the stack thread (from the registration callback), they are the
    // re-registration after a failure: at once or later, as ReRegister says.
    void Register();
    void RegisterViaProxy();

    // Removes the registration in force (the registrar gets an un-REGISTER, the dialer sees the agent
    // go offline) and registers nothing, neither the stack by itself nor the engine after a failure,
    // until the agent's next Register or RegisterViaProxy: the account applied has no domain or no
    // user. With no stack running or no account made there is nothing to remove.
    void Unregister();

    // Stack thread: every failed registration is registered again (through the proxy after a 407),
    // paced by m_reRegisterGate and never before the answer's Retry-After; one waits at a time (a
    // later failure's longer Retry-After moves it later), and a success or a registration by the
    // agent drops it. A refusal that waiting cannot heal is registered again only as often as the
    // gate admits; then re-registering stops, and so does the stack's own asking again, until the
    // agent registers (RegistrationRefused). The registration callback may start it itself
    // (Register, RegisterViaProxy) or ask that this failure is left alone (the program quits).
    void ReRegister(bool viaProxy);
    void LeaveUnregistered();  // on another thread: nothing

    // True from the refusal that stopped re-registering until the agent's next registration; already
    // so in the registration callback of that refusal. Any thread.
    bool RegistrationRefused() const { return m_bRegistrationRefused; }

    // Call control by call id. Answer: false for -1 or a call that is not listed. Hangup(-1) ends
    // every call. Both act only on a call that is listed (and, for Hangup, active).
    bool Answer(CallId callId);
    void Hangup(CallId callId);
    bool HasActiveCall();

    // Codecs and sound devices (lists are ";"-separated).
    bool GetCodecList(QString &codecs);
    void SetCodecPriorities(const QString &codecs);
    bool GetSoundDevices(QString &microphones, QString &speakers);
    void SetSoundDevices(const QString &microphone, const QString &speaker);

    // Sends a "text/plain" MESSAGE (body in code page 936) to target, a user name or a SIP address,
    // through a temporary buddy. True when the message was handed to the stack.
    bool SendInstantMessage(const QString &target, const QString &body);

    // Read from the user-interface thread and written by a start that the stack thread's
    // re-registration may make: both atomic.
    std::atomic<bool> m_bStarted{false};
    sipstack::Endpoint m_endpoint;
    sipstack::EpConfig m_epConfig;
    sipstack::TransportConfig m_transportConfig;
    MyAccount m_account;
    TransportId m_udpTransportId = -1;
    TransportId m_tcpTransportId = -1;
    TransportId m_tlsTransportId = -1;
    // The settings object the last Start read. Only a record: AgentSettings::DeleteInstance may delete
    // it, so the engine's operations fetch AgentSettings::Instance() afresh instead.
    std::atomic<AgentSettings *> m_pSettings{nullptr};
    CallStateCallback m_pfnCallState;
    RegStateCallback m_pfnRegState;
    IncomingCallCallback m_pfnIncomingCall;
    // Paces the re-registrations started on the stack thread (after a failure); the agent's own reset it.
    ReRegisterGate m_reRegisterGate;

private:
    void ShutDownStack();  // ends the stack after a failed start, so a later Start begins afresh
    void RegisterAccount(bool viaProxy);  // Register and RegisterViaProxy
    void RegisterNow(bool viaProxy);  // the registration itself, from the settings
    void TakeInRegistration(bool active, int code);  // before the desktop's registration callback
    void FollowRegistration(bool active, int code);  // after the desktop's registration callback
    // Stack thread: the re-registration's timer and its end, and the end of registering until the
    // agent registers (after refusals; with removeBinding, the registration is removed as well).
    void ScheduleReRegistration(std::chrono::milliseconds wait);
    void CancelReRegistration();
    void StopRegistering(bool removeBinding);

    bool m_bNoTransport = false;  // the last Start found no transport to open
    // Stack thread only: the re-registration that waits (0: none), when it goes, whether it goes
    // through the proxy, the registration event whose failure has been seen to, whether
    // re-registering has ended (the engine goes), and whether registering waits for the agent.
    sipstack::Endpoint::TimerToken m_reRegisterTimer = 0;
    std::chrono::steady_clock::time_point m_reRegisterDue;
    bool m_bReRegisterViaProxy = false;
    unsigned m_reRegisteredEvent = 0;
    bool m_bReRegisterStopped = false;
    bool m_bRegisteringHeld = false;
    std::atomic<bool> m_bRegistrationRefused{false};  // written on the stack thread
};

// The SIP address of user in domain (see SipEngineRegistration.cpp for the rules).
QString BuildSipUri(const QString &domain, const QString &user);

// True when another process holds the port (IPv4 or IPv6) and was named in the port-owner message.
bool IsUdpPortOccupied(int port);
bool IsTcpPortOccupied(int port);

// The desktop shows the port-owner notice through this hook (text, caption); without a hook the
// message goes to standard error.
using PortOwnerNoticeHook = std::function<void(const QString &text, const QString &caption)>;
void SetPortOwnerNoticeHook(PortOwnerNoticeHook hook);
