// The built program as the benchmarks run it: agent 1001 at the test registrar, automatic answering
// on, the ring tone off (nothing plays here), offscreen, with a home and data folders of its own.
#pragma once

#include "support/FreePort.h"
#include "peers/PeerProcess.h"
#include "peers/SippPeer.h"
#include "peers/TestRegistrar.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline bool WaitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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
    const bool registered = WaitUntil(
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

}  // namespace bench
