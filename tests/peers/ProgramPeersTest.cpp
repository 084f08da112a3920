// The program itself against a real registrar and dialer: started headless with a config.xml in a
// private $XDG_CONFIG_HOME and automatic answering on, it registers and tells the dialer it is
// available. Calls in a row, each announced by a record (in GBK) and held by the dialer from a fifth
// of a second to a few seconds after it sent its ACK, then ended by the dialer: for each the dialer
// receives exactly "AGENTSTS=2", one call report (the record's id and names, the disposition of an
// answered call, the talk time within a second of the hold) and "AGENTSTS=1". Then a call is up when
// SIGTERM comes: the dialer receives its report, then "AGENTSTS=0", then the BYE and the
// un-REGISTER go. When the registrar has gone meanwhile (the registration lost), the report cannot go:
// the program still ends by itself in its usual time, opening no box, and its log names the record
// it could not report before it tried the offline state, the BYE and the un-REGISTER.
// TARVO_PROGRAM_CALLS=n runs n calls in a row and prints the program's memory after each (the figures
// for a long run by hand).
#include "support/FreePort.h"
#include "support/LoopbackUdp.h"
#include "support/WaitUntil.h"
#include "peers/PeerProcess.h"
#include "peers/SippPeer.h"
#include "peers/TestPulseAudio.h"
#include "peers/TestRegistrar.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace peers;
using namespace std::chrono_literals;

namespace {

// The GBK bytes of 张 and 三.
const std::string kZhang = "\xd5\xc5";
const std::string kSan = "\xc8\xfd";

struct ProgramCase {
    const char *name;
    int calls;  // calls in a row before the one up at SIGTERM
    bool registrarGone;  // the registrar stops during that call, and the registration is lost
};
void PrintTo(const ProgramCase &c, std::ostream *out) { *out << c.name; }

class ProgramPeers : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override
    {
        // Short registrations: the agent's refresh finds the registrar gone within seconds.
        if (GetParam().registrarGone)
            m_reg.SetAgentExpires(10);
        ASSERT_TRUE(m_reg.Start()) << m_reg.Log();
        ASSERT_TRUE(m_dialer.Start(m_reg)) << m_dialer.Output();
        m_pulseUp = m_pulse.Start();
    }

    // config.xml with the test registrar's account, automatic answering on and the ring tone off
    // (a headless machine has no sound output to ring on).
    void WriteConfig()
    {
        std::filesystem::create_directories(m_dir.File("config/Tarvo"));
        std::filesystem::create_directories(m_dir.File("data"));
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dialer><conf>"
                                "<autoanswer>true</autoanswer><ringing>false</ringing>"
                                "<sipdomain>" +
                                m_reg.HostPort() +
                                "</sipdomain><sipauthoruser>1001</sipauthoruser><sippsd>agent-pw</sippsd>"
                                "<sipport>" +
                                std::to_string(testsupport::FreePort(7, true)) + "</sipport></conf></dialer>\n";
        ASSERT_TRUE(WriteFile(m_dir.File("config/Tarvo/config.xml"), xml));
    }

    void StartProgram()
    {
        WriteConfig();
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + m_dir.Path(),
                                        "XDG_CONFIG_HOME=" + m_dir.File("config"),
                                        "XDG_DATA_HOME=" + m_dir.File("data")};
        if (m_pulseUp)
            env.push_back("PULSE_SERVER=" + m_pulse.Server());
        ASSERT_TRUE(m_program.Start({TARVO_PROGRAM}, m_dir.File("program.log"), m_dir.Path(), env));
    }

    // The bodies of the MESSAGEs the dialer received, in arrival order, each text once: when the
    // dialer's answer is late (a loaded machine), the registrar sends the same MESSAGE again.
    std::vector<std::string> DialerBodies() const
    {
        std::vector<std::string> bodies;
        std::set<std::string> seen;
        for (const SipMessage &m : m_dialer.Received("MESSAGE"))
            if (seen.insert(m.Header("Call-ID") + " " + m.Header("CSeq")).second)
                bodies.push_back(m.body);
        return bodies;
    }

    bool WaitForBodies(size_t count, std::chrono::milliseconds timeout) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (DialerBodies().size() < count) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    int SendRecord(const std::string &body)
    {
        SippPeer sipp("dialer-record");
        return SendThroughRegistrar(sipp, m_reg, "1001", body);
    }

    // The dialer's call, held for holdMs after its ACK; SIPp's exit status (its output in *output).
    int Call(int holdMs, std::string *output)
    {
        SippPeer sipp("dialer-call");
        const int status =
            sipp.Run(SippScenario("call_talk_bye.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                     {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}},
                     {"-m", "1", "-d", std::to_string(holdMs), "-mp", std::to_string(testsupport::FreePort(4, false)),
                      "-timeout", "40s", "-timeout_error"},
                     60s);
        *output = sipp.Output();
        return status;
    }

    std::string Diagnostics() const
    {
        const std::string stackLog = ReadFile(m_dir.File("config/Tarvo/stack.log"));
        return "\n--- program log ---\n" + ReadFile(m_dir.File("program.log")) + "\n--- stack log (end) ---\n" +
               stackLog.substr(stackLog.size() > 200000 ? stackLog.size() - 200000 : 0) + "\n--- dialer ---\n" +
               m_dialer.Output();
    }

    TestRegistrar m_reg;
    DialerReceiver m_dialer;
    TestPulseAudio m_pulse;
    bool m_pulseUp = false;
    TempFolder m_dir{"program"};
    PeerProcess m_program;
};

// The Call-ID and CSeq of a request the registrar logged: the same for a request sent again.
std::string RequestIdentity(const std::string &line)
{
    const size_t at = line.find(" cid=");
    return at == std::string::npos ? line : line.substr(at + 1);
}

// The talk time of a call report ("+|*17-HH:MM:SS+|*") in seconds, or -100 when it has none.
int TalkSeconds(const std::string &report)
{
    const size_t at = report.find("+|*17-");
    int h = 0, m = 0, sec = 0;
    if (at == std::string::npos || std::sscanf(report.c_str() + at + 6, "%2d:%2d:%2d", &h, &m, &sec) != 3)
        return -100;
    return h * 3600 + m * 60 + sec;
}

// The record of call number i (its id in hexadecimal) and the start of its report.
std::string Record(const std::string &id)
{
    return "TARVOACDCALL=+|*0-" + id + "+|*1-" + kZhang + "+|*2-" + kSan + "+|*3-13800138000+|*";
}

std::string HexId(int i)
{
    char id[16];
    std::snprintf(id, sizeof id, "%x", 0x1a2b + i);
    return id;
}

}  // namespace

TEST_P(ProgramPeers, CallsAreReportedAndSigtermLogsOut)
{
    const ProgramCase &c = GetParam();
    // How long the dialer holds each call after its ACK before it sends BYE. A call confirmed for
    // less than one tick of the talk timer is answered all the same.
    const std::vector<int> holdsMs = {200, 600, 1000, 1500, 3000};
    const char *callsEnv = std::getenv("TARVO_PROGRAM_CALLS");
    const int calls = callsEnv && c.calls > 0 ? std::max(1, std::atoi(callsEnv)) : c.calls;

    StartProgram();
    ASSERT_TRUE(WaitForBodies(1, 30s)) << Diagnostics();
    ASSERT_EQ(DialerBodies().front(), "AGENTSTS=1") << Diagnostics();

    std::vector<long> rss;
    for (int i = 0; i < calls; ++i) {
        const int holdMs = holdsMs[size_t(i) % holdsMs.size()];
        const std::string id = HexId(i);
        const size_t before = DialerBodies().size();
        ASSERT_EQ(SendRecord(Record(id)), 0) << Diagnostics();
        std::string callOutput;
        ASSERT_EQ(Call(holdMs, &callOutput), 0) << "call " << i << "\n--- call ---\n" << callOutput << Diagnostics();
        // "AGENTSTS=1" follows the report, on the next tick of a one-second timer.
        ASSERT_TRUE(WaitForBodies(before + 3, 15s)) << "call " << i << Diagnostics();

        // Exactly three texts: a second report or a state out of order shows here (the next call's
        // "AGENTSTS=2" is checked at its own position).
        const std::vector<std::string> bodies = DialerBodies();
        ASSERT_EQ(bodies.size(), before + 3) << "call " << i << Diagnostics();
        EXPECT_EQ(bodies[before], "AGENTSTS=2") << "call " << i;
        const std::string &report = bodies[before + 1];
        EXPECT_EQ(report.rfind("TARVOCALL=+|*0-" + id + "+|*", 0), 0u) << report;
        EXPECT_NE(report.find("+|*1-" + kZhang + "+|*"), std::string::npos) << report;
        EXPECT_NE(report.find("+|*2-" + kSan + "+|*"), std::string::npos) << report;
        EXPECT_NE(report.find("+|*15-Call Distribute Successed+|*"), std::string::npos)
            << "hold " << holdMs << " ms: " << report;
        EXPECT_LE(std::abs(TalkSeconds(report) - holdMs / 1000.0), 1.0) << "hold " << holdMs << " ms: " << report;
        EXPECT_EQ(bodies[before + 2], "AGENTSTS=1") << "call " << i;
        rss.push_back(RssKb(m_program.Pid()));
    }
    if (calls > int(holdsMs.size())) {
        std::printf("program RSS after each call (kB):");
        for (long kb : rss)
            std::printf(" %ld", kb);
        std::printf("\n");
    }

    // A call up when SIGTERM comes.
    const std::string id = HexId(calls);
    const size_t atCall = DialerBodies().size();
    ASSERT_EQ(SendRecord(Record(id)), 0) << Diagnostics();
    const size_t logAtCall = m_reg.RequestLog().size();
    SippPeer call("dialer-call-at-quit");
    // The dialer echoes the agent's sound: a call that carries none ends after 30 s, sooner than a
    // registrar that has gone is noticed.
    ASSERT_TRUE(call.Start(SippScenario("call_until_agent_bye.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                           {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}},
                           {"-m", "1", "-mp", std::to_string(testsupport::FreePort(4, false)), "-rtp_echo", "-timeout",
                            "120s", "-timeout_error"}));
    // Once the ACK has passed the registrar, a status query reaches the program after it: the answer
    // to the query comes once the program has handled the call's confirmation.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (FirstRequest(m_reg.RequestLog(), logAtCall, "ACK", TestRegistrar::kDialer) < 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(FirstRequest(m_reg.RequestLog(), logAtCall, "ACK", TestRegistrar::kDialer), 0)
        << call.Output() << Diagnostics();
    // The state the program sent as the call came in goes to the dialer by another way than the ACK
    // and may reach it later: the answer to the query is the text after it.
    ASSERT_TRUE(WaitForBodies(atCall + 1, 15s)) << Diagnostics();
    ASSERT_EQ(DialerBodies()[atCall], "AGENTSTS=2") << Diagnostics();
    ASSERT_EQ(SendRecord("AGENTSTS="), 0) << Diagnostics();
    ASSERT_TRUE(WaitForBodies(atCall + 2, 15s)) << Diagnostics();
    ASSERT_EQ(DialerBodies()[atCall + 1], "AGENTSTS=2") << Diagnostics();

    const std::string stackLog = m_dir.File("config/Tarvo/stack.log");
    std::optional<testsupport::LoopbackUdp> silentRegistrar;
    if (c.registrarGone) {
        // The refresh finds no registrar and fails (UDP gives up after 32 s); the program takes the
        // agent offline and says so, as far as the text goes. The port stays bound without an
        // answer, so that no test running beside this one takes it and answers instead.
        m_reg.Stop();
        silentRegistrar.emplace("127.0.0.1", uint16_t(m_reg.Port()));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return ReadFile(stackLog).find("AGENTSTS=0") != std::string::npos; },
                                           90s, 100ms))
            << "the registration was not lost" << Diagnostics();
    }

    size_t before = DialerBodies().size();
    const size_t logAtQuit = m_reg.RequestLog().size();
    const size_t stackLogAtQuit = ReadFile(stackLog).size();
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(m_program.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_program.Wait(15s), 0) << Diagnostics();
    const auto exitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    RecordProperty("ms_to_exit_after_sigterm", int(exitMs));
    std::printf("%s: the program ended %lld ms after SIGTERM\n", c.name, static_cast<long long>(exitMs));
    if (c.registrarGone) {
        // Nothing could reach the dialer. The log names the record whose report could not go (its id
        // only), then the program tried the offline state and the BYE, in that order, and the
        // un-REGISTER after them when the stack sends one: it does while a registration is under way
        // (the re-registration after the timeout), not for one that has ended in a failure.
        const std::string log = ReadFile(stackLog).substr(stackLogAtQuit);
        const size_t notSent = log.find("tarvo-warning-Not sent as the program quit (record " + id + "): ");
        ASSERT_NE(notSent, std::string::npos) << log.substr(0, 20000);
        EXPECT_EQ(log.find(kZhang, notSent), std::string::npos);
        const size_t offline = log.find("AGENTSTS=0", notSent);
        const size_t bye = log.find("BYE sip:", notSent);
        // The first REGISTER with "Expires: 0" (the re-registration that was under way is repeated
        // meanwhile); a logged message ends where the next line with a time begins.
        size_t unregister = std::string::npos;
        for (size_t at = log.find("REGISTER sip:", notSent); at != std::string::npos && unregister == std::string::npos;
             at = log.find("REGISTER sip:", at + 1)) {
            const std::string message = log.substr(at, log.find("\n20", at) - at);
            if (message.find("\nExpires: 0\r") != std::string::npos ||
                message.find("\nExpires: 0\n") != std::string::npos)
                unregister = at;
        }
        EXPECT_NE(offline, std::string::npos) << log.substr(0, 20000);
        EXPECT_GT(bye, offline) << log.substr(0, 20000);
        EXPECT_NE(bye, std::string::npos) << log.substr(0, 20000);
        if (unregister != std::string::npos)
            EXPECT_GT(unregister, bye) << log.substr(0, 20000);
        EXPECT_EQ(DialerBodies().size(), before);
    } else {
        EXPECT_EQ(call.Wait(15s), 0) << "no BYE for the call up at SIGTERM" << call.Output();
        const std::vector<std::string> log = m_reg.RequestLog();
        const int message = FirstRequest(log, logAtQuit, "MESSAGE", "1001");
        const int bye = FirstRequest(log, logAtQuit, "BYE", "1001");
        const int unregister = FirstRequest(log, logAtQuit, "REGISTER", "1001");
        EXPECT_GE(message, 0) << Diagnostics();
        EXPECT_GT(bye, message) << Diagnostics();
        EXPECT_GT(unregister, bye) << "no un-REGISTER after the BYE" << Diagnostics();
        // A MESSAGE logged after the BYE may only be one sent before it, sent again as its answer was
        // late; never another text.
        std::set<std::string> textsBeforeBye;
        for (int i = int(logAtQuit); (i = FirstRequest(log, size_t(i), "MESSAGE", "1001")) >= 0 && i < bye; ++i)
            textsBeforeBye.insert(RequestIdentity(log[size_t(i)]));
        for (int i = bye; (i = FirstRequest(log, size_t(i), "MESSAGE", "1001")) >= 0; ++i)
            EXPECT_EQ(textsBeforeBye.count(RequestIdentity(log[size_t(i)])), 1u)
                << "a text after the BYE: " << log[size_t(i)] << Diagnostics();

        // The program has ended: everything it sent went before; the report first, then the state.
        ASSERT_TRUE(WaitForBodies(before + 2, 5s)) << Diagnostics();
        const std::vector<std::string> bodies = DialerBodies();
        ASSERT_EQ(bodies.size(), before + 2) << Diagnostics();
        const std::string &report = bodies[before];
        EXPECT_EQ(report.rfind("TARVOCALL=+|*0-" + id + "+|*", 0), 0u) << report;
        EXPECT_NE(report.find("+|*15-Call Distribute Successed+|*"), std::string::npos) << report;
        EXPECT_EQ(bodies[before + 1], "AGENTSTS=0");
    }

    // The SIP messages, the customer's record among them, are in the stack's log beside config.xml,
    // readable by the agent only; none of it reaches the terminal (and the desktop session's journal).
    const std::string terminal = ReadFile(m_dir.File("program.log"));
    EXPECT_EQ(terminal.find("SIP/2.0"), std::string::npos) << terminal.substr(0, 4000);
    EXPECT_EQ(terminal.find("13800138000"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(stackLog.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFile(stackLog).find("TARVOACDCALL=+|*0-" + HexId(0) + "+|*"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Quit, ProgramPeers,
                         ::testing::Values(ProgramCase{"calls_then_sigterm", 5, false},
                                           ProgramCase{"registrar_gone_then_sigterm", 0, true}),
                         [](const ::testing::TestParamInfo<ProgramCase> &info) {
                             return std::string(info.param.name);
                         });
