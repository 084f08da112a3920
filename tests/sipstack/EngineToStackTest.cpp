// What the engine's registration, codec, sound-device and message operations ask of the stack, over
// the fake stack that records every request: the account configuration built from the settings, codec
// priorities, device choice, the temporary buddy's sequence, and the SIP addresses it forms.
#include "FakeStack.h"
#include "core/AgentSettings.h"
#include "core/SipEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

using namespace sipstack;

namespace {

class EngineToStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        AgentSettings::Instance()->SetValues(AgentSettingsValues());
        AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) {
            v.sipdomain = QStringLiteral("PBX.Example.com");
            v.sipauthoruser = QStringLiteral("Agent7");
            v.sippsd = QStringLiteral("secret");
            v.sipport = 0;  // any free port
        });
        // The engine's clock is the test's: re-registrations are paced by the time the test sets.
        m_engine = std::make_unique<SipEngine>([this] { return m_now; });
    }
    void TearDown() override { m_engine.reset(); }
    // What the engine asked of the account and of buddies, in order: the stack's own start and end
    // (initialisation, transports, start, script steps, shut-down) are left out.
    std::vector<std::string> Log()
    {
        static const std::string lifeCycle[] = {"init", "transport ", "start", "steps done", "shutdown"};
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        std::vector<std::string> log;
        for (const std::string &line : m_fake.shared.log)
            if (std::none_of(std::begin(lifeCycle), std::end(lifeCycle),
                             [&](const std::string &prefix) { return line.rfind(prefix, 0) == 0; }))
                log.push_back(line);
        return log;
    }
    std::vector<AccountConfig> Accounts()
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        return m_fake.shared.accounts;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        m_fake.shared.log.clear();
    }
    int Modifies() { return Count("modify"); }
    int Count(const std::string &line)
    {
        const std::vector<std::string> log = Log();
        return int(std::count(log.begin(), log.end(), line));
    }
    // The registrar's answer (with its Retry-After), raised on the stack thread.
    void Answer(int code, int retryAfter = 0)
    {
        m_engine->m_endpoint.run(
            [&] { dynamic_cast<FakeStack &>(m_engine->m_endpoint.backend()).Registration(code, retryAfter); });
    }
    bool WaitFor(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    FakeStackInstaller m_fake;
    // Written by the test between operations that the stack thread runs and the test waits for.
    std::chrono::steady_clock::time_point m_now{};
    std::unique_ptr<SipEngine> m_engine;
};

}  // namespace

TEST(BuildSipUri, TableOfCases)
{
    struct Case {
        const char *domain;
        const char *user;
        const char *expected;
    } cases[] = {
        {"Host.Example", "", "sip:host.example"},
        {"SIP:Host.Example", "", "sip:host.example"},
        {"x;Sip:Host", "", "x;sip:host"},
        {"Host.Example", "Alice", "sip:Alice@host.example"},
        {"Host.Example:5070", "tarvo0001", "sip:tarvo0001@host.example:5070"},
        {"sip:Host.Example", "Alice", "sip:Alice@host.example"},
        {"<sip:Host>;x", "Bob", "<sip:Bob@host>;x"},
        {"sip:Host", "bob@other", "sip:bob@other"},
        {"sip:Host", "sip:bob@other", "sip:bob@other"},
        {"Host", "sip:bob@other", "sip:bob@other"},
        {"Host", "bob@Other", "sip:bob@Other"},
        {"Host", "sip:bob", "sip:bob@host"},
        {"Host", "SIP:bob@other", "sip:SIP:bob@other"},  // a scheme in capitals is not seen as one
        {"Host", "SIP:bob", "sip:SIP:bob@host"},
        {"", "bob", "sip:bob@"},
        {"", "", "sip:"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildSipUri(QString::fromUtf8(c.domain), QString::fromUtf8(c.user)).toStdString(), c.expected)
            << c.domain << " + " << c.user;
}

TEST_F(EngineToStack, RegistrationConfigurationFromTheSettings)
{
    m_engine->Register();
    ASSERT_TRUE(m_engine->m_bStarted);
    auto accounts = Accounts();
    ASSERT_EQ(accounts.size(), 1u);
    const AccountConfig &a = accounts[0];
    EXPECT_EQ(a.idUri, "sip:Agent7@pbx.example.com");
    EXPECT_EQ(a.regConfig.registrarUri, "sip:pbx.example.com");
    EXPECT_EQ(a.regConfig.timeoutSec, 120u);
    EXPECT_EQ(a.regConfig.retryIntervalSec, 20u);
    EXPECT_TRUE(a.presConfig.publishEnabled);
    EXPECT_TRUE(a.sipConfig.proxies.empty());
    EXPECT_FALSE(a.natConfig.iceEnabled);
    EXPECT_FALSE(a.natConfig.turnEnabled);
    ASSERT_EQ(a.sipConfig.authCreds.size(), 1u);
    EXPECT_EQ(a.sipConfig.authCreds[0].scheme, "digest");
    EXPECT_EQ(a.sipConfig.authCreds[0].realm, "*");
    EXPECT_EQ(a.sipConfig.authCreds[0].username, "Agent7");
    EXPECT_EQ(a.sipConfig.authCreds[0].dataType, 0);
    EXPECT_EQ(a.sipConfig.authCreds[0].data, "secret");
    // The default codec setting went to the stack before the account.
    EXPECT_EQ(m_fake.shared.priorities["PCMU/8000/1"], 255);
    EXPECT_EQ(m_fake.shared.priorities["PCMA/8000/1"], 254);
    EXPECT_EQ(m_fake.shared.priorities["opus/48000/2"], 0);
    EXPECT_EQ(m_fake.shared.priorities["GSM/8000/1"], 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"create", "online 1 online"}));

    // A second registration modifies the account and publishes "online" again.
    ClearLog();
    m_engine->Register();
    EXPECT_EQ(Log(), (std::vector<std::string>{"modify", "online 1 online"}));
}

TEST_F(EngineToStack, ProxyEntriesOnlyWhenAskedFor)
{
    AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) {
        v.sipproxy = QStringLiteral("Edge.Example:5080");
        v.sippxtype = 0;
    });
    m_engine->Register();
    m_engine->RegisterViaProxy();
    AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sippxtype = 1; });
    m_engine->Register();
    AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sipproxy.clear(); });
    m_engine->Register();
    auto a = Accounts();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_TRUE(a[0].sipConfig.proxies.empty());
    EXPECT_EQ(a[1].sipConfig.proxies, (std::vector<std::string>{"<sip:Edge.Example:5080;transport=udp>"}));
    EXPECT_EQ(a[2].sipConfig.proxies, (std::vector<std::string>{"<sip:Edge.Example:5080;transport=udp>"}));
    // Without a proxy host the domain, as typed, is the proxy.
    EXPECT_EQ(a[3].sipConfig.proxies, (std::vector<std::string>{"<sip:PBX.Example.com;transport=udp>"}));
}

TEST_F(EngineToStack, IceSettingTurnsOnIceNotTurn)
{
    AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) {
        v.ice = true;
        v.stunserver = QStringLiteral("stun.example:3478");
    });
    m_engine->Register();
    auto a = Accounts();
    // A first registration with ICE creates the account and modifies it at once with the same settings.
    EXPECT_EQ(Log(), (std::vector<std::string>{"create", "modify", "online 1 online"}));
    ASSERT_EQ(a.size(), 2u);
    for (const auto &cfg : a) {
        EXPECT_TRUE(cfg.natConfig.iceEnabled);
        EXPECT_FALSE(cfg.natConfig.turnEnabled);
        EXPECT_TRUE(cfg.natConfig.turnServer.empty());
    }
    EXPECT_EQ(m_engine->m_epConfig.uaConfig.stunServer, (std::vector<std::string>{"stun.example:3478"}));
}

TEST_F(EngineToStack, TextsTooLongForTheStackGoOverEmpty)
{
    AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sippsd = QString(260, QLatin1Char('p')); });
    m_engine->Register();
    auto a = Accounts();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].sipConfig.authCreds.at(0).data, "");
    EXPECT_EQ(a[0].sipConfig.authCreds.at(0).username, "Agent7");
}

TEST_F(EngineToStack, EmptyDomainAppliesCodecsButRegistersNothing)
{
    AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sipdomain.clear(); });
    m_engine->Register();
    EXPECT_TRUE(m_engine->m_bStarted);
    EXPECT_TRUE(Accounts().empty());
    EXPECT_EQ(m_fake.shared.priorities["PCMU/8000/1"], 255);
}

TEST_F(EngineToStack, ReRegistrationsFromTheStackThreadAreBounded)
{
    m_engine->Register();
    ClearLog();
    // As the desktop's registration callback does after each 407, on the stack thread.
    for (int i = 0; i < 10; ++i)
        m_engine->m_endpoint.run([&] { m_engine->RegisterViaProxy(); });
    int modifies = 0;
    for (const auto &l : Log())
        modifies += l == "modify";
    EXPECT_EQ(modifies, 1) << "only the first of a quick run of failures re-registers at once";

    // A registration the agent starts always goes out, and starts a new run.
    ClearLog();
    m_engine->Register();
    m_engine->m_endpoint.run([&] { m_engine->Register(); });
    m_engine->m_endpoint.run([&] { m_engine->Register(); });
    EXPECT_EQ(Log(), (std::vector<std::string>{"modify", "online 1 online", "modify", "online 1 online"}));
}

// Every failed registration is registered again, whatever the registrar answered, also past the
// fifth of a run; a failure while one waits adds none; the Retry-After holds the next one back; a
// success drops the waiting one and starts a new run. Waits from 50 ms up, on the real clock.
TEST_F(EngineToStack, EveryFailureIsRegisteredAgainAtTheBackOffsPace)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    m_engine.reset();
    m_engine = std::make_unique<SipEngine>(ReRegisterGate::Clock(), 50ms);
    m_engine->Register();
    ClearLog();
    auto answer = [&](int code, int retryAfter = 0) {
        m_engine->m_endpoint.run(
            [&] { dynamic_cast<FakeStack &>(m_engine->m_endpoint.backend()).Registration(code, retryAfter); });
    };
    auto waitForModifies = [&](int n) {
        const auto deadline = Clock::now() + 30s;
        while (Modifies() < n && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return Modifies() >= n;
    };

    answer(500);
    EXPECT_EQ(Modifies(), 1) << "the first goes out at once";
    answer(500);  // the re-registration's answer: the next one waits
    answer(500);  // another failure meanwhile adds none
    for (int n = 2; n <= 8; ++n) {
        ASSERT_TRUE(waitForModifies(n)) << "re-registration " << n << " never came";
        answer(500);
    }
    EXPECT_EQ(Modifies(), 8);

    // The registrar asks for 1 s: the next one waits for it although the back-off would not.
    answer(200);
    ClearLog();
    answer(503);
    EXPECT_EQ(Modifies(), 1) << "a success started a new run: at once";
    const auto refused = Clock::now();
    answer(503, 1);
    ASSERT_TRUE(waitForModifies(2));
    EXPECT_GE(Clock::now() - refused, 1s) << "went before the Retry-After";

    // A success while one waits drops it: the failure after it goes at once.
    answer(500);
    answer(200);
    ClearLog();
    answer(407);
    ASSERT_EQ(Modifies(), 1) << "a re-registration still waited";
    EXPECT_FALSE(Accounts().back().sipConfig.proxies.empty()) << "a 407 is registered again through the proxy";
}

namespace {
struct FailureCase {
    int code;
    bool refusal;  // waiting cannot heal it
};
}  // namespace

// Each failure is registered again, a refusal that waiting cannot heal only five times in a run: the
// sixth stops re-registering and the stack's own asking again (held, as it is while each of the
// refusals' re-registrations waits), and the engine says the account is refused, until the agent
// registers. A success starts a new run of refusals. Waits from 1 ms up, on the real clock.
TEST_F(EngineToStack, RefusalsAreRegisteredAgainFiveTimesThenHeldUntilTheAgentRegisters)
{
    const FailureCase cases[] = {{500, false}, {503, false}, {408, false}, {0, false},
                                 {401, true},  {403, true},  {404, true},  {407, true}};
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.code);
        m_engine.reset();
        m_engine = std::make_unique<SipEngine>(ReRegisterGate::Clock(), std::chrono::milliseconds(1));
        m_engine->Register();
        ClearLog();
        for (int failure = 1; failure <= 8; ++failure) {
            Answer(c.code);
            ASSERT_TRUE(WaitFor([&] { return Modifies() >= failure || m_engine->RegistrationRefused(); }))
                << "re-registration " << failure << " never came";
        }
        EXPECT_EQ(m_engine->RegistrationRefused(), c.refusal);
        EXPECT_EQ(Modifies(), c.refusal ? 5 : 8);
        // Refusals: held at the stop (and while a re-registration waited, as far as one did).
        if (c.refusal) {
            EXPECT_EQ(Log().back(), "pause registration") << "nothing after the stop";
        } else {
            EXPECT_EQ(Count("pause registration"), 0);
        }

        // The agent registers: afresh, and a success in between starts a new run of refusals.
        ClearLog();
        m_engine->Register();
        EXPECT_FALSE(m_engine->RegistrationRefused());
        for (int failure = 1; failure <= 9; ++failure) {
            if (failure == 5)
                Answer(200);
            Answer(c.code);
            ASSERT_TRUE(WaitFor([&] { return Modifies() >= 1 + failure || m_engine->RegistrationRefused(); }))
                << "re-registration " << failure << " after the agent's never came";
        }
        EXPECT_FALSE(m_engine->RegistrationRefused());
        EXPECT_EQ(Modifies(), 10);
    }
}

// A later failure's longer Retry-After moves the re-registration that waits later, a shorter one
// never earlier; it stays one re-registration.
TEST_F(EngineToStack, ALongerRetryAfterMovesTheWaitingReRegistrationLater)
{
    using Clock = std::chrono::steady_clock;
    m_engine.reset();
    m_engine = std::make_unique<SipEngine>(ReRegisterGate::Clock(), std::chrono::milliseconds(100));
    m_engine->Register();
    ClearLog();
    Answer(500);
    ASSERT_EQ(Modifies(), 1) << "the first goes at once";
    Answer(500);  // the next waits 100 ms
    const auto asked = Clock::now();
    Answer(503, 2);
    Answer(503, 1);
    ASSERT_TRUE(WaitFor([&] { return Modifies() >= 2; }));
    EXPECT_GE(Clock::now() - asked, std::chrono::seconds(2)) << "went before the longest Retry-After";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a second one would have gone by now
    EXPECT_EQ(Modifies(), 2);
}

namespace {
struct WithdrawnCase {
    const char *name;
    bool emptyDomain;  // else the user is emptied and the desktop asks the engine to unregister
};
void PrintTo(const WithdrawnCase &c, std::ostream *out) { *out << c.name; }
class WithdrawnAccount : public EngineToStack, public ::testing::WithParamInterface<WithdrawnCase> {};
}  // namespace

// An account applied without its domain (registered as any other) or its user (which the desktop
// does not register but withdraws): the registration in force is removed, the re-registration that
// waited is dropped, and nothing registers again, however the stack or the desktop's callback fail,
// until a complete account is registered.
TEST_P(WithdrawnAccount, RemovesTheRegistrationAndRegistersNothingUntilApplied)
{
    m_engine.reset();
    m_engine = std::make_unique<SipEngine>(ReRegisterGate::Clock(), std::chrono::milliseconds(50));
    m_engine->Register();
    Answer(200);
    Answer(503);  // re-registered at once
    Answer(503);  // the next waits 50 ms
    ClearLog();
    if (GetParam().emptyDomain) {
        AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sipdomain.clear(); });
        m_engine->Register();
    } else {
        AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sipauthoruser.clear(); });
        m_engine->Unregister();
    }
    EXPECT_EQ(Count("unregister"), 1);
    Answer(408);  // a late failure, re-registered by the desktop's callback as well
    m_engine->m_endpoint.run([&] { m_engine->Register(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // six times the wait that was dropped
    EXPECT_EQ(Modifies(), 0);
    EXPECT_FALSE(m_engine->RegistrationRefused());

    AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) {
        v.sipdomain = QStringLiteral("PBX.Example.com");
        v.sipauthoruser = QStringLiteral("Agent7");
    });
    m_engine->Register();
    EXPECT_EQ(Modifies(), 1);
    Answer(503);
    EXPECT_EQ(Modifies(), 2) << "registering again: a new run, the first at once";
}

INSTANTIATE_TEST_SUITE_P(Applied, WithdrawnAccount,
                         ::testing::Values(WithdrawnCase{"empty_domain", true}, WithdrawnCase{"empty_user", false}),
                         [](const ::testing::TestParamInfo<WithdrawnCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(EngineToStack, ReRegistrationInsideTheRegistrationCallbackKeepsTheRunningCallbackIntact)
{
    // The desktop's callback re-registers from inside itself. Its captured data (large enough to live
    // on the heap) must still be there when the re-registration returns.
    const std::string label(200, 'r');
    std::string seen;
    int codes = 0;
    m_engine->m_pfnRegState = [this, label, &seen, &codes](bool, const std::string &, int code) {
        ++codes;
        if (code == 407)
            m_engine->RegisterViaProxy();
        seen = label;
    };
    m_engine->Register();
    ClearLog();
    m_engine->m_endpoint.run([&] { dynamic_cast<FakeStack &>(m_engine->m_endpoint.backend()).Registration(407); });
    EXPECT_EQ(codes, 1);
    EXPECT_EQ(seen, label);
    int modifies = 0;
    for (const auto &l : Log())
        modifies += l == "modify";
    EXPECT_EQ(modifies, 1) << "the re-registration went out";
}

TEST_F(EngineToStack, CodecNamesBothWays)
{
    m_engine->Start();
    QString list = QStringLiteral("kept;");
    ASSERT_TRUE(m_engine->GetCodecList(list));
    EXPECT_EQ(list, QStringLiteral("kept;opus/48000/2;G711 uLaw/8000/1;G711 aLaw/8000/1;GSM/8000/1"));

    m_engine->SetCodecPriorities(QStringLiteral("g711 ALAW/8000/1;;Nothing/1/1;gsm/8000/1;"));
    EXPECT_EQ(m_fake.shared.priorities["PCMA/8000/1"], 255);
    EXPECT_EQ(m_fake.shared.priorities["Nothing/1/1"], 254);  // unknown, but it uses up its value
    EXPECT_EQ(m_fake.shared.priorities["gsm/8000/1"], 253);
    EXPECT_EQ(m_fake.shared.priorities["PCMU/8000/1"], 0);
    EXPECT_EQ(m_fake.shared.priorities["opus/48000/2"], 0);

    m_fake.shared.priorities.clear();
    m_engine->SetCodecPriorities(QString());
    EXPECT_TRUE(m_fake.shared.priorities.empty());  // an empty list leaves the stack alone
}

TEST_F(EngineToStack, SoundDevicesByName)
{
    m_fake.shared.devices = {{"Mic", 1, 0, ""}, {"Headset", 1, 2, ""}, {"Speaker", 0, 2, ""}, {"Mic", 2, 0, ""}};
    m_engine->Start();
    QString mics, speakers;
    ASSERT_TRUE(m_engine->GetSoundDevices(mics, speakers));
    EXPECT_EQ(mics, QStringLiteral("Mic;Headset;Mic;"));
    // A device that records and plays is offered as a speaker as well.
    EXPECT_EQ(speakers, QStringLiteral("Headset;Speaker;"));

    m_engine->SetSoundDevices(QStringLiteral("Mic"), QStringLiteral("Headset"));
    EXPECT_EQ(m_fake.shared.capture, 3);  // the later of two devices of the same name
    EXPECT_EQ(m_fake.shared.playback, 1);
    const int calls = m_fake.shared.setDevicesCalls;
    m_engine->SetSoundDevices(QStringLiteral("Mic"), QStringLiteral("Headset"));
    EXPECT_EQ(m_fake.shared.setDevicesCalls, calls) << "the devices in use are not set again";

    m_engine->SetSoundDevices(QStringLiteral("mic"), QStringLiteral("SPEAKER"));
    EXPECT_EQ(m_fake.shared.capture, kDefaultCaptureDev);
    EXPECT_EQ(m_fake.shared.playback, kDefaultPlaybackDev);
}

TEST_F(EngineToStack, MessageGoesThroughATemporaryBuddy)
{
    m_engine->Register();
    ClearLog();
    EXPECT_TRUE(m_engine->SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=1")));
    EXPECT_TRUE(m_engine->SendInstantMessage(QStringLiteral("Sip:Dialer@Other.Host"), QStringLiteral("x")));
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"buddy sip:tarvo0001@pbx.example.com", "subscribe",
                                        "message text/plain AGENTSTS=1", "buddy removed", "buddy sip:dialer@other.host",
                                        "subscribe", "message text/plain x", "buddy removed"}));
}

TEST_F(EngineToStack, MessageRefusedByResult)
{
    m_engine->Register();
    ClearLog();
    // Too long for the dialer (8192 bytes in code page 936), empty, or an address the stack refuses.
    EXPECT_FALSE(m_engine->SendInstantMessage(QStringLiteral("tarvo0001"), QString(8192, QLatin1Char('a'))));
    EXPECT_FALSE(m_engine->SendInstantMessage(QStringLiteral("tarvo0001"), QString()));
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(m_engine->SendInstantMessage(QString(300, QLatin1Char('u')), QStringLiteral("x")));
    EXPECT_TRUE(Log().empty());

    // A subscription the stack refuses: no message, and the buddy still goes.
    m_fake.shared.failSubscribe = true;
    EXPECT_FALSE(m_engine->SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=0")));
    EXPECT_EQ(Log(), (std::vector<std::string>{"buddy sip:tarvo0001@pbx.example.com", "buddy removed"}));
}
