// bench_call_memory: the program's memory over many short calls, as a dialer brings them. Against the
// test registrar (kamailio, which challenges every request of the agent and the dialer's records) and
// a SIPp dialer, each round is the dialer's record of the called party, then its call: the built
// program answers automatically, the call talks for a moment and the dialer hangs up; the program
// reports the call and the agent's state to the dialer. The RSS is read once the program has settled
// after the warm-up rounds and again after the measured ones; what a call leaves behind is the
// difference per call. The registrar's challenges of the agent's requests are counted too. Run
// through bench/call_memory_bench.sh, which builds the Release program first.
//
// usage: bench_call_memory <TarvoRemoteAgent> [measured calls (500)] [warm-up calls (100)] [talk ms (500)]
#include "program_under_bench.h"
#include "peers/PeerProcess.h"
#include "peers/SippPeer.h"
#include "peers/TestPulseAudio.h"
#include "peers/TestRegistrar.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

using namespace peers;
using namespace std::chrono_literals;

namespace {

// Runs calls of talkMs one after another; the number the program answered (200 to the INVITE).
int RunCalls(const TestRegistrar &reg, int calls, int talkMs)
{
    if (calls <= 0)
        return 0;
    TempFolder dir("bench-calls");
    PeerProcess sipp;
    const std::string trace = dir.File("messages.log");
    std::vector<std::string> argv = bench::DialerSipp(reg, SippScenario("record_call_talk_bye.xml"), "1001");
    argv.insert(argv.end(), {"-au", TestRegistrar::kDialer, "-ap", TestRegistrar::kDialerPassword, "-m",
                             std::to_string(calls), "-l", "1", "-r", "1", "-d", std::to_string(talkMs),
                             "-trace_msg", "-message_file", trace, "-timeout",
                             std::to_string(calls * (talkMs / 1000 + 4) + 60) + "s"});
    if (!sipp.Start(argv, dir.File("screen.log"), dir.Path()))
        return 0;
    if (sipp.Wait(std::chrono::seconds(calls * (talkMs / 1000 + 5) + 90)) < 0)
        sipp.Stop();
    std::set<std::string> answered;
    for (const SipMessage &m : ParseSippTrace(ReadFile(trace)))
        if (m.received && m.status == 200 && m.Header("CSeq").find("INVITE") != std::string::npos)
            answered.insert(m.Header("Call-ID"));
    return static_cast<int>(answered.size());
}

// The registrar's challenges of the agent's requests but its REGISTERs, so far.
size_t AgentChallenges(const TestRegistrar &reg)
{
    size_t n = 0;
    for (const std::string &line : reg.ChallengeLog())
        n += line.find("from=sip:1001@") != std::string::npos && line.rfind("TARVO-CHALLENGE REGISTER", 0) != 0;
    return n;
}

size_t Descriptors(pid_t pid)
{
    std::error_code ec;
    size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <TarvoRemoteAgent> [measured calls] [warm-up calls] [talk ms]\n", argv[0]);
        return 2;
    }
    const std::string program = std::filesystem::absolute(argv[1]).string();
    const int calls = argc > 2 ? std::atoi(argv[2]) : 500;
    const int warmUp = argc > 3 ? std::atoi(argv[3]) : 100;
    const int talkMs = argc > 4 ? std::atoi(argv[4]) : 500;

    TestRegistrar reg;
    DialerReceiver dialer;
    if (!bench::StartRegistrarAndDialer(reg, dialer))
        return 1;
    // The program's sound through a private sound server, as on an agent's desk.
    TestPulseAudio pulse;
    std::vector<std::string> env;
    if (pulse.Start())
        env.push_back("PULSE_SERVER=" + pulse.Server());
    TempFolder dir("bench-call-memory");
    PeerProcess proc;
    if (!bench::StartRegisteredProgram(program, reg, dialer, dir, env, proc))
        return 1;
    const pid_t pid = proc.Pid();
    auto mb = [](long kb) { return double(kb) / 1024.0; };

    const long idle = bench::SettledRssKb(pid);
    std::printf("registered, idle:                 RSS %7.1f MB, %zu descriptors\n", mb(idle), Descriptors(pid));
    std::fflush(stdout);

    const int warmAnswered = RunCalls(reg, warmUp, talkMs);
    const long warm = bench::SettledRssKb(pid);
    std::printf("after %4d warm-up calls:         RSS %7.1f MB, %zu descriptors (%d answered)\n", warmUp, mb(warm),
                Descriptors(pid), warmAnswered);
    std::fflush(stdout);

    const size_t challengesBefore = AgentChallenges(reg);
    const size_t reportsBefore = dialer.Received("MESSAGE").size();
    const int answered = RunCalls(reg, calls, talkMs);
    const long end = bench::SettledRssKb(pid);
    std::printf("after %4d more calls of %4d ms: RSS %7.1f MB, %zu descriptors (%d answered)\n", calls, talkMs, mb(end),
                Descriptors(pid), answered);
    std::printf("over the measured calls:          %zu reports and states at the dialer, %zu of the agent's "
                "requests challenged\n",
                dialer.Received("MESSAGE").size() - reportsBefore, AgentChallenges(reg) - challengesBefore);
    std::printf("growth over the measured calls:   %+.2f MB, %+.2f KB a call\n", mb(end - warm),
                double(end - warm) / std::max(1, answered));
    ::kill(pid, SIGTERM);
    proc.Wait(15s);
    return answered == calls ? 0 : 1;
}
