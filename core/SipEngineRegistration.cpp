// Account registration: SIP addresses from the domain and a user text, the account configuration
// built from the settings, and registering (directly or through the outbound proxy). The account's
// registration-state event (MyAccount.cpp) hands each outcome and its SIP status code to the desktop.
#include "core/SipEngine.h"

#include "core/AgentSettings.h"
#include "core/TextConversion.h"

#include <chrono>
#include <mutex>

namespace {

// Text for the stack: narrowed to the OEM code page; a text too long for the stack's 260-byte
// buffers goes over empty.
std::string ToStack(const QString &text)
{
    char buffer[kOemTextBytes] = {};
    if (!WideToOem(text, buffer))
        return std::string();
    return std::string(buffer);
}

sipstack::PresenceStatus OnlineStatus()
{
    sipstack::PresenceStatus status;
    status.status = sipstack::kBuddyStatusOnline;
    status.statusText = "online";
    return status;
}

// Re-registrations that the registration callback starts after a failure (407, 408) run on the
// stack thread. Without a bound, a server that keeps answering 407 (a wrong password) would get a
// new REGISTER for every answer. The first re-registration of a run of failures goes out at once,
// each further one only after twice the wait of the one before (20 s, 40 s, 80 s, 160 s), and after
// kMaxReRegisters in a row none at all: the stack's own retries go on regardless.
// A registration that the agent starts, or ten quiet minutes since the last re-registration,
// end the run.
class ReRegisterGate {
public:
    static constexpr int kMaxReRegisters = 5;

    bool Allow()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        if (m_count > 0 && now - m_last > std::chrono::minutes(10))
            m_count = 0;
        if (m_count >= kMaxReRegisters)
            return false;
        if (m_count > 0 && now - m_last < std::chrono::seconds(20) * (1 << (m_count - 1)))
            return false;
        ++m_count;
        m_last = now;
        return true;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
    }

private:
    std::mutex m_mutex;
    int m_count = 0;
    std::chrono::steady_clock::time_point m_last;
};

ReRegisterGate &Gate()
{
    static ReRegisterGate gate;
    return gate;
}

}  // namespace

QString BuildSipUri(const QString &domain, const QString &user)
{
    const QString scheme = QStringLiteral("sip:");
    const QString d = domain.toLower();
    const bool domainHasScheme = d.contains(scheme);
    if (user.isEmpty())
        return domainHasScheme ? d : scheme + d;
    const bool userHasAt = user.contains(QLatin1Char('@'));
    const bool userHasScheme = user.contains(scheme);
    if (userHasAt)
        return userHasScheme ? user : scheme + user;
    if (domainHasScheme) {
        QString result = d;
        result.insert(d.indexOf(scheme) + scheme.size(), user + QLatin1Char('@'));
        return result;
    }
    if (userHasScheme)
        return user + QLatin1Char('@') + d;
    return scheme + user + QLatin1Char('@') + d;
}

// Shared by Register and RegisterViaProxy: viaProxy adds the outbound proxy whatever "sippxtype" says.
static void RegisterAccount(SipEngine &engine, bool viaProxy)
{
    const bool onStackThread = engine.m_endpoint.isStackThread();
    if (onStackThread) {
        if (!Gate().Allow())
            return;
    } else {
        Gate().Reset();
    }

    engine.Start();
    if (!engine.m_bStarted)
        return;
    AgentSettings *settings = engine.m_pSettings ? engine.m_pSettings.load() : AgentSettings::Instance();
    const AgentSettingsValues s = settings->GetValues();

    if (!s.acodecs.isEmpty())
        engine.SetCodecPriorities(s.acodecs);
    if (!s.sipmic.isEmpty() && !s.sipspk.isEmpty())
        engine.SetSoundDevices(s.sipmic, s.sipspk);
    if (s.sipdomain.isEmpty())
        return;

    sipstack::AccountConfig cfg;
    cfg.idUri = ToStack(BuildSipUri(s.sipdomain, s.sipauthoruser));
    cfg.regConfig.registrarUri = ToStack(BuildSipUri(s.sipdomain, QString()));
    cfg.regConfig.timeoutSec = 120;
    cfg.regConfig.retryIntervalSec = 20;
    cfg.presConfig.publishEnabled = true;
    // "ice" turns ICE on; the STUN server is the endpoint's (set at start) and serves STUN only.
    if (s.ice)
        cfg.natConfig.iceEnabled = true;

    if (viaProxy || s.sippxtype == 1) {
        const QString host = s.sipproxy.isEmpty() ? s.sipdomain : s.sipproxy;
        const std::pair<TransportId, const char *> transports[] = {
            {engine.m_udpTransportId, "udp"}, {engine.m_tcpTransportId, "tcp"}, {engine.m_tlsTransportId, "tls"}};
        for (const auto &[id, name] : transports) {
            if (id == 0)
                cfg.sipConfig.proxies.push_back(
                    ToStack(QStringLiteral("<sip:%1;transport=%2>").arg(host, QLatin1String(name))));
        }
    }
    cfg.sipConfig.authCreds.emplace_back("digest", "*", ToStack(s.sipauthoruser), 0, ToStack(s.sippsd));

    // On the stack thread the registration runs inside the account's own registration callback;
    // replacing the callbacks there would destroy the one that is running. The account holds the same
    // values already, copied by the registration that created it.
    if (!onStackThread || !engine.m_account.isValid())
        engine.m_account.SetCallbacks(engine.m_pfnRegState, engine.m_pfnIncomingCall, engine.m_pfnCallState);

    if (engine.m_account.isValid()) {
        engine.m_account.modify(cfg);
    } else {
        engine.m_account.create(cfg, false);
        if (s.ice)
            engine.m_account.modify(cfg);
    }
    engine.m_account.setOnlineStatus(OnlineStatus());
}

void SipEngine::Register() { RegisterAccount(*this, false); }

void SipEngine::RegisterViaProxy() { RegisterAccount(*this, true); }
