// Account registration: SIP addresses from the domain and a user text, the account configuration
// built from the settings, and registering (directly or through the outbound proxy). The account's
// registration-state event (MyAccount.cpp) hands each outcome and its SIP status code to the desktop.
#include "core/SipEngine.h"

#include "core/AgentSettings.h"
#include "core/TextConversion.h"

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
// On the stack thread it is the re-registration after a failure; from elsewhere it is the agent's own
// registration, which starts afresh: a new run of the back-off, and registering again after refusals
// or a removed registration.
void SipEngine::RegisterAccount(bool viaProxy)
{
    SipEngine &engine = *this;
    if (engine.m_endpoint.isStackThread()) {
        engine.ReRegister(viaProxy);
        return;
    }
    engine.m_reRegisterGate.Reset();
    auto afresh = [&] {
        engine.LeaveUnregistered();
        engine.m_bRegisteringHeld = false;
        engine.m_bRegistrationRefused = false;
    };
    if (engine.m_endpoint.libGetState() == sipstack::kLibNull) {
        afresh();  // no stack thread: nothing else reads these
    } else {
        try {
            engine.m_endpoint.run(afresh);
        } catch (const sipstack::StackError &) {
            afresh();  // the stack has ended meanwhile: nothing waits any more
        }
    }
    engine.RegisterNow(viaProxy);
}

void SipEngine::RegisterNow(bool viaProxy)
{
    SipEngine &engine = *this;
    const bool onStackThread = engine.m_endpoint.isStackThread();
    engine.Start();
    if (!engine.m_bStarted) {
        // No port at all for the stack: told as the registration failure it is (the port held by
        // another program was told by the port-owner notice already).
        if (engine.m_bNoTransport && engine.m_pfnRegState)
            engine.m_pfnRegState(false, "No SIP port could be opened", 503);
        return;
    }
    // The process-wide settings as they are now: the pointer the last Start kept may have been
    // deleted since (AgentSettings::DeleteInstance).
    AgentSettings *settings = AgentSettings::Instance();
    const AgentSettingsValues s = settings->GetValues();

    if (!s.acodecs.isEmpty())
        engine.SetCodecPriorities(s.acodecs);
    if (!s.sipmic.isEmpty() && !s.sipspk.isEmpty())
        engine.SetSoundDevices(s.sipmic, s.sipspk);
    if (s.sipdomain.isEmpty()) {
        engine.Unregister();  // nothing to register: what was registered before is removed
        return;
    }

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

void SipEngine::Register() { RegisterAccount(false); }

void SipEngine::RegisterViaProxy() { RegisterAccount(true); }
