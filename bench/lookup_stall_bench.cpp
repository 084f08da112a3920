// How long an account's registrar lookup holds the stack thread when the DNS server never answers:
// the real stack, a DNS server of this program's own that drops every question, and an account whose
// registrar is changed to another name (a lookup) in each round. Printed per round: the time
// Account::modify took, and the longest wait of a call into the stack (as Answer, End Call and the
// call report make, one every 10 ms from another thread) in the 12 s after the change.
// Usage: bench_lookup_stall [rounds, default 3]
#include "sipstack/Account.h"
#include "sipstack/Endpoint.h"
#include "support/LoopbackStack.h"
#include "support/ScriptedDns.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace sipstack;
using Clock = std::chrono::steady_clock;

namespace {

AccountConfig Config(const std::string &registrar)
{
    AccountConfig cfg;
    cfg.idUri = "sip:1001@example.test";
    cfg.regConfig.registrarUri = registrar;
    cfg.regConfig.registerOnAdd = false;  // the stack's own lookup for a REGISTER stays out of the figure
    return cfg;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tarvo-lookup-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    testsupport::ScriptedDns dns(true);
    {
        Endpoint ep;
        if (testsupport::StartLoopbackStack(ep, (dir / "stack").string(), (dir / "stack.log").string(),
                                            {dns.Server()}) == 0) {
            std::fprintf(stderr, "no SIP port\n");
            return 1;
        }
        Account acc;
        acc.create(Config("sip:127.0.0.1:5999"));  // an address: nothing to look up
        std::printf("round  modify_ms  longest_stack_call_ms  dns_questions\n");
        for (int r = 1; r <= rounds; ++r) {
            const int questions = dns.Queries();
            std::atomic<double> modifyMs{-1};
            const Clock::time_point start = Clock::now();
            std::thread change([&] {
                acc.modify(Config("sip:registrar" + std::to_string(r) + ".example.test"));
                modifyMs = Ms(Clock::now() - start);
            });
            double longest = 0;
            while (Clock::now() - start < std::chrono::seconds(12)) {
                const Clock::time_point asked = Clock::now();
                ep.run([] {});
                longest = std::max(longest, Ms(Clock::now() - asked));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            change.join();
            std::printf("%5d  %9.1f  %21.1f  %13d\n", r, modifyMs.load(), longest, dns.Queries() - questions);
        }
        ep.libDestroy();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
