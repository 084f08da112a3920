// bench_program: the built program against the test registrar (kamailio) and a SIPp dialer, beside a
// bare liblinphone user agent measured the same way. Reports start to registered, the RSS and CPU
// of an idle minute, and INVITE to 200 OK with automatic answering (median and p95 over the calls).
// With a number of rounds, the program also gets the dialer's records and calls back to back (a
// record, the call as soon as the record's 200 is in, hung up once answered, the next record at
// once) and the refusals of this trusted traffic are counted (0 wanted).
// Run through bench/program_bench.sh, which builds the Release program first.
//
// usage: bench_program <TarvoRemoteAgent> <bench_bare_ua> [idle seconds (60)] [calls (50)] [rounds (0)]
#include "program_under_bench.h"
#include "support/FreePort.h"
#include "peers/PeerProcess.h"
#include "peers/SippPeer.h"
#include "peers/TestPulseAudio.h"
#include "peers/TestRegistrar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace peers;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Every figure starts at -1, so anything a run skipped prints as -1; with a program path of "-"
// the agent's whole row stays that way.
struct Figures {
    double startToRegisteredMs = -1;
    double idleCpuPercent = -1;
    long idleRssKb = -1;
    long idleRssMaxKb = -1;
    std::vector<double> answerMs;
    // The number of calls asked for minus the INVITE-to-200 times found in the trace, so a call
    // with no answer, or one missing from the trace, counts as failed.
    int callsFailed = 0;
};

// User plus system CPU time of the process, in clock ticks.
long CpuTicks(pid_t pid)
{
    // The command name in the stat line sits in parentheses and may itself hold spaces or ')'.
    // Fields are therefore counted from the last ')', and substr(paren + 2) skips ") " so the
    // first word read is field 3. An unreadable file gives an empty string, no ')', and -1.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = all.rfind(')');
    if (paren == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Counting starts at field 3, so utime and stime are the 12th and 13th words after the
    // parenthesis. Reading stops at field 15 or at the end of the line, and a missing field stays
    // 0.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

void MeasureIdle(pid_t pid, int seconds, Figures &f)
{
    const long ticks0 = CpuTicks(pid);
    const auto t0 = Clock::now();
    long rssMax = 0;
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(1s);
        // RSS is sampled once a second, and only its peak is kept here; the idle RSS that gets
        // reported is the separate reading taken after the loop.
        rssMax = std::max(rssMax, RssKb(pid));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const long ticks = CpuTicks(pid) - ticks0;
    // Ticks divided by ticks per second give CPU seconds, and dividing by wall seconds gives the
    // share of one core. For example, 30 ticks at 100 per second over 60 s is 0.3 s / 60 s = 0.5
    // %.
    f.idleCpuPercent = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / wall;
    f.idleRssKb = RssKb(pid);
    f.idleRssMaxKb = rssMax;
}

// Seconds of the day of a SIPp trace entry's dashed header line ("---- 2026-12-12 17:07:10.313080").
double TraceTime(const std::string &line)
{
    // The first colon of the line is the one between hours and minutes, so the hour begins two
    // characters before it.
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon < 2)
        return -1;
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(line.c_str() + colon - 2, "%d:%d:%lf", &h, &m, &s) != 3)
        return -1;
    // For example, "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 seconds.
    return h * 3600.0 + m * 60.0 + s;
}

// INVITE sent to 200 OK received, per call, from SIPp's message trace.
std::vector<double> AnswerTimes(const std::string &trace)
{
    // This is a line-by-line state machine. A dashed header sets the entry's time, the "message
    // sent/received" line sets the direction, the first non-empty line after them is the start
    // line, and a Call-ID line then pairs the first INVITE sent with the first 200 received.
    std::map<std::string, double> invited;
    std::vector<double> out;
    std::istringstream in(trace);
    std::string line;
    double time = -1;
    bool sent = false;
    bool first = false;
    std::string start;
    while (std::getline(in, line)) {
        // rfind(x, 0) == 0 tests whether the line starts with x.
        if (line.rfind("-----", 0) == 0) {
            time = TraceTime(line);
            first = true;
            continue;
        }
        if (line.find("message sent") != std::string::npos || line.find("message received") != std::string::npos) {
            sent = line.find("message sent") != std::string::npos;
            start.clear();
            continue;
        }
        // A line holding only "\r" is an empty line of a CRLF message, so it is skipped while the
        // code waits for the start line.
        if (first && !line.empty() && line != "\r") {
            start = line;
            first = false;
            continue;
        }
        // Both spellings of the header are accepted; substr(8) drops the 8 characters of
        // "Call-ID:", and the leading blanks and any trailing '\r' are trimmed after it.
        if (line.rfind("Call-ID:", 0) == 0 || line.rfind("Call-Id:", 0) == 0) {
            std::string id = line.substr(8);
            id.erase(0, id.find_first_not_of(' '));
            if (!id.empty() && id.back() == '\r')
                id.pop_back();
            // Only the first INVITE sent for a Call-ID sets the start time, so a retransmitted
            // INVITE does not move it.
            if (sent && start.rfind("INVITE ", 0) == 0 && !invited.count(id))
                invited[id] = time;
            else if (!sent && start.rfind("SIP/2.0 200", 0) == 0 && invited.count(id) && invited[id] >= 0) {
                // For example, an INVITE sent at 3723.500 s and a 200 received at 3723.512 s give
                // 12 ms.
                out.push_back((time - invited[id]) * 1000.0);
                // Once a call is marked -1, a later 200 with the same Call-ID fails the >= 0 test.
                // That covers a retransmitted 200 or the 200 to the BYE.
                invited[id] = -1;  // the first 200 only
            }
        }
    }
    return out;
}

void RunCalls(const TestRegistrar &reg, const std::string &user, int calls, Figures &f)
{
    TempFolder dir("bench-sipp-" + user);
    PeerProcess sipp;
    const std::string trace = dir.File("messages.log");
    std::vector<std::string> argv = bench::DialerSipp(reg, SippScenario("call_talk_bye.xml"), user);
    // SIPp runs one call at a time (-l 1), starting at most one a second (-r 1), with a 300 ms
    // talk pause (-d). Its own timeout, calls*4+60 s, runs out before the wait below, calls*5+90
    // s; for 50 calls that is 260 s against 340 s.
    argv.insert(argv.end(), {"-m", std::to_string(calls), "-l", "1", "-r", "1", "-d", "300", "-trace_msg",
                             "-message_file", trace, "-timeout", std::to_string(calls * 4 + 60) + "s"});
    sipp.Start(argv, dir.File("screen.log"), dir.Path());
    const int rc = sipp.Wait(std::chrono::seconds(calls * 5 + 90));
    if (rc < 0)
        sipp.Stop();
    // With no trace file, or an empty one, there are no times, and every call counts as failed.
    f.answerMs = AnswerTimes(ReadFile(trace));
    f.callsFailed = calls - int(f.answerMs.size());
}

// The answers the dialer got in the record-and-call rounds.
struct Rounds {
    int rounds = 0;
    int recordsTaken = 0, recordsRefused = 0;  // 200 / 403 to the record
    int callsAnswered = 0, callsRefused = 0, callsOther = 0;  // 200 / 403 / another final answer (either)
    double seconds = 0;
};

void RunRecordAndCallRounds(const TestRegistrar &reg, const std::string &user, int rounds, Rounds &r)
{
    TempFolder dir("bench-rounds-" + user);
    PeerProcess sipp;
    const std::string trace = dir.File("messages.log");
    const auto t0 = Clock::now();
    std::vector<std::string> argv = bench::DialerSipp(reg, SippScenario("record_then_answered_call.xml"), user);
    // A limit of one round at a time with a rate of 1000 a second starts the next round as soon as
    // the previous one ends.
    argv.insert(argv.end(), {"-m", std::to_string(rounds), "-l", "1", "-r", "1000", "-trace_msg", "-message_file",
                             trace, "-timeout", std::to_string(rounds + 60) + "s"});
    sipp.Start(argv, dir.File("screen.log"), dir.Path());
    if (sipp.Wait(std::chrono::seconds(rounds + 90)) < 0)
        sipp.Stop();
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.rounds = rounds;
    // Per Call-ID: an unacknowledged refusal is repeated by the registrar.
    std::set<std::string> recordsTaken, recordsRefused, callsAnswered, callsRefused, callsOther;
    for (const SipMessage &m : ParseSippTrace(ReadFile(trace))) {
        // Provisional answers and the dialer's own sent messages are not final answers to it, so
        // they are skipped.
        if (!m.received || m.status < 200)
            continue;
        const std::string cseq = m.Header("CSeq");
        const std::string id = m.Header("Call-ID");
        if (cseq.find("MESSAGE") != std::string::npos)
            (m.status == 200 ? recordsTaken : m.status == 403 ? recordsRefused : callsOther).insert(id);
        else if (cseq.find("INVITE") != std::string::npos)
            (m.status == 200 ? callsAnswered : m.status == 403 ? callsRefused : callsOther).insert(id);
    }
    r.recordsTaken = int(recordsTaken.size());
    r.recordsRefused = int(recordsRefused.size());
    r.callsAnswered = int(callsAnswered.size());
    r.callsRefused = int(callsRefused.size());
    r.callsOther = int(callsOther.size());
}

// This is the nearest-rank percentile, taken on a copy so that sorting leaves the caller's vector
// alone. The index is ceil(p*n)-1: with 50 values, p = 0.95 picks index 47 and p = 0.5 picks index
// 24. An empty vector gives -1.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    // With p of 0, the ceiling is 0 and nothing is subtracted, so index 0 is picked; min keeps the
    // index within the vector.
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

void Print(const char *name, const Figures &f)
{
    std::printf("%-22s start->registered %7.0f ms | idle: CPU %5.2f %% of a core, RSS %6.1f MB (max %6.1f) | "
                "INVITE->200 median %6.1f ms, p95 %6.1f ms over %zu calls (%d failed)\n",
                name, f.startToRegisteredMs, f.idleCpuPercent, double(f.idleRssKb) / 1024.0,
                double(f.idleRssMaxKb) / 1024.0, Percentile(f.answerMs, 0.5), Percentile(f.answerMs, 0.95),
                f.answerMs.size(), f.callsFailed);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <TarvoRemoteAgent> <bench_bare_ua> [idle seconds] [calls]\n", argv[0]);
        return 2;
    }
    // "-" is kept as it stands, because it marks the bare-UA-only run tested below.
    const std::string program = std::string(argv[1]) == "-" ? "-" : std::filesystem::absolute(argv[1]).string();
    const std::string bareUa = std::filesystem::absolute(argv[2]).string();
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
    const int calls = argc > 4 ? std::atoi(argv[4]) : 50;
    // The fifth optional argument is the number of record-and-call rounds; 0 skips them.
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 0;

    TestRegistrar reg;
    DialerReceiver dialer;
    if (!bench::StartRegistrarAndDialer(reg, dialer))
        return 1;
    TestPulseAudio pulse;
    const bool pulseUp = pulse.Start();

    // The program: config.xml with automatic answering, the ring tone off (no sound output here).
    // A program path of "-" measures the bare user agent alone.
    Figures agent;
    Rounds agentRounds;
    if (std::string(argv[1]) != "-") {
        TempFolder dir("bench-program");
        std::vector<std::string> env;
        if (pulseUp)
            env.push_back("PULSE_SERVER=" + pulse.Server());
        PeerProcess proc;
        const auto t0 = Clock::now();
        if (!bench::StartRegisteredProgram(program, reg, dialer, dir, env, proc))
            return 1;
        // This time covers writing config.xml, starting the process and registering, until the
        // dialer has heard the program's "AGENTSTS=1".
        agent.startToRegisteredMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        MeasureIdle(proc.Pid(), idleSeconds, agent);
        if (calls > 0)
            RunCalls(reg, "1001", calls, agent);
        if (rounds > 0)
            RunRecordAndCallRounds(reg, "1001", rounds, agentRounds);
        ::kill(proc.Pid(), SIGTERM);
        proc.Wait(15s);
    }

    // The bare user agent, the same way.
    Figures bare;
    // When both idle seconds and calls are zero, the bare user agent is not started, and its row
    // prints -1 throughout.
    if (idleSeconds > 0 || calls > 0) {
        TempFolder dir("bench-bare");
        // HOME points to the run's own folder, so the bare user agent keeps its files there.
        std::vector<std::string> env = {"HOME=" + dir.Path()};
        if (pulseUp)
            env.push_back("PULSE_SERVER=" + pulse.Server());
        PeerProcess proc;
        const auto t0 = Clock::now();
        // The bare user agent registers as 1002, while the program is 1001, so the dialer's calls
        // to "1002" reach only it. Its SIP port is a fresh free port.
        proc.Start({bareUa, reg.HostPort(), "1002", "agent-pw", std::to_string(testsupport::FreePort(1, true))},
                   dir.File("ua.log"), dir.Path(), env);
        // bench_bare_ua prints "REGISTERED" once, when its registration is in force; its log is
        // polled for that word for up to 30 s.
        if (!testsupport::WaitUntil(
                [&] { return ReadFile(dir.File("ua.log")).find("REGISTERED") != std::string::npos; }, 30s)) {
            std::fprintf(stderr, "the bare user agent did not register\n%s\n", ReadFile(dir.File("ua.log")).c_str());
            return 1;
        }
        bare.startToRegisteredMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        MeasureIdle(proc.Pid(), idleSeconds, bare);
        if (calls > 0)
            RunCalls(reg, "1002", calls, bare);
        ::kill(proc.Pid(), SIGTERM);
        proc.Wait(15s);
    }

    std::printf("sound: %s\n", pulseUp ? "private PulseAudio server (null sink)" : "none found");
    Print("TarvoRemoteAgent", agent);
    Print("bare liblinphone UA", bare);
    // The targets are printed for reading only; nothing here compares the figures against them,
    // and the exit code stays 0.
    std::printf("targets: idle RSS <= 60 MB, idle CPU < 0.5 %% of a core, INVITE->200 no slower than the bare UA\n");
    if (agentRounds.rounds > 0) {
        const Rounds &r = agentRounds;
        // The 403 total adds the refused records to the refused calls. The "not taken" and "not
        // answered" counts are the rounds minus the distinct Call-IDs that got a 200.
        std::printf("record-and-call rounds back to back: %d in %.1f s | records: %d taken, %d refused (403) | "
                    "calls: %d answered, %d refused (403) | %d other final answers | 403 to trusted traffic: %d, "
                    "records not taken: %d, calls not answered: %d (0 wanted)\n",
                    r.rounds, r.seconds, r.recordsTaken, r.recordsRefused, r.callsAnswered, r.callsRefused,
                    r.callsOther, r.recordsRefused + r.callsRefused, r.rounds - r.recordsTaken,
                    r.rounds - r.callsAnswered);
    }
    return 0;
}
