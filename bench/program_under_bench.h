// The built program as the benchmarks run it: agent 1001 at the test registrar, automatic answering
// on, the ring tone off (nothing plays here), offscreen, with a home and data folders of its own.
#pragma once

#include "support/FreePort.h"
#include "support/WaitUntil.h"
#include "peers/PeerProcess.h"
#include "peers/SippPeer.h"
#include "peers/TestRegistrar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// SIPp as the dialer through the registrar to the user: the scenario, free SIP and media ports, the
// keys "dialer" and "to_user", no keyboard; the caller adds the rest (counts, rates, traces).
inline std::vector<std::string> DialerSipp(const peers::TestRegistrar &reg, const std::string &scenario,
                                           const std::string &user)
{
    return {"sipp",
            "127.0.0.1:" + std::to_string(reg.Port()),
            "-sf",
            scenario,
            "-i",
            "127.0.0.1",
            "-p",
            std::to_string(testsupport::FreePort(1, false)),
            "-mp",
            std::to_string(testsupport::FreePort(4, false)),
            "-key",
            "dialer",
            peers::TestRegistrar::kDialer,
            "-key",
            "to_user",
            user,
            "-nostdin"};
}

// The test registrar and the dialer behind it; false, with the registrar's log, when either did not start.
inline bool StartRegistrarAndDialer(peers::TestRegistrar &reg, peers::DialerReceiver &dialer)
{
    if (reg.Start() && dialer.Start(reg))
        return true;
    std::fprintf(stderr, "the registrar or the dialer did not start\n%s\n", reg.Log().c_str());
    return false;
}

// Writes the program's config.xml under dir, starts it with the extra environment and waits until
// the dialer has heard "AGENTSTS=1" (registered). False, with the program's output on standard
// error, when it does not register within 30 s.
inline bool StartRegisteredProgram(const std::string &program, const peers::TestRegistrar &reg,
                                   const peers::DialerReceiver &dialer, const peers::TempFolder &dir,
                                   const std::vector<std::string> &extraEnv, peers::PeerProcess &proc)
{
    std::filesystem::create_directories(dir.File("config/Tarvo"));
    peers::WriteFile(dir.File("config/Tarvo/config.xml"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dialer><conf><autoanswer>true</autoanswer>"
                     "<ringing>false</ringing><sipdomain>" +
                         reg.HostPort() +
                         "</sipdomain><sipauthoruser>1001</sipauthoruser><sippsd>agent-pw</sippsd><sipport>" +
                         std::to_string(testsupport::FreePort(7, true)) + "</sipport></conf></dialer>\n");
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir.Path(),
                                    "XDG_CONFIG_HOME=" + dir.File("config"), "XDG_DATA_HOME=" + dir.File("data")};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    proc.Start({program}, dir.File("program.log"), dir.Path(), env);
    const bool registered = testsupport::WaitUntil(
        [&] {
            for (const peers::SipMessage &m : dialer.Received("MESSAGE"))
                if (m.body == "AGENTSTS=1")
                    return true;
            return false;
        },
        std::chrono::seconds(30));
    if (!registered)
        std::fprintf(stderr, "the program did not register\n%s\n", peers::ReadFile(dir.File("program.log")).c_str());
    return registered;
}

// RSS once the program has settled: the lowest of a few readings a second apart, after the SIP
// transactions of the traffic have ended (a server transaction keeps its request 32 s after its answer).
inline long SettledRssKb(pid_t pid)
{
    std::this_thread::sleep_for(std::chrono::seconds(36));
    long low = peers::RssKb(pid);
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        low = std::min(low, peers::RssKb(pid));
    }
    return low;
}

}  // namespace bench
