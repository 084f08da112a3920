// The program itself against a real registrar and dialer: started headless with a config.xml in a
// private $XDG_CONFIG_HOME and automatic answering on, it registers and tells the dialer it is
// available; the dialer announces a record (in GBK) and calls; the dialer receives "AGENTSTS=2",
// the call report with the record's id, its names and the talk time, then "AGENTSTS=1"; SIGTERM
// sends "AGENTSTS=0" and removes the registration. TARVO_PROGRAM_CALLS=n runs n calls in a row and
// prints the program's memory after each (the figures for a long run by hand).
#include "support/FreePort.h"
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
#include <thread>

using namespace peers;
using namespace std::chrono_literals;

namespace {

// The GBK bytes of 张 and 三.
const std::string kZhang = "\xd5\xc5";
const std::string kSan = "\xc8\xfd";

class ProgramPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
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

    // The bodies of the MESSAGEs the dialer received, in arrival order.
    std::vector<std::string> DialerBodies() const
    {
        std::vector<std::string> bodies;
        for (const SipMessage &m : m_dialer.Received("MESSAGE"))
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
        return sipp.Run(SippScenario("send_message.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                        {{"from_user", TestRegistrar::kDialer}, {"to_user", "1001"}, {"body", body}},
                        {"-m", "1", "-au", TestRegistrar::kDialer, "-ap", TestRegistrar::kDialerPassword, "-timeout",
                         "10s", "-timeout_error"},
                        15s);
    }

    int Call(int talkMs)
    {
        SippPeer sipp("dialer-call");
        return sipp.Run(SippScenario("call_talk_bye.xml"), m_reg.Port(), testsupport::FreePort(1, false),
                        {{"dialer", TestRegistrar::kDialer}, {"to_user", "1001"}},
                        {"-m", "1", "-d", std::to_string(talkMs), "-mp",
                         std::to_string(testsupport::FreePort(4, false)), "-timeout", "40s", "-timeout_error"},
                        60s);
    }

    std::string Diagnostics() const
    {
        return "\n--- program log ---\n" + ReadFile(m_dir.File("program.log")) + "\n--- dialer ---\n" +
               m_dialer.Output();
    }

    TestRegistrar m_reg;
    DialerReceiver m_dialer;
    TestPulseAudio m_pulse;
    bool m_pulseUp = false;
    TempFolder m_dir{"program"};
    PeerProcess m_program;
};

// The talk time of a call report ("+|*17-HH:MM:SS+|*") in seconds, or -100 when it has none.
int TalkSeconds(const std::string &report)
{
    const size_t at = report.find("+|*17-");
    int h = 0, m = 0, sec = 0;
    if (at == std::string::npos || std::sscanf(report.c_str() + at + 6, "%2d:%2d:%2d", &h, &m, &sec) != 3)
        return -100;
    return h * 3600 + m * 60 + sec;
}

int RegistersFrom(const std::vector<std::string> &requestLog, const std::string &user)
{
    int n = 0;
    for (const std::string &line : requestLog)
        if (line.find("TARVO-REQ REGISTER") != std::string::npos &&
            line.find("from=sip:" + user + "@") != std::string::npos)
            ++n;
    return n;
}

}  // namespace

TEST_F(ProgramPeers, CallsAreReportedAndSigtermLogsOut)
{
    const char *callsEnv = std::getenv("TARVO_PROGRAM_CALLS");
    const int calls = callsEnv ? std::max(1, std::atoi(callsEnv)) : 1;
    constexpr int kTalkMs = 3000;

    StartProgram();
    ASSERT_TRUE(WaitForBodies(1, 30s)) << Diagnostics();
    ASSERT_EQ(DialerBodies().front(), "AGENTSTS=1") << Diagnostics();

    std::vector<long> rss;
    for (int i = 0; i < calls; ++i) {
        const size_t before = DialerBodies().size();
        char id[16];
        std::snprintf(id, sizeof id, "%x", 0x1a2b + i);
        const std::string record =
            "TARVOACDCALL=+|*0-" + std::string(id) + "+|*1-" + kZhang + "+|*2-" + kSan + "+|*3-13800138000+|*";
        ASSERT_EQ(SendRecord(record), 0) << Diagnostics();
        ASSERT_EQ(Call(kTalkMs), 0) << "call " << i << Diagnostics();
        ASSERT_TRUE(WaitForBodies(before + 3, 15s)) << "call " << i << Diagnostics();

        const std::vector<std::string> bodies = DialerBodies();
        ASSERT_EQ(bodies.size(), before + 3) << "call " << i << Diagnostics();
        EXPECT_EQ(bodies[before], "AGENTSTS=2");
        const std::string &report = bodies[before + 1];
        EXPECT_EQ(report.rfind("TARVOCALL=+|*0-" + std::string(id) + "+|*", 0), 0u) << report;
        EXPECT_NE(report.find("+|*1-" + kZhang + "+|*"), std::string::npos) << report;
        EXPECT_NE(report.find("+|*2-" + kSan + "+|*"), std::string::npos) << report;
        const int seconds = TalkSeconds(report);
        EXPECT_LE(std::abs(seconds - kTalkMs / 1000), 1) << report;
        EXPECT_EQ(bodies[before + 2], "AGENTSTS=1");
        rss.push_back(RssKb(m_program.Pid()));
    }
    if (calls > 1) {
        std::printf("program RSS after each call (kB):");
        for (long kb : rss)
            std::printf(" %ld", kb);
        std::printf("\n");
    }

    const size_t before = DialerBodies().size();
    const int registersBefore = RegistersFrom(m_reg.RequestLog(), "1001");
    ASSERT_EQ(::kill(m_program.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_program.Wait(15s), 0) << Diagnostics();
    ASSERT_TRUE(WaitForBodies(before + 1, 5s)) << Diagnostics();
    EXPECT_EQ(DialerBodies()[before], "AGENTSTS=0");
    EXPECT_GT(RegistersFrom(m_reg.RequestLog(), "1001"), registersBefore) << "no un-REGISTER at the end";
}
