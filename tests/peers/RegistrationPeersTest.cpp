// Registration of the agent's account at a real registrar: the status codes the desktop gets, the
// outbound proxy, recovery after the registrar was away or failing, refusals that end asking again,
// an account withdrawn, and an agent after another in one process.
#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "peers/AgentUnderTest.h"
#include "peers/SippPeer.h"
#include "peers/TestRegistrar.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace peers;
using namespace std::chrono_literals;

namespace {

// The agent's (by default "1001") REGISTER requests as the registrar logged them.
std::vector<std::string> RegisterLines(const TestRegistrar &reg, const std::string &user = "1001")
{
    std::vector<std::string> out;
    for (const auto &line : reg.RequestLog())
        if (line.rfind("TARVO-REQ REGISTER ", 0) == 0 && line.find(" from=sip:" + user + "@") != std::string::npos)
            out.push_back(line);
    return out;
}

bool AllOnPort(const std::vector<std::string> &lines, int port)
{
    for (const auto &l : lines)
        if (l.find("rcvport=" + std::to_string(port)) == std::string::npos)
            return false;
    return !lines.empty();
}

}  // namespace

TEST(RegistrationPeers, GoodCredentialsRegisterWith200)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    AgentUnderTest agent(reg);
    ASSERT_NO_THROW(agent.Engine().Register());
    ASSERT_TRUE(agent.Engine().m_bStarted);
    RegEvent ev = agent.WaitReg(true, 10s);
    EXPECT_TRUE(ev.active);
    EXPECT_EQ(ev.code, 200);
    for (const auto &e : agent.RegEvents())
        EXPECT_TRUE(e.active) << "unexpected failure " << e.code << " " << e.text;
    // The registrar holds the binding with the expiry the agent asked for.
    auto lines = RegisterLines(reg);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("sip:127.0.0.1:" + std::to_string(reg.Port())), std::string::npos) << lines.back();
}

TEST(RegistrationPeers, WrongPasswordIsRefusedWithTheServersCodeAndDoesNotStorm)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    AgentUnderTest agent(reg, "1001", "not-the-password");
    // As the desktop does: a 407 re-registers through the proxy, a 408 as before.
    agent.m_onReg = [&](const RegEvent &ev) {
        if (ev.active)
            return;
        if (ev.code == 407)
            agent.Engine().RegisterViaProxy();
        else if (ev.code == 408)
            agent.Engine().Register();
    };
    agent.Engine().Register();
    RegEvent ev = agent.WaitReg(false, 10s);
    EXPECT_FALSE(ev.active);
    EXPECT_TRUE(ev.code == 401 || ev.code == 407) << ev.code << " " << ev.text;
    std::this_thread::sleep_for(3s);
    for (const auto &e : agent.RegEvents())
        EXPECT_FALSE(e.active);
    // A handful of REGISTERs at most, not one per answer.
    EXPECT_LE(RegisterLines(reg).size(), 12u);
}

TEST(RegistrationPeers, WrongPasswordChallengedWith407ReRegistersOnceNotInAStorm)
{
    // The registrar asks user 1004 for proxy authentication: every failure is a 407, and the desktop
    // re-registers through the proxy after each one. The engine lets only the first go out at once.
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    AgentUnderTest agent(reg, "1004", "not-the-password");
    agent.m_onReg = [&](const RegEvent &ev) {
        if (!ev.active && ev.code == 407)
            agent.Engine().RegisterViaProxy();
    };
    agent.Engine().Register();
    RegEvent ev = agent.WaitReg(false, 10s);
    EXPECT_EQ(ev.code, 407) << ev.text;
    // The re-registration also fails with 407 (a second failure event).
    ASSERT_TRUE(agent.WaitUntil([&] { return agent.RegEvents().size() >= 2; }, 10s));
    std::this_thread::sleep_for(3s);
    for (const auto &e : agent.RegEvents())
        EXPECT_FALSE(e.active);
    // The first attempt and the one re-registration, each with its challenge: a handful, not a storm.
    const auto lines = RegisterLines(reg, "1004");
    EXPECT_GE(lines.size(), 3u);
    EXPECT_LE(lines.size(), 8u) << lines.size() << " REGISTERs";
    RecordProperty("registers_in_run", static_cast<int>(lines.size()));
}

// The requests of one method that the registrar logged.
static std::vector<std::string> LinesOf(const TestRegistrar &reg, const std::string &method)
{
    std::vector<std::string> out;
    for (const auto &line : reg.RequestLog())
        if (line.rfind("TARVO-REQ " + method + " ", 0) == 0)
            out.push_back(line);
    return out;
}

TEST(RegistrationPeers, OutboundProxyCarriesRegisterAndMessagesWhenSet)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    DialerReceiver dialer;
    ASSERT_TRUE(dialer.Start(reg)) << dialer.Output();
    AgentUnderTest agent(reg);
    AgentSettings::Instance()->UpdateValues([&](AgentSettingsValues &v) {
        v.sipproxy = QString::fromStdString("127.0.0.1:" + std::to_string(reg.ProxyPort()));
        v.sippxtype = 1;
    });
    agent.Engine().Register();
    ASSERT_EQ(agent.WaitReg(true, 10s).code, 200);
    ASSERT_TRUE(agent.Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=1")));
    ASSERT_TRUE(dialer.WaitForMessages(1, 10s)) << dialer.Output();
    EXPECT_TRUE(AllOnPort(RegisterLines(reg), reg.ProxyPort())) << reg.Log();
    EXPECT_TRUE(AllOnPort(LinesOf(reg, "MESSAGE"), reg.ProxyPort())) << reg.Log();
    EXPECT_TRUE(AllOnPort(LinesOf(reg, "SUBSCRIBE"), reg.ProxyPort())) << reg.Log();
    EXPECT_TRUE(AllOnPort(LinesOf(reg, "PUBLISH"), reg.ProxyPort())) << reg.Log();
}

TEST(RegistrationPeers, ProxyTypeZeroGoesStraightAndRegisterViaProxyTakesTheProxy)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    DialerReceiver dialer;
    ASSERT_TRUE(dialer.Start(reg)) << dialer.Output();
    AgentUnderTest agent(reg);
    AgentSettings::Instance()->UpdateValues([&](AgentSettingsValues &v) {
        v.sipproxy = QString::fromStdString("127.0.0.1:" + std::to_string(reg.ProxyPort()));
        v.sippxtype = 0;
    });
    agent.Engine().Register();
    ASSERT_EQ(agent.WaitReg(true, 10s).code, 200);
    ASSERT_TRUE(agent.Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=1")));
    ASSERT_TRUE(dialer.WaitForMessages(1, 10s)) << dialer.Output();
    EXPECT_TRUE(AllOnPort(LinesOf(reg, "MESSAGE"), reg.Port())) << reg.Log();
    EXPECT_TRUE(AllOnPort(RegisterLines(reg), reg.Port())) << reg.Log();

    // The same account registered again through the proxy: the next REGISTERs and messages take it.
    const size_t registersBefore = RegisterLines(reg).size();
    const size_t before = agent.RegEvents().size();
    agent.Engine().RegisterViaProxy();
    ASSERT_EQ(agent.WaitReg(true, 10s, before).code, 200);
    ASSERT_TRUE(agent.Engine().SendInstantMessage(QStringLiteral("tarvo0001"), QStringLiteral("AGENTSTS=2")));
    ASSERT_TRUE(dialer.WaitForMessages(2, 10s)) << dialer.Output();
    auto lines = LinesOf(reg, "MESSAGE");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(AllOnPort({lines[1]}, reg.ProxyPort())) << reg.Log();
    // (The old binding may be removed on the way it was made; the new one is made through the proxy.)
    auto registers = RegisterLines(reg);
    ASSERT_GT(registers.size(), registersBefore);
    EXPECT_TRUE(AllOnPort({registers.back()}, reg.ProxyPort())) << reg.Log();
}

namespace {

// Holds a stopped registrar's UDP and TCP port without answering, so that no test running in
// parallel takes the port (and answers in the registrar's place) while the registrar is down.
class SilentPort {
public:
    explicit SilentPort(int port)
    {
        for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
            const int fd = ::socket(AF_INET, type, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                m_fds.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
    }
    ~SilentPort() { Release(); }
    void Release()
    {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }

private:
    std::vector<int> m_fds;
};

}  // namespace

TEST(RegistrationPeers, RegistrarDownFailsThenRegistersWithinOneRetryAfterItReturns)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    reg.Stop();
    SilentPort down(reg.Port());
    AgentUnderTest agent(reg);
    agent.Engine().Register();
    // UDP gives up after its transaction timeout (32 s); no answer at all is reported as 408.
    RegEvent failed = agent.WaitReg(false, 45s);
    EXPECT_FALSE(failed.active);
    EXPECT_EQ(failed.code, 408) << failed.text;

    // The registrar comes back between two of the stack's retries (every 20 s).
    std::this_thread::sleep_for(2s);
    down.Release();
    ASSERT_TRUE(reg.Start()) << reg.Log();
    const auto back = std::chrono::steady_clock::now();
    RegEvent ok = agent.WaitReg(true, 25s);
    EXPECT_TRUE(ok.active);
    EXPECT_EQ(ok.code, 200);
    const auto recovery = std::chrono::steady_clock::now() - back;
    EXPECT_LE(recovery, 21s);
    RecordProperty("ms_to_register_after_return",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(recovery).count()));
}

TEST(RegistrationPeers, EmptyDomainStartsTheStackButRegistersNothing)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    AgentUnderTest agent(reg);
    AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sipdomain.clear(); });
    agent.Engine().Register();
    EXPECT_TRUE(agent.Engine().m_bStarted);
    EXPECT_FALSE(agent.Engine().m_account.isValid());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(RegisterLines(reg).empty());
}

namespace {

struct WithdrawnCase {
    const char *name;
    bool emptyDomain;  // else the user: the desktop then asks the engine to unregister
};

void PrintTo(const WithdrawnCase &c, std::ostream *out) { *out << c.name; }

class IncompleteAccount : public ::testing::TestWithParam<WithdrawnCase> {};

}  // namespace

// An account applied without its domain or its user removes the registration in force: the
// registrar keeps no binding, so the dialer's call is refused there (404) and never reaches an agent
// that could not show it. A complete account applied again registers again.
TEST_P(IncompleteAccount, LeavesNoBindingAtTheRegistrar)
{
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    AgentUnderTest agent(reg);
    agent.Engine().Register();
    ASSERT_EQ(agent.WaitReg(true, 10s).code, 200);

    size_t before = agent.RegEvents().size();
    if (GetParam().emptyDomain) {
        AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sipdomain.clear(); });
        agent.Engine().Register();
    } else {
        AgentSettings::Instance()->UpdateValues([](AgentSettingsValues &v) { v.sipauthoruser.clear(); });
        agent.Engine().Unregister();
    }
    const RegEvent removed = agent.WaitReg(false, 20s, before);
    EXPECT_EQ(removed.code, 200) << "the registrar's answer to the un-REGISTER: " << removed.code << " "
                                 << removed.text;

    SippPeer call("dialer-call");
    ASSERT_TRUE(StartCallUntilAgentBye(call, reg)) << call.Output();
    int final = 0;
    ASSERT_TRUE(call.WaitFor(
        [&](const std::vector<SipMessage> &received) {
            for (const SipMessage &m : received)
                if (m.status >= 200)
                    final = m.status;
            return final != 0;
        },
        30s))
        << "the call was not refused\n"
        << call.Output();
    EXPECT_EQ(final, 404) << call.Output();
    EXPECT_TRUE(agent.IncomingCalls().empty());
    call.Stop();

    before = agent.RegEvents().size();
    AgentSettings::Instance()->UpdateValues([&](AgentSettingsValues &v) {
        v.sipdomain = QString::fromStdString(reg.HostPort());
        v.sipauthoruser = QStringLiteral("1001");
    });
    agent.Engine().Register();
    EXPECT_EQ(agent.WaitReg(true, 20s, before).code, 200) << reg.Log();
}

INSTANTIATE_TEST_SUITE_P(Applied, IncompleteAccount,
                         ::testing::Values(WithdrawnCase{"empty_domain", true}, WithdrawnCase{"empty_user", false}),
                         [](const ::testing::TestParamInfo<WithdrawnCase> &info) {
                             return std::string(info.param.name);
                         });

namespace {

struct RefusalCase {
    const char *name;
    const char *code;
    const char *phrase;
    const char *extra;  // a header of the refusals
    std::chrono::milliseconds held;  // the Retry-After: no REGISTER comes sooner after a refusal
};

void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class RefusedRegistration : public ::testing::TestWithParam<RefusalCase> {};

// The agent's REGISTERs that a SIPp registrar received.
size_t Registers(const SippPeer &registrar) { return registrar.Received("REGISTER").size(); }

// The same, each request once however often it was retransmitted.
size_t RegisterRequests(const SippPeer &registrar)
{
    std::set<std::string> requests;
    for (const SipMessage &m : registrar.Received("REGISTER"))
        requests.insert(m.Header("Call-ID") + " " + m.Header("CSeq"));
    return requests.size();
}

// Starts SIPp as a registrar answering every REGISTER with code and phrase, and the extra header.
bool StartRegistrar(SippPeer &sipp, const TempFolder &dir, int port, const std::string &code,
                    const std::string &phrase, const std::string &extra)
{
    std::string scenario = ReadFile(SippScenario("registrar.xml"));
    scenario.replace(scenario.find("CODE PHRASE"), 11, code + " " + phrase);
    const std::string path = dir.File("registrar_" + code + ".xml");
    return WriteFile(path, scenario) && sipp.Start(path, 0, port, {{"extra", extra}});
}

}  // namespace

// A registrar that refuses keeps being asked, at the back-off's pace (from 100 ms here) and not before
// its Retry-After; every refusal reaches the desktop's callback, and once the registrar answers 200
// the agent is registered again. (The stack alone stops after one REGISTER for a 500 and waits
// about 60 000 s after a 503 without Retry-After.)
TEST_P(RefusedRegistration, IsAskedAgainUntilTheRegistrarRecovers)
{
    const RefusalCase &c = GetParam();
    TestRegistrar unused;  // the agent's settings name the SIPp registrar below instead
    const int port = testsupport::FreePort(1, true);
    TempFolder scenarios("registrar");
    SippPeer refusing("refusing");
    ASSERT_TRUE(StartRegistrar(refusing, scenarios, port, c.code, c.phrase, c.extra)) << refusing.Output();
    AgentUnderTest agent(unused, "1001", "agent-pw", 100ms);
    AgentSettings::Instance()->UpdateValues(
        [&](AgentSettingsValues &v) { v.sipdomain = QString::fromStdString("127.0.0.1:" + std::to_string(port)); });

    const auto start = std::chrono::steady_clock::now();
    agent.Engine().Register();
    ASSERT_TRUE(refusing.WaitFor([](const std::vector<SipMessage> &m) {
        return std::count_if(m.begin(), m.end(), [](const SipMessage &s) { return s.method == "REGISTER"; }) >= 4;
    }, 15s)) << Registers(refusing) << " REGISTERs\n" << refusing.Output();
    // Not at the back-off's 100 ms pace when the registrar asked for more: the second REGISTER (and so
    // the fourth) waits for the Retry-After.
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.held);
    const int code = std::atoi(c.code);
    ASSERT_TRUE(agent.WaitUntil([&] {
        const auto events = agent.RegEvents();
        return std::count_if(events.begin(), events.end(), [&](const RegEvent &e) { return !e.active && e.code == code; }) >= 3;
    }, 30s)) << "the refusals did not reach the callback";

    // The registrar recovers on the same port.
    refusing.Stop();
    SippPeer accepting("accepting");
    ASSERT_TRUE(StartRegistrar(accepting, scenarios, port, "200", "OK", "Server: test")) << accepting.Output();
    const RegEvent ok = agent.WaitReg(true, 60s);
    EXPECT_TRUE(ok.active) << accepting.Output();
    EXPECT_EQ(ok.code, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedRegistration,
    ::testing::Values(RefusalCase{"server_error_500", "500", "Server Internal Error", "Server: test", 0ms},
                      RefusalCase{"unavailable_503", "503", "Service Unavailable", "Server: test", 0ms},
                      RefusalCase{"unavailable_503_retry_after_2", "503", "Service Unavailable", "Retry-After: 2", 2s}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

namespace {

struct RefusedAccountCase {
    const char *name;
    const char *code;
    const char *phrase;
    const char *extra;  // a header of the refusals (a challenge)
    size_t registersPerTry;  // REGISTERs of one registration: two when the first is challenged
};

void PrintTo(const RefusedAccountCase &c, std::ostream *out) { *out << c.name; }

class RefusedAccount : public ::testing::TestWithParam<RefusedAccountCase> {};

size_t FailuresWith(const AgentUnderTest &agent, int code)
{
    const auto events = agent.RegEvents();
    return std::count_if(events.begin(), events.end(), [&](const RegEvent &e) { return !e.active && e.code == code; });
}

}  // namespace

// A refusal that waiting cannot heal (the account forbidden or unknown, the credentials challenged
// again after they were sent) is registered again five times at the back-off's pace (from 300 ms
// here), and the stack does not ask again by itself in between (every second here); then nothing
// asks again and the engine says the account is refused. Applied again, the account starts afresh:
// a registrar that is busy for a while (503, asked again more often than refusals are) and then
// answers 200 has the agent registered again.
TEST_P(RefusedAccount, IsAskedAgainFiveTimesThenLeftUntilApplied)
{
    const RefusedAccountCase &c = GetParam();
    const int code = std::atoi(c.code);
    TestRegistrar unused;  // the agent's settings name the SIPp registrars below instead
    const int port = testsupport::FreePort(1, true);
    TempFolder scenarios("registrar");
    SippPeer refusing("refusing");
    ASSERT_TRUE(StartRegistrar(refusing, scenarios, port, c.code, c.phrase, c.extra)) << refusing.Output();
    AgentUnderTest agent(unused, "1001", "agent-pw", 300ms);
    // The stack's own asking again (every 20 s by default) would show within the waits and the watch.
    agent.Engine().m_epConfig.hostConfig.regRetryIntervalSec = 1;
    AgentSettings::Instance()->UpdateValues(
        [&](AgentSettingsValues &v) { v.sipdomain = QString::fromStdString("127.0.0.1:" + std::to_string(port)); });
    std::mutex timesMutex;
    std::vector<std::chrono::steady_clock::time_point> refusedAt;
    agent.m_onReg = [&](const RegEvent &ev) {
        if (ev.code == code) {
            std::lock_guard<std::mutex> lock(timesMutex);
            refusedAt.push_back(std::chrono::steady_clock::now());
        }
        if (!ev.active && ev.code == 407)  // as the desktop does
            agent.Engine().RegisterViaProxy();
    };

    agent.Engine().Register();
    ASSERT_TRUE(agent.WaitUntil([&] { return agent.Engine().RegistrationRefused(); }, 30s))
        << FailuresWith(agent, code) << " refusals, " << Registers(refusing) << " REGISTERs\n"
        << refusing.Output();
    EXPECT_EQ(FailuresWith(agent, code), 6u) << "the first registration and five more";
    {
        std::lock_guard<std::mutex> lock(timesMutex);
        ASSERT_EQ(refusedAt.size(), 6u);
        // The first retry at once, the next ones 0.3, 0.6, 1.2 and 2.4 s after the one before went.
        EXPECT_GE(refusedAt[5] - refusedAt[0], 4500ms);
    }
    const size_t registers = RegisterRequests(refusing);
    // A handful per try, not a stream (after a 407 the first retry's new route through the proxy
    // starts with an unanswered challenge again).
    EXPECT_LE(registers, 6 * c.registersPerTry + 1) << refusing.Output();
    // Nothing more goes out: watched for five times the stack's own interval.
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(RegisterRequests(refusing), registers) << refusing.Output();
    EXPECT_EQ(FailuresWith(agent, code), 6u);
    EXPECT_TRUE(agent.Engine().RegistrationRefused());

    // The account applied again; the registrar answers 503 for a while, then 200.
    refusing.Stop();
    SippPeer busy("busy");
    ASSERT_TRUE(StartRegistrar(busy, scenarios, port, "503", "Service Unavailable", "Server: test")) << busy.Output();
    agent.Engine().Register();
    EXPECT_FALSE(agent.Engine().RegistrationRefused());
    ASSERT_TRUE(agent.WaitUntil([&] { return FailuresWith(agent, 503) >= 7; }, 60s))
        << FailuresWith(agent, 503) << " failures with 503\n"
        << busy.Output();
    EXPECT_FALSE(agent.Engine().RegistrationRefused());
    busy.Stop();
    const size_t before = agent.RegEvents().size();
    SippPeer accepting("accepting");
    ASSERT_TRUE(StartRegistrar(accepting, scenarios, port, "200", "OK", "Server: test")) << accepting.Output();
    const RegEvent ok = agent.WaitReg(true, 60s, before);
    EXPECT_EQ(ok.code, 200) << accepting.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedAccount,
    ::testing::Values(
        RefusedAccountCase{"forbidden_403", "403", "Forbidden", "Server: test", 1},
        RefusedAccountCase{"not_found_404", "404", "Not Found", "Server: test", 1},
        RefusedAccountCase{"challenged_again_401", "401", "Unauthorized",
                           "WWW-Authenticate: Digest realm=\"refusing\", nonce=\"4f1e0c\", algorithm=MD5", 2},
        RefusedAccountCase{"proxy_challenged_again_407", "407", "Proxy Authentication Required",
                           "Proxy-Authenticate: Digest realm=\"refusing\", nonce=\"4f1e0c\", algorithm=MD5", 2}),
    [](const ::testing::TestParamInfo<RefusedAccountCase> &info) { return std::string(info.param.name); });

TEST(RegistrationPeers, AnAccountMovedToAnotherRegistrarSendsItNoCredentialsBeforeItsChallenge)
{
    // The agent keeps answering its registrar's realm unasked; moved to another registrar (whose
    // realm reads the same), it must not hand that one credentials made for the first.
    TestRegistrar first, second;
    ASSERT_TRUE(first.Start()) << first.Log();
    ASSERT_TRUE(second.Start()) << second.Log();
    AgentUnderTest agent(first);
    agent.Engine().Register();
    ASSERT_EQ(agent.WaitReg(true, 20s).code, 200);
    AgentSettings::Instance()->UpdateValues(
        [&](AgentSettingsValues &v) { v.sipdomain = QString::fromStdString(second.HostPort()); });
    const size_t before = agent.RegEvents().size();
    agent.Engine().Register();
    ASSERT_EQ(agent.WaitReg(true, 20s, before).code, 200);
    ASSERT_TRUE(agent.WaitUntil([&] { return RegisterLines(second).size() >= 2; }, 10s));
    std::string challenge;
    for (const std::string &line : second.ChallengeLog())
        if (challenge.empty() && line.rfind("TARVO-CHALLENGE REGISTER from=sip:1001@", 0) == 0)
            challenge = line;
    ASSERT_FALSE(challenge.empty()) << "the new registrar did not challenge the agent's REGISTER";
    EXPECT_NE(challenge.find(" rc=-5 "), std::string::npos) << "the first REGISTER carried credentials: " << challenge;
}

TEST(RegistrationPeers, AgentAfterAnotherInTheSameProcessRegistersWithItsOwnSettings)
{
    // What one test sets stays in the process-wide settings and record queue; the tests of a binary
    // run one after another in one process, and each agent (its own engine and stack, on another
    // port) must start from its own settings.
    TestRegistrar reg;
    ASSERT_TRUE(reg.Start()) << reg.Log();
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);  // a proxy that never answers
    const std::unique_ptr<const int, void (*)(const int *)> closer(&silent, [](const int *fd) { ::close(*fd); });
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    socklen_t len = sizeof at;
    ::getsockname(silent, reinterpret_cast<sockaddr *>(&at), &len);
    {
        AgentUnderTest first(reg);  // its stack runs and registers before the next one's
        first.Engine().Register();
        ASSERT_EQ(first.WaitReg(true, 20s).code, 200);
        AgentSettings::Instance()->UpdateValues([&](AgentSettingsValues &v) {
            v.sipproxy = QStringLiteral("127.0.0.1:%1").arg(ntohs(at.sin_port));
            v.sippxtype = 1;
        });
        CallRecord unread;
        unread.id = 0x77;
        ASSERT_TRUE(CallRecordQueue::Instance()->Push(unread));
    }
    AgentUnderTest second(reg);
    CallRecord r;
    EXPECT_FALSE(CallRecordQueue::Instance()->Pop(r)) << "a record of the earlier agent: " << r.id;
    second.Engine().Register();
    EXPECT_EQ(second.WaitReg(true, 20s).code, 200) << reg.Log();
}
