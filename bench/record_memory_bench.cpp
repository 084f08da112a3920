// bench_record_memory: the program's memory over a working day's dialer traffic. Against the test
// registrar (kamailio) and a SIPp dialer, the built program takes records with a note of 20 KB (or of
// the length given: 1 floods it with tiny records): first many records with no call (RSS before and
// after, per record), then one call that takes them, then rounds of a record and its call (per
// round). Run through bench/record_memory_bench.sh, which builds the Release program first.
//
// usage: bench_record_memory <TarvoRemoteAgent> [records (5000)] [record-and-call rounds (500)]
//                            [note bytes (20480)]
#include "program_under_bench.h"
#include "support/FreePort.h"
#include "peers/PeerProcess.h"
#include "peers/SippPeer.h"
#include "peers/TestRegistrar.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace peers;
using namespace std::chrono_literals;

namespace {

size_t g_noteBytes = 20 * 1024;

// The dialer's record MESSAGE (through the registrar, answering its challenge): id [call_number],
// a name, a phone and a note of g_noteBytes. With a call after it, the two share the Call-ID (SIPp
// matches answers by it); they are different transactions all the same.
std::string RecordMessage()
{
    const std::string body = "TARVOACDCALL=+|*0-[call_number]+|*1-Zhang+|*2-San+|*3-13800138000+|*14-" +
                             std::string(g_noteBytes, 'n') + "+|*";
    std::string m;
    for (int cseq : {1, 2}) {
        m += "  <send retrans=\"500\">\n    <![CDATA[\n"
             "      MESSAGE sip:[to_user]@[remote_ip]:[remote_port] SIP/2.0\n"
             "      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport\n"
             "      From: <sip:[dialer]@[remote_ip]:[remote_port]>;tag=[pid]rec[call_number]\n"
             "      To: <sip:[to_user]@[remote_ip]:[remote_port]>\n"
             "      Call-ID: [call_id]\n"
             "      CSeq: " +
             std::to_string(cseq) + " MESSAGE\n" + (cseq == 2 ? "      [authentication]\n" : "") +
             "      Max-Forwards: 70\n"
             "      Content-Type: text/plain\n"
             "      Content-Length: [len]\n\n      " +
             body + "\n    ]]>\n  </send>\n";
        m += cseq == 1 ? "  <recv response=\"407\" auth=\"true\"/>\n" : "  <recv response=\"200\"/>\n";
    }
    return m;
}

// The dialer's call: INVITE, ACK, the -d pause, BYE; then a pause for the agent to become available.
std::string CallMessages()
{
    return R"(  <send retrans="500">
    <![CDATA[
      INVITE sip:[to_user]@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
      From: <sip:[dialer]@dialer.test>;tag=[pid]call[call_number]
      To: <sip:[to_user]@[remote_ip]:[remote_port]>
      Call-ID: [call_id]
      CSeq: 1 INVITE
      Contact: <sip:[dialer]@[local_ip]:[local_port]>
      Max-Forwards: 70
      Content-Type: application/sdp
      Content-Length: [len]

      v=0
      o=dialer 53655765 2353687637 IN IP[local_ip_type] [local_ip]
      s=-
      c=IN IP[local_ip_type] [local_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 0 8
      a=rtpmap:0 PCMU/8000
      a=rtpmap:8 PCMA/8000
    ]]>
  </send>
  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true" timeout="30000"/>
  <send>
    <![CDATA[
      ACK [next_url] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
      From: <sip:[dialer]@dialer.test>;tag=[pid]call[call_number]
      To: <sip:[to_user]@[remote_ip]:[remote_port]>[peer_tag_param]
      Call-ID: [call_id]
      CSeq: 1 ACK
      [routes]
      Contact: <sip:[dialer]@[local_ip]:[local_port]>
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <pause/>
  <send retrans="500">
    <![CDATA[
      BYE [next_url] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
      From: <sip:[dialer]@dialer.test>;tag=[pid]call[call_number]
      To: <sip:[to_user]@[remote_ip]:[remote_port]>[peer_tag_param]
      Call-ID: [call_id]
      CSeq: 2 BYE
      [routes]
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <recv response="200"/>
  <pause milliseconds="1500"/>
)";
}

std::string Scenario(const std::string &name, const std::string &steps)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<!DOCTYPE scenario SYSTEM \"sipp.dtd\">\n"
           "<scenario name=\"" +
           name + "\">\n" + steps + "</scenario>\n";
}

// Runs SIPp on scenario for count rounds (one at a time when serial), without a message trace.
bool RunSipp(const TestRegistrar &reg, const std::string &scenario, int count, bool serial, const TempFolder &dir)
{
    PeerProcess sipp;
    std::vector<std::string> argv = bench::DialerSipp(reg, scenario, "1001");
    argv.insert(argv.end(),
                {"-m", std::to_string(count), "-l", serial ? "1" : "5", "-r", serial ? "10" : "50", "-d", "300", "-au",
                 TestRegistrar::kDialer, "-ap", TestRegistrar::kDialerPassword, "-trace_err", "-error_file",
                 dir.File("sipp-errors.log"), "-timeout", std::to_string(count * 6 + 120) + "s"});
    if (!sipp.Start(argv, dir.File("sipp-screen.log"), dir.Path()))
        return false;
    const int rc = sipp.Wait(std::chrono::seconds(count * 7 + 180));
    if (rc < 0)
        sipp.Stop();
    if (rc != 0)
        std::fprintf(stderr, "SIPp ended with %d\n%s\n", rc, ReadFile(dir.File("sipp-errors.log")).c_str());
    return rc == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <TarvoRemoteAgent> [records] [record-and-call rounds] [note bytes]\n", argv[0]);
        return 2;
    }
    const std::string program = std::filesystem::absolute(argv[1]).string();
    const int records = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 500;
    if (argc > 4)
        g_noteBytes = static_cast<size_t>(std::max(1, std::atoi(argv[4])));

    TestRegistrar reg;
    DialerReceiver dialer;
    if (!bench::StartRegistrarAndDialer(reg, dialer))
        return 1;
    TempFolder dir("bench-records");
    WriteFile(dir.File("records.xml"), Scenario("records", RecordMessage()));
    WriteFile(dir.File("record_call.xml"), Scenario("record and call", RecordMessage() + CallMessages()));
    WriteFile(dir.File("call.xml"), Scenario("call", CallMessages()));

    PeerProcess proc;
    if (!bench::StartRegisteredProgram(program, reg, dialer, dir, {}, proc))
        return 1;
    const pid_t pid = proc.Pid();
    auto mb = [](long kb) { return double(kb) / 1024.0; };

    const long start = bench::SettledRssKb(pid);
    std::printf("registered, idle:                       RSS %7.1f MB\n", mb(start));
    std::fflush(stdout);

    bool ok = RunSipp(reg, dir.File("records.xml"), records, false, dir);
    const long afterRecords = bench::SettledRssKb(pid);
    std::printf("%5d records, notes of %6zu bytes, no call: RSS %7.1f MB (%+.1f MB, %+.2f KB a record)%s\n", records,
                g_noteBytes, mb(afterRecords), mb(afterRecords - start),
                double(afterRecords - start) / std::max(1, records), ok ? "" : " [SIPp failed]");
    std::fflush(stdout);

    ok = RunSipp(reg, dir.File("call.xml"), 1, true, dir);
    const long afterCall = bench::SettledRssKb(pid);
    std::printf("one call takes them:                     RSS %7.1f MB (%+.1f MB)%s\n", mb(afterCall),
                mb(afterCall - afterRecords), ok ? "" : " [SIPp failed]");
    std::fflush(stdout);

    ok = RunSipp(reg, dir.File("record_call.xml"), rounds, true, dir);
    const long afterRounds = bench::SettledRssKb(pid);
    std::printf("%5d rounds of a record and its call:   RSS %7.1f MB (%+.1f MB, %+.2f KB a round)%s\n", rounds,
                mb(afterRounds), mb(afterRounds - afterCall), double(afterRounds - afterCall) / std::max(1, rounds),
                ok ? "" : " [SIPp failed]");
    // Reports carry the record back and are too long for a message here; the state each call sets
    // tells that the program took the call.
    std::printf(
        "calls the program took (\"AGENTSTS=2\" received by the dialer): %zu of %d\n",
        [&] {
            size_t n = 0;
            for (const SipMessage &m : dialer.Received("MESSAGE"))
                n += m.body == "AGENTSTS=2";
            return n;
        }(),
        rounds + 1);
    ::kill(pid, SIGTERM);
    proc.Wait(15s);
    return 0;
}
