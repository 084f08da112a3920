// LinphoneBackend: the Core's creation and shutdown, transports, accounts, codecs and sound devices.
#include "sipstack/LinphoneBackend.h"

#include "sipstack/MediaPlugins.h"
#include "sipstack/SilkCodec.h"
#include "sipstack/StackError.h"
#include "sipstack/StackLog.h"

#include <linphone/core.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sipstack {

namespace {

class Listener : public linphone::CoreListener {
public:
    explicit Listener(LinphoneBackend &b) : m_b(b) {}
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        m_b.onCallState(call, state);
    }
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &account,
                                           linphone::RegistrationState state, const std::string &message) override
    {
        m_b.onRegistration(account, state, message);
    }
    void onMessageReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::ChatRoom> &,
                           const std::shared_ptr<linphone::ChatMessage> &message) override
    {
        m_b.onMessage(message);
    }
    void onNotifyPresenceReceived(const std::shared_ptr<linphone::Core> &,
                                  const std::shared_ptr<linphone::Friend> &buddy) override
    {
        m_b.onPresence(buddy);
    }
    void onCallLogUpdated(const std::shared_ptr<linphone::Core> &,
                          const std::shared_ptr<linphone::CallLog> &log) override
    {
        m_b.onCallLog(log);
    }

private:
    LinphoneBackend &m_b;
};

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string codecIdOf(const std::shared_ptr<linphone::PayloadType> &pt)
{
    return pt->getMimeType() + "/" + std::to_string(pt->getClockRate()) + "/" + std::to_string(pt->getChannels());
}

std::string defaultDataDir()
{
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::string(x) + "/Tarvo/stack";
    if (const char *h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/Tarvo/stack";
    return "/tmp/Tarvo-stack-" + std::to_string(getuid());
}

linphone::LogLevel logLevel(unsigned level)
{
    if (level <= 1)
        return linphone::LogLevel::Fatal;
    if (level == 2)
        return linphone::LogLevel::Error;
    if (level == 3)
        return linphone::LogLevel::Warning;
    if (level == 4)
        return linphone::LogLevel::Message;
    return linphone::LogLevel::Debug;
}

// "<sip:host;transport=udp>" → "sip:host;transport=udp"
std::string stripAngles(const std::string &uri)
{
    auto a = uri.find('<');
    auto b = uri.rfind('>');
    if (a != std::string::npos && b != std::string::npos && b > a)
        return uri.substr(a + 1, b - a - 1);
    return uri;
}

// The stack's phrase for a request that got no answer at all (none, or its "io error").
bool NoAnswerPhrase(const std::string &phrase)
{
    std::string p = phrase;
    for (char &c : p)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return p.empty() || p == "io error";
}

// A Retry-After of the registrar's last answer ("30", "30;duration=..", "30 (comment)"), in seconds;
// 0 when there is none or it is not a number. Held to an hour, so a registrar's mistake cannot keep
// the agent away for days.
int RetryAfterSeconds(const std::string &value)
{
    size_t i = value.find_first_not_of(" \t");
    long seconds = 0;
    bool digits = false;
    for (; i != std::string::npos && i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        digits = true;
        seconds = std::min(seconds * 10 + (value[i] - '0'), 3600L);
    }
    return digits ? static_cast<int>(seconds) : 0;
}

}  // namespace

namespace {
std::mutex s_pluginMutex;
std::vector<MediaPluginInstaller> s_plugins;
}  // namespace

void AddMediaPlugin(MediaPluginInstaller installer)
{
    std::lock_guard<std::mutex> lock(s_pluginMutex);
    if (installer && std::find(s_plugins.begin(), s_plugins.end(), installer) == s_plugins.end())
        s_plugins.push_back(installer);
}

std::unique_ptr<StackBackend> MakeLinphoneBackend() { return std::make_unique<LinphoneBackend>(); }

LinphoneBackend::LinphoneBackend() = default;

LinphoneBackend::~LinphoneBackend()
{
    if (m_core)
        shutdown();
}

void LinphoneBackend::init(const EpConfig &cfg, StackEvents &events)
{
    if (m_core)
        throw StackError(kStatusInvalidState, "Endpoint::libInit", "the stack is initialised already");
    m_cfg = cfg;
    m_events = &events;
    // The log carries whole SIP messages (customer records): into its private file, not the terminal.
    OpenStackLog(cfg.logConfig.filename);
    linphone::LoggingService::get()->setLogLevel(logLevel(cfg.logConfig.level));

    std::string dir = cfg.hostConfig.dataDir.empty() ? defaultDataDir() : cfg.hostConfig.dataDir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto factory = linphone::Factory::get();
    factory->setDataDir(dir + "/");  // the stack appends file names to these as they are
    factory->setConfigDir(dir + "/");
    // An in-memory configuration: nothing of an earlier run (accounts, ports) comes back.
    auto config = factory->createConfigFromString("");
    if (!config)
        throw StackError(kStatusFailed, "Endpoint::libInit", "no stack configuration");
    // Messages, call logs and friends are kept in memory only: the agent reads none of them back, and
    // files would grow with every message of every working day. Messages leave the store once handled
    // (forgetHandledMessages), a call's log once the call is released (forgetEndedCalls).
    config->setString("storage", "uri", ":memory:");
    config->setString("storage", "call_logs_db_uri", ":memory:");
    config->setString("misc", "friends_db_uri", ":memory:");
    // The stack lists every chat room it keeps (storedMessageCount), also one whose local address is
    // the account's identity written otherwise (without the domain's port, say).
    config->setInt("misc", "hide_chat_rooms_from_removed_proxies", 0);
    // Transports are made one by one by createTransport; none is bound at creation.
    config->setInt("sip", "sip_port", 0);
    config->setInt("sip", "sip_tcp_port", 0);
    config->setInt("sip", "sip_tls_port", 0);
    config->setInt("sip", "use_ipv6", 0);
    if (!cfg.hostConfig.bindAddress.empty()) {
        config->setString("sip", "bind_address", cfg.hostConfig.bindAddress);
        config->setString("rtp", "bind_address", cfg.hostConfig.bindAddress);
        config->setInt("sip", "guess_hostname", 0);
    }
    // The credentials stay as given, in memory: written out, the stack would replace the password by
    // its digest for the first realm that challenged it, and could not answer another realm after.
    config->setInt("sip", "save_auth_info", 0);
    config->setInt("sip", "refresher_retry_after", static_cast<int>(cfg.hostConfig.regRetryIntervalSec * 1000));
    // A message to the peer of a call would otherwise go inside the call's dialog, to the caller's
    // contact; the dialer takes its messages at the registrar. A MESSAGE that arrives inside a call's
    // dialog is delivered either way.
    config->setInt("sip", "chat_use_call_dialogs", 0);
    config->setInt("video", "capture", 0);
    config->setInt("video", "display", 0);

    m_core = factory->createCoreWithConfig(config, nullptr);
    if (!m_core)
        throw StackError(kStatusFailed, "Endpoint::libInit", "the stack could not be created");
    m_listener = std::make_shared<Listener>(*this);
    m_core->addListener(m_listener);
    m_core->enableIpv6(false);
    m_core->enableVideoCapture(false);
    m_core->enableVideoDisplay(false);
    auto vap = m_core->getVideoActivationPolicy();
    vap->setAutomaticallyInitiate(false);
    vap->setAutomaticallyAccept(false);
    m_core->setVideoActivationPolicy(vap);
    m_core->removeSupportedTag("gruu");
    // No automatic answers of our own: no IMDN or is-composing replies, no decline of unanswered calls.
    m_core->getImNotifPolicy()->clear();
    // Every received MESSAGE passes the sender screen first: one from a tel: or urn: sender would
    // crash the stack's chat room.
    m_senderScreen.Attach(m_core->cPtr());
    m_gate.m_log = [](const std::string &line) { linphone::LoggingService::get()->warning(line); };
    m_core->setIncTimeout(30 * 24 * 3600);
    // No provisional answer of our own either: an incoming call gets 100 Trying only, until answered.
    m_core->enableAutoSendRinging(false);
    // The desktop rings (its own tone on the default output, stopped as the call stops ringing): the
    // stack's ring, ring-back and ring during early media would sound a second time through the
    // call's device.
    linphone_core_set_ring(m_core->cPtr(), nullptr);
    linphone_core_set_ringback(m_core->cPtr(), nullptr);
    linphone_core_set_ring_during_incoming_early_media(m_core->cPtr(), FALSE);
    m_core->setMaxCalls(static_cast<int>(std::max(1u, cfg.uaConfig.maxCalls)));
    if (!cfg.uaConfig.userAgent.empty())
        m_core->setUserAgent(cfg.uaConfig.userAgent, "");
    m_core->setAudioPort(cfg.medConfig.rtpPort > 0 ? cfg.medConfig.rtpPort : -1);
    if (!cfg.medConfig.playFile.empty() && !cfg.medConfig.recordFile.empty()) {
        m_core->setUseFiles(true);
        m_core->setPlayFile(cfg.medConfig.playFile);
        m_core->setRecordFile(cfg.medConfig.recordFile);
    }
    if (!cfg.uaConfig.nameserver.empty()) {
        bctbx_list_t *servers = nullptr;
        for (const std::string &s : cfg.uaConfig.nameserver)
            servers = bctbx_list_append(servers, const_cast<char *>(s.c_str()));
        linphone_core_set_dns_servers(m_core->cPtr(), servers);  // copied
        bctbx_list_free(servers);
    }
    if (!cfg.uaConfig.stunServer.empty() && !cfg.uaConfig.stunServer.front().empty()) {
        auto nat = m_core->createNatPolicy();
        nat->setStunServer(cfg.uaConfig.stunServer.front());
        nat->enableStun(true);
        m_core->setNatPolicy(nat);
    }
    if (m_core->start() != 0) {
        m_core->removeListener(m_listener);
        m_senderScreen.Detach();
        m_core = nullptr;
        throw StackError(kStatusFailed, "Endpoint::libInit", "the stack could not be started");
    }
    // Whatever the configuration says, the stack listens on its well-known port (5060) once started:
    // that listening point is taken down here, so createTransport's probe finds the port free.
    auto none = m_core->getTransports();
    none->setUdpPort(0);
    none->setTcpPort(0);
    none->setTlsPort(0);
    none->setDtlsPort(0);
    m_core->setTransports(none);
    // Our own codecs join the stack's once it runs (registering them earlier leaves them out). SILK
    // is one of them in every stack; its discontinuous transmission follows the VAD setting.
    AddMediaPlugin(InstallSilkCodec);
    SetSilkDtx(!cfg.medConfig.noVad);
    std::vector<MediaPluginInstaller> plugins;
    {
        std::lock_guard<std::mutex> lock(s_pluginMutex);
        plugins = s_plugins;
    }
    if (!plugins.empty()) {
        for (MediaPluginInstaller install : plugins)
            install(linphone_core_get_ms_factory(m_core->cPtr()));
        m_core->reloadMsPlugins("");
        ConfigureSilkPayloads(m_core);
    }
    // Our own priorities start from the stack's order: enabled codecs first, in its order.
    uint8_t p = 128;
    for (auto &pt : m_core->getAudioPayloadTypes()) {
        m_priorities[upper(codecIdOf(pt))] = pt->enabled() ? p : 0;
        if (pt->enabled() && p > 1)
            --p;
    }
}

bool LinphoneBackend::probeBind(int type, const std::string &address, int port) const
{
    // The stack binds with SO_REUSEADDR and so would share a port another program holds the same way;
    // a socket of our own without it finds every holder.
    int s = ::socket(AF_INET, type == kTransportUdp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        ::close(s);
        return false;
    }
    bool ok = ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

TransportId LinphoneBackend::createTransport(int type, const TransportConfig &cfg)
{
    if (!m_core || type < kTransportUdp || type > kTransportTls || cfg.port > 65535)
        return -1;
    std::string address = cfg.boundAddress.empty() ? m_cfg.hostConfig.bindAddress : cfg.boundAddress;
    int port = static_cast<int>(cfg.port);
    if (port != 0 && !probeBind(type, address, port))
        return -1;
    auto t = m_core->getTransports();
    int wanted = port == 0 ? -1 : port;  // -1: a free port of the stack's choice
    if (type == kTransportUdp)
        t->setUdpPort(wanted);
    if (type == kTransportTcp)
        t->setTcpPort(wanted);
    if (type == kTransportTls)
        t->setTlsPort(wanted);
    m_core->setTransports(t);
    auto used = m_core->getTransportsUsed();
    int got = type == kTransportUdp   ? used->getUdpPort()
              : type == kTransportTcp ? used->getTcpPort()
                                      : used->getTlsPort();
    if (got <= 0 || (port != 0 && got != port)) {
        auto back = m_core->getTransports();
        if (type == kTransportUdp)
            back->setUdpPort(0);
        if (type == kTransportTcp)
            back->setTcpPort(0);
        if (type == kTransportTls)
            back->setTlsPort(0);
        m_core->setTransports(back);
        return -1;
    }
    (type == kTransportUdp ? m_udpPort : type == kTransportTcp ? m_tcpPort : m_tlsPort) = got;
    if (type == kTransportUdp)
        m_gate.SetSocket(SourceGate::FindUdpSocket(static_cast<uint16_t>(got)));
    return m_nextTransport++;
}

void LinphoneBackend::start()
{
    if (!m_core)
        throw StackError(kStatusNotStarted, "Endpoint::libStart", "the stack is not initialised");
}

void LinphoneBackend::iterate()
{
    if (!m_core)
        return;
    // The stack reads one datagram per iterate: the gate looks at each before the stack reads it
    // (for a MESSAGE's whole body), and the stack goes on while datagrams wait.
    for (int round = 0; round < 64; ++round) {
        const bool waiting = m_gate.Peek();
        m_core->iterate();
        if (!m_core)
            break;
        learnRealms();  // before the next request of the account goes
        if (!waiting)
            break;
    }
    installLookups();
    endOverdueRinging();
    forgetHandledMessages();
    forgetEndedCalls();
    if (!m_retiring.empty())
        retireBuddies(false);
}

void LinphoneBackend::shutdown()
{
    if (!m_core)
        return;
    m_lookups.Stop();  // a lookup under way ends within its next 100 ms; nothing it found is wanted
    // End the calls and let the BYEs and the last MESSAGEs leave while the stack keeps running.
    hangupAllCalls();
    for (int i = 0; i < 50 && !m_calls.empty(); ++i) {
        m_core->iterate();
        ::usleep(20000);
    }
    for (auto &[id, rec] : m_calls)
        if (!rec.disconnected)
            disconnect(id, rec);
    m_calls.clear();
    for (auto &[id, b] : m_buddies) {
        b.room = nullptr;
        if (b.inList)
            unsubscribeAndDrop(b.buddy);
    }
    m_buddies.clear();
    retireBuddies(true);
    for (int i = 0; i < 10; ++i) {
        m_core->iterate();
        ::usleep(20000);
    }
    m_received.clear();  // no message may outlive the stack
    m_sent.clear();
    m_endedLogs.clear();
    m_core->stop();
    m_core->removeListener(m_listener);
    m_senderScreen.Detach();
    m_gate.SetSocket(-1);
    m_accounts.clear();
    m_core = nullptr;
    m_events = nullptr;
}

// ---- Accounts ----

LinphoneBackend::AccountRec &LinphoneBackend::account(AccountId id)
{
    auto it = m_accounts.find(id);
    if (it == m_accounts.end())
        throw StackError(kStatusNotFound, "Account", "no such account");
    return it->second;
}

std::shared_ptr<linphone::AccountParams> LinphoneBackend::buildParams(const AccountConfig &cfg)
{
    if (!m_core)
        throw StackError(kStatusNotStarted, "Account", "the stack is not initialised");
    auto params = m_core->createAccountParams();
    auto identity = m_core->createAddress(cfg.idUri);
    if (!identity || cfg.idUri.empty())
        throw StackError(kStatusInvalidArg, "Account", "invalid identity address \"" + cfg.idUri + "\"");
    params->setIdentityAddress(identity);
    bool registrar = !cfg.regConfig.registrarUri.empty();
    if (registrar) {
        // liblinphone sends REGISTER to the server address and applies routes only to other requests:
        // with an outbound proxy the REGISTER must be addressed to the proxy to pass through it.
        std::string server =
            cfg.sipConfig.proxies.empty() ? cfg.regConfig.registrarUri : stripAngles(cfg.sipConfig.proxies.front());
        // With a single TCP or TLS transport the registrar must be reached over it.
        if (server.find("transport=") == std::string::npos && m_udpPort <= 0) {
            if (m_tcpPort > 0)
                server += ";transport=tcp";
            else if (m_tlsPort > 0)
                server += ";transport=tls";
        }
        auto addr = m_core->createAddress(server);
        if (!addr)
            throw StackError(kStatusInvalidArg, "Account", "invalid registrar address \"" + server + "\"");
        params->setServerAddress(addr);
    } else {
        params->setServerAddress(identity);  // the stack needs a server; nothing is registered
    }
    std::list<std::shared_ptr<linphone::Address>> routes;
    for (const std::string &p : cfg.sipConfig.proxies) {
        auto addr = m_core->createAddress(stripAngles(p));
        if (!addr)
            throw StackError(kStatusInvalidArg, "Account", "invalid proxy address \"" + p + "\"");
        routes.push_back(addr);
    }
    params->enableOutboundProxy(false);  // before the routes: disabling clears them
    if (!routes.empty())
        params->setRoutesAddresses(routes);
    params->setExpires(static_cast<int>(cfg.regConfig.timeoutSec));
    params->enableRegister(registrar && cfg.regConfig.registerOnAdd);
    params->enablePublish(cfg.presConfig.publishEnabled);
    params->setPublishExpires(static_cast<int>(cfg.regConfig.timeoutSec));
    if (cfg.natConfig.iceEnabled || cfg.natConfig.turnEnabled) {
        auto nat = m_core->createNatPolicy();
        if (!m_cfg.uaConfig.stunServer.empty() && !m_cfg.uaConfig.stunServer.front().empty()) {
            nat->setStunServer(m_cfg.uaConfig.stunServer.front());
            nat->enableStun(true);
        }
        if (cfg.natConfig.turnEnabled) {
            if (!cfg.natConfig.turnServer.empty())
                nat->setStunServer(cfg.natConfig.turnServer);
            if (!cfg.natConfig.turnUserName.empty())
                nat->setStunServerUsername(cfg.natConfig.turnUserName);
            nat->enableTurn(true);
        }
        nat->enableIce(cfg.natConfig.iceEnabled);
        params->setNatPolicy(nat);
    }
    return params;
}

// The targets of an account's registrar and outbound proxies, each once: a proxy that is the
// registrar's host under another name of the same transport is looked up once.
static std::vector<SipTarget> TargetsOf(const AccountConfig &cfg)
{
    std::vector<std::string> uris = cfg.sipConfig.proxies;
    if (!cfg.regConfig.registrarUri.empty())
        uris.push_back(cfg.regConfig.registrarUri);
    std::vector<SipTarget> targets;
    for (const std::string &uri : uris) {
        const std::optional<SipTarget> t = ParseSipTarget(uri);
        if (t && std::none_of(targets.begin(), targets.end(), [&](const SipTarget &o) { return o.Key() == t->Key(); }))
            targets.push_back(*t);
    }
    return targets;
}

// An account trusts the transport addresses the stack reaches its registrar and its outbound proxies
// at, found as the stack finds them. An address is in force at once; a name is looked up on the
// lookup thread, and its addresses come into force when the lookup ends (installLookups). A name the
// account keeps keeps its addresses in force meanwhile, and a lookup that fails or finds less takes
// none of them away (MergeLookup); a name the account no longer has loses them at once.
void LinphoneBackend::screenAccount(AccountId id, const AccountConfig &cfg, bool lookUpAgain)
{
    AccountPeers &peers = m_accountPeers[id];
    std::vector<SipTarget> targets = TargetsOf(cfg);
    std::set<std::string> keys, before;
    for (const SipTarget &t : targets)
        keys.insert(t.Key());
    for (const SipTarget &t : peers.targets)
        before.insert(t.Key());
    // A lookup under way when the registrar's answer was missed began before that: it may have given
    // up on a name already (DNS late), and would leave the name without addresses until the next
    // miss. A new one replaces it.
    if (keys == before && !lookUpAgain)
        return;  // nothing new to look up
    std::map<std::string, SipLookup> inForce;
    std::vector<SipTarget> names;
    for (const SipTarget &t : targets) {
        if (auto it = peers.inForce.find(t.Key()); it != peers.inForce.end())
            inForce[t.Key()] = std::move(it->second);
        if (t.numeric)
            inForce[t.Key()] = LookupSipTarget(t);  // nothing to ask
        else
            names.push_back(t);
    }
    peers.targets = std::move(targets);
    peers.inForce = std::move(inForce);
    if (names.empty())
        m_lookups.Cancel(id);
    peers.lookup = names.empty() ? 0 : m_lookups.Request(id, std::move(names), m_cfg.uaConfig.nameserver);
    updateTrusted();
}

void LinphoneBackend::installLookups()
{
    bool changed = false;
    for (LookupThread::Done &done : m_lookups.Take()) {
        auto it = m_accountPeers.find(done.owner);
        if (it == m_accountPeers.end() || it->second.lookup != done.serial)
            continue;  // the account changed or went since
        it->second.lookup = 0;
        for (auto &[key, found] : done.found)
            MergeLookup(it->second.inForce[key], found);
        changed = true;
    }
    if (changed)
        updateTrusted();
}

void LinphoneBackend::updateTrusted()
{
    std::vector<TransportAddress> all;
    for (const auto &[id, peers] : m_accountPeers)
        for (const auto &[key, lookup] : peers.inForce)
            for (const TransportAddress &a : lookup.All())
                if (std::find(all.begin(), all.end(), a) == all.end())
                    all.push_back(a);
    m_gate.SetTrusted(std::move(all));
}

namespace {

// The realm a credential is for; empty for one that answers any realm ("*", as the stack's empty one).
std::string NamedRealm(const AuthCredInfo &c) { return c.realm == "*" ? std::string() : c.realm; }

// The realm an account's credentials name, or empty when they answer any realm.
std::string CredentialRealm(const std::vector<AuthCredInfo> &creds)
{
    for (const AuthCredInfo &c : creds)
        if (!NamedRealm(c).empty())
            return NamedRealm(c);
    return std::string();
}

bool AnswersAnyRealm(const std::vector<AuthCredInfo> &creds, const char *username)
{
    return std::any_of(creds.begin(), creds.end(),
                       [&](const AuthCredInfo &c) { return NamedRealm(c).empty() && c.username == username; });
}

std::string AddressText(const std::shared_ptr<const linphone::Address> &address)
{
    return address ? address->asString() : std::string();
}

}  // namespace

void LinphoneBackend::applyCredentials()
{
    m_core->clearAllAuthInfo();
    auto factory = linphone::Factory::get();
    for (auto &[id, creds] : m_creds)
        for (const AuthCredInfo &c : creds)
            m_core->addAuthInfo(factory->createAuthInfo(c.username, "", c.data, "", NamedRealm(c), ""));
}

// The stack keeps the credentials it answered a challenge with for later requests only in the realm
// the account names (RFC 3261, 22.3: that of its registrar or outbound proxy). Without one, every
// request outside a dialog (each report, each state, each buddy's SUBSCRIBE) has a Call-ID of its
// own, is challenged anew, and leaves the context of its challenge in the stack until the program
// ends, where every later request searches it. A credential for any realm names none; the stack
// writes the realm of each challenge it answers with it into the credential. That realm becomes the
// account's here, and the credential is made one for any realm again, so that a registrar that moves
// to another realm is followed after its first challenge there.
void LinphoneBackend::learnRealms()
{
    for (const bctbx_list_t *it = linphone_core_get_auth_info_list(m_core->cPtr()); it; it = it->next) {
        auto *info = static_cast<LinphoneAuthInfo *>(it->data);
        const char *realm = linphone_auth_info_get_realm(info);
        const char *username = linphone_auth_info_get_username(info);
        if (!realm || !username)
            continue;
        const std::string learnt = realm;  // the credential's own copy goes next
        bool anyRealm = false;
        for (auto &[id, creds] : m_creds) {
            if (!AnswersAnyRealm(creds, username))
                continue;
            anyRealm = true;
            if (auto rec = m_accounts.find(id); rec != m_accounts.end())
                setRealm(rec->second, learnt);
        }
        if (anyRealm) {
            linphone_auth_info_set_realm(info, nullptr);
            linphone_auth_info_set_algorithm(info, nullptr);  // it answered any algorithm too
        }
    }
}

void LinphoneBackend::setRealm(AccountRec &rec, const std::string &realm)
{
    if (rec.account->getParams()->getRealm() == realm)
        return;
    auto params = rec.account->getParams()->clone();
    params->setRealm(realm);
    if (rec.account->setParams(params) != 0)
        linphone::LoggingService::get()->warning("the account did not take the realm " + realm);
}

AccountId LinphoneBackend::addAccount(const AccountConfig &cfg, bool makeDefault)
{
    auto params = buildParams(cfg);
    params->setRealm(CredentialRealm(cfg.sipConfig.authCreds));
    AccountId id = m_nextAccount;
    m_creds[id] = cfg.sipConfig.authCreds;
    applyCredentials();
    auto acc = m_core->createAccount(params);
    if (!acc || m_core->addAccount(acc) != 0) {
        m_creds.erase(id);
        applyCredentials();
        throw StackError(kStatusFailed, "Account::create", "the stack refused the account");
    }
    ++m_nextAccount;
    m_accounts[id].account = acc;
    screenAccount(id, cfg, true);
    if (makeDefault || !m_core->getDefaultAccount())
        m_core->setDefaultAccount(acc);
    return id;
}

void LinphoneBackend::modifyAccount(AccountId id, const AccountConfig &cfg)
{
    AccountRec &rec = account(id);
    auto params = buildParams(cfg);
    // A realm learnt from the registrar stays while the account keeps its registrar and identity (a
    // registrar that moves to another realm names it in its next challenge). Another registrar, or
    // another user, is sent no credentials before it has challenged.
    const auto before = rec.account->getParams();
    const std::string named = CredentialRealm(cfg.sipConfig.authCreds);
    const bool sameAccount = AddressText(before->getServerAddress()) == AddressText(params->getServerAddress()) &&
                             AddressText(before->getIdentityAddress()) == AddressText(params->getIdentityAddress());
    params->setRealm(named.empty() && sameAccount ? before->getRealm() : named);
    m_creds[id] = cfg.sipConfig.authCreds;
    applyCredentials();
    if (rec.account->setParams(params) != 0)
        throw StackError(kStatusFailed, "Account::modify", "the stack refused the change");
    // The names of an account that did not change are not looked up again at every registration:
    // only when the registrar's answer was missed (408: no answer), as the registrar may then have
    // moved to addresses the gate drops.
    screenAccount(id, cfg, rec.lastCode == 408);
    if (params->registerEnabled())
        rec.account->refreshRegister();
}

void LinphoneBackend::removeAccount(AccountId id)
{
    auto it = m_accounts.find(id);
    if (it == m_accounts.end() || !m_core)
        return;
    m_core->removeAccount(it->second.account);
    m_accounts.erase(it);
    m_creds.erase(id);
    applyCredentials();
    m_lookups.Cancel(id);
    m_accountPeers.erase(id);
    updateTrusted();
}

void LinphoneBackend::holdRegistration(AccountId id, bool removeBinding)
{
    AccountRec &rec = account(id);
    if (!removeBinding) {
        rec.account->pauseRegister();  // the next modifyAccount refreshes the registration again
        return;
    }
    // The account's own addresses and credentials stay, so the registrar's answer (and challenge)
    // to the un-REGISTER still comes through.
    auto params = rec.account->getParams()->clone();
    params->enableRegister(false);
    params->enablePublish(false);
    if (rec.account->setParams(params) != 0)
        throw StackError(kStatusFailed, "Account::holdRegistration", "the stack refused the change");
}

AccountInfo LinphoneBackend::accountInfo(AccountId id)
{
    AccountRec &rec = account(id);
    AccountInfo info;
    info.id = id;
    info.isDefault = m_core->getDefaultAccount() == rec.account;
    auto params = rec.account->getParams();
    if (auto addr = params->getIdentityAddress())
        info.uri = addr->asString();
    info.regIsConfigured = params->registerEnabled();
    info.regIsActive = rec.account->getState() == linphone::RegistrationState::Ok;
    info.regExpiresSec = params->getExpires();
    info.regStatus = rec.lastCode;
    info.regStatusText = rec.lastText;
    info.onlineStatus = rec.online.status == kBuddyStatusOnline;
    info.onlineStatusText = rec.online.statusText;
    return info;
}

void LinphoneBackend::setOnlineStatus(AccountId id, const PresenceStatus &st)
{
    AccountRec &rec = account(id);
    rec.online = st;
    m_core->setConsolidatedPresence(st.status == kBuddyStatusOnline ? linphone::ConsolidatedPresence::Online
                                                                    : linphone::ConsolidatedPresence::Offline);
}

void LinphoneBackend::onRegistration(const std::shared_ptr<linphone::Account> &account,
                                     linphone::RegistrationState state, const std::string &message)
{
    using RS = linphone::RegistrationState;
    if (state != RS::Ok && state != RS::Failed && state != RS::Cleared)
        return;
    for (auto &[id, rec] : m_accounts) {
        if (rec.account != account)
            continue;
        OnRegStateParam prm;
        auto ei = account->getErrorInfo();
        int code = ei ? ei->getProtocolCode() : 0;
        std::string phrase = ei ? ei->getPhrase() : std::string();
        if (state == RS::Ok || state == RS::Cleared) {
            if (code < 200 || code >= 300)
                code = 200;
            if (phrase.empty())
                phrase = "OK";
        } else if (code == 0 || (ei && ei->getReason() == linphone::Reason::NoResponse) ||
                   (ei && ei->getReason() == linphone::Reason::IOError && NoAnswerPhrase(phrase))) {
            // No answer from the registrar: reported as a timeout. (The stack gives a registrar's own
            // 503 the same reason as a lost one, but with the registrar's phrase.)
            code = 408;
            phrase = "Request Timeout";
        }
        if (phrase.empty())
            phrase = message;
        // While the socket drops everything, nothing of the registrar's gets in: that is why it failed.
        if (state == RS::Failed && m_gate.ScreeningFailed())
            phrase = kUnscreenedReason;
        rec.lastCode = code;
        rec.lastText = phrase;
        prm.code = code;
        prm.reason = phrase;
        prm.expiration = state == RS::Ok ? account->getParams()->getExpires() : 0;
        prm.retryAfterSec = state == RS::Failed ? RetryAfterSeconds(account->getCustomHeader("Retry-After")) : 0;
        if (m_events)
            m_events->regState(id, prm);
        return;
    }
}

// ---- Codecs and sound devices ----

std::vector<CodecInfo> LinphoneBackend::codecs()
{
    if (!m_core)
        throw StackError(kStatusNotStarted, "codecEnum", "the stack is not initialised");
    std::vector<CodecInfo> out;
    for (auto &pt : m_core->getAudioPayloadTypes()) {
        CodecInfo c;
        c.codecId = codecIdOf(pt);
        auto it = m_priorities.find(upper(c.codecId));
        c.priority = it == m_priorities.end() ? (pt->enabled() ? 1 : 0) : it->second;
        c.desc = pt->getDescription();
        out.push_back(c);
    }
    // Highest priority first; equal priorities keep the stack's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const CodecInfo &a, const CodecInfo &b) { return a.priority > b.priority; });
    return out;
}

void LinphoneBackend::orderCodecs()
{
    auto list = m_core->getAudioPayloadTypes();
    std::vector<std::shared_ptr<linphone::PayloadType>> v(list.begin(), list.end());
    auto prio = [&](const std::shared_ptr<linphone::PayloadType> &pt) {
        auto it = m_priorities.find(upper(codecIdOf(pt)));
        return it == m_priorities.end() ? 0 : static_cast<int>(it->second);
    };
    std::stable_sort(v.begin(), v.end(), [&](const auto &a, const auto &b) { return prio(a) > prio(b); });
    for (auto &pt : v)
        pt->enable(prio(pt) > 0);
    m_core->setAudioPayloadTypes(std::list<std::shared_ptr<linphone::PayloadType>>(v.begin(), v.end()));
}

int LinphoneBackend::setCodecPriority(const std::string &codecId, uint8_t priority)
{
    if (!m_core)
        return kStatusNotStarted;
    std::string key = upper(codecId);
    bool known = false;
    for (auto &pt : m_core->getAudioPayloadTypes())
        if (upper(codecIdOf(pt)) == key)
            known = true;
    if (!known)
        return kStatusNotFound;
    m_priorities[key] = priority;
    orderCodecs();
    return kStatusSuccess;
}

std::vector<AudioDevInfo> LinphoneBackend::audioDevices()
{
    if (!m_core)
        throw StackError(kStatusNotStarted, "enumDev", "the stack is not initialised");
    std::vector<AudioDevInfo> out;
    for (auto &d : m_core->getExtendedAudioDevices()) {
        AudioDevInfo info;
        info.name = d->getId();
        info.driver = d->getDriverName();
        info.inputCount = d->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord) ? 1 : 0;
        info.outputCount = d->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay) ? 1 : 0;
        out.push_back(info);
    }
    return out;
}

int LinphoneBackend::getSoundDevices(int &captureDev, int &playbackDev)
{
    if (!m_core)
        return kStatusNotStarted;
    captureDev = m_captureDev;
    playbackDev = m_playbackDev;
    return kStatusSuccess;
}

int LinphoneBackend::setSoundDevices(int captureDev, int playbackDev)
{
    if (!m_core)
        return kStatusNotStarted;
    auto list = m_core->getExtendedAudioDevices();
    std::vector<std::shared_ptr<linphone::AudioDevice>> devs(list.begin(), list.end());
    auto pick = [&](int id, linphone::AudioDevice::Capabilities cap) -> std::shared_ptr<linphone::AudioDevice> {
        if (id >= 0 && id < static_cast<int>(devs.size()) && devs[id]->hasCapability(cap))
            return devs[id];
        return nullptr;
    };
    auto in = captureDev == kDefaultCaptureDev
                  ? nullptr
                  : pick(captureDev, linphone::AudioDevice::Capabilities::CapabilityRecord);
    auto out = playbackDev == kDefaultPlaybackDev
                   ? nullptr
                   : pick(playbackDev, linphone::AudioDevice::Capabilities::CapabilityPlay);
    if ((captureDev != kDefaultCaptureDev && !in) || (playbackDev != kDefaultPlaybackDev && !out))
        return kStatusNotFound;
    // The stack's defaults are the first capable devices of its list.
    for (auto &d : devs) {
        if (!in && d->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord))
            in = d;
        if (!out && d->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay))
            out = d;
    }
    if (in) {
        m_core->setDefaultInputAudioDevice(in);
        if (m_core->getCurrentCall())
            m_core->setInputAudioDevice(in);
    }
    if (out) {
        m_core->setDefaultOutputAudioDevice(out);
        if (m_core->getCurrentCall())
            m_core->setOutputAudioDevice(out);
    }
    m_captureDev = captureDev;
    m_playbackDev = playbackDev;
    return kStatusSuccess;
}

}  // namespace sipstack
