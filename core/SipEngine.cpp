// SipEngine: the process-wide engine, its construction and destruction, the start of the stack with its
// transports, and the check for another process on the SIP port.
#include "core/SipEngine.h"

#include "core/AgentSettings.h"
#include "core/TextConversion.h"
#include "platform/Folders.h"
#include "platform/PortOwner.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <unistd.h>

using namespace sipstack;

namespace {
std::mutex s_engineMutex;  // creation and deletion of the process-wide engine
SipEngine *s_pEngine = nullptr;
std::mutex s_noticeHookMutex;
PortOwnerNoticeHook s_noticeHook;

// Names every other process that holds the port in a message; true when one was named.
bool ReportPortOwners(PortProtocol protocol, int port)
{
    std::vector<PortOwner> owners = FindPortOwners(protocol, port, ::getpid());
    for (const PortOwner &owner : owners) {
        QString exe = QString::fromUtf8(owner.exePath.c_str());
        QString text = QStringLiteral("Error: The port [ %1 ] is occupied by process [ %2 ](PID[%3]).  Please EXIT the "
                                      "process [ %2 ] and RESTART Tarvo to have the issue fixed!")
                           .arg(QString::number(port), exe, QString::number(owner.pid));
        PortOwnerNoticeHook hook;
        {
            std::lock_guard<std::mutex> lock(s_noticeHookMutex);
            hook = s_noticeHook;
        }
        if (hook)
            hook(text, QStringLiteral("Tarvo Remote Agent"));
        else
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
    return !owners.empty();
}
}  // namespace

void SetPortOwnerNoticeHook(PortOwnerNoticeHook hook)
{
    std::lock_guard<std::mutex> lock(s_noticeHookMutex);
    s_noticeHook = std::move(hook);
}

bool IsUdpPortOccupied(int port) { return ReportPortOwners(PortProtocol::Udp, port); }
bool IsTcpPortOccupied(int port) { return ReportPortOwners(PortProtocol::Tcp, port); }

SipEngine *SipEngine::Instance()
{
    std::lock_guard<std::mutex> lock(s_engineMutex);
    if (!s_pEngine) {
        try {
            s_pEngine = new (std::nothrow) SipEngine();
        } catch (...) {
            s_pEngine = nullptr;  // another endpoint exists in the process
        }
    }
    return s_pEngine;
}

SipEngine *SipEngine::Existing()
{
    std::lock_guard<std::mutex> lock(s_engineMutex);
    return s_pEngine;
}

void SipEngine::DeleteInstance()
{
    SipEngine *engine = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_engineMutex);
        engine = s_pEngine;
        s_pEngine = nullptr;
    }
    delete engine;  // outside the lock: the shutdown may deliver call ends to the desktop
}

SipEngine::SipEngine(ReRegisterGate::Clock clock, std::chrono::milliseconds firstReRegisterWait)
    : m_reRegisterGate(std::move(clock), firstReRegisterWait)
{
    m_account.m_pfnRegIntake = [this](bool active, int code) { TakeInRegistration(active, code); };
    m_account.m_pfnRegFollowUp = [this](bool active, int code) { FollowRegistration(active, code); };
}

SipEngine::~SipEngine()
{
    if (m_bStarted) {
        // The engine goes: no failure is registered again from here on.
        try {
            m_endpoint.run([this] {
                m_bReRegisterStopped = true;
                CancelReRegistration();
            });
        } catch (...) {
        }
        try {
            m_endpoint.hangupAllCalls();
        } catch (...) {
        }
        // The stack thread keeps running meanwhile, so the hang-ups leave.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // What the shutdown still ends happens while this thread waits for the stack thread to
        // finish: the desktop, being torn down, hears of it no more.
        try {
            m_endpoint.run([this] { m_account.DetachCallbacks(); });
        } catch (...) {
        }
    }
    ShutDownStack();
}

void SipEngine::ShutDownStack()
{
    try {
        m_endpoint.libDestroy(0);
    } catch (...) {
    }
    m_bStarted = false;
}

void SipEngine::Start()
{
    m_pSettings = AgentSettings::Instance();
    if (m_bStarted)
        return;
    m_bNoTransport = false;
    const AgentSettingsValues settings = m_pSettings.load()->GetValues();
    const int port = settings.sipport;
    if (IsUdpPortOccupied(port))
        return;
    // What an earlier start left behind is taken down, so this one begins afresh.
    if (m_endpoint.libGetState() != kLibNull)
        ShutDownStack();

    try {
        m_endpoint.libCreate();
        m_epConfig.uaConfig.stunServer.clear();
        if (!settings.stunserver.isEmpty()) {
            char buffer[kOemTextBytes] = {};
            WideToOem(settings.stunserver, buffer);  // a name too long is handed over empty
            m_epConfig.uaConfig.stunServer.push_back(buffer);
        }
        m_epConfig.medConfig.noVad = true;
        m_epConfig.logConfig.level = 4;
        // Beside config.xml, readable by the agent only: the log holds whole SIP messages.
        if (m_epConfig.logConfig.filename.empty()) {
            const QString folder = GetUserDataFolder();
            if (!folder.isEmpty())
                m_epConfig.logConfig.filename = QFile::encodeName(folder + QStringLiteral("stack.log")).toStdString();
        }
        m_endpoint.libInit(m_epConfig);

        m_udpTransportId = m_tcpTransportId = m_tlsTransportId = -1;
        m_transportConfig.port = static_cast<unsigned>(port);
        m_udpTransportId = m_endpoint.transportCreate(kTransportUdp, m_transportConfig);
        for (int retry = 0; retry < 6 && m_udpTransportId < 0; ++retry) {
            m_transportConfig.port += 1;
            m_udpTransportId = m_endpoint.transportCreate(kTransportUdp, m_transportConfig);
        }
        if (m_udpTransportId < 0) {
            if (IsTcpPortOccupied(port)) {
                ShutDownStack();
                return;
            }
            m_tcpTransportId = m_endpoint.transportCreate(kTransportTcp, m_transportConfig);
            if (m_tcpTransportId < 0)
                m_tlsTransportId = m_endpoint.transportCreate(kTransportTls, m_transportConfig);
        }
        if (m_udpTransportId < 0 && m_tcpTransportId < 0 && m_tlsTransportId < 0) {
            // No transport: a stack that could never register is not started; the next Start tries again.
            m_bNoTransport = true;
            ShutDownStack();
            return;
        }
        m_endpoint.libStart();
        m_bStarted = true;
    } catch (...) {
        ShutDownStack();
        throw;
    }
}
