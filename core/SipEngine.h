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

    // The clock paces re-registrations after failures; empty: the steady clock.
    explicit SipEngine(ReRegisterGate::Clock clock = {});
    ~SipEngine();  // when started: hangs up every call, waits 1000 ms, shuts the stack down
    SipEngine(const SipEngine &) = delete;
    SipEngine &operator=(const SipEngine &) = delete;

    // Starts the stack from the settings unless it runs already; read m_bStarted afterwards.
    // Throws sipstack::StackError when the stack cannot be created or initialised.
    void Start();

    // Account registration from the settings; RegisterViaProxy always routes through the proxy.
    // Throw sipstack::StackError when the stack refuses the account.
    void Register();
    void RegisterViaProxy();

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
    // Bounds the re-registrations started on the stack thread (after a failure); the agent's own reset it.
    ReRegisterGate m_reRegisterGate;

private:
    void ShutDownStack();  // ends the stack after a failed start, so a later Start begins afresh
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
