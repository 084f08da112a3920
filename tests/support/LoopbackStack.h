// A stack of our facade on loopback for the tests and benchmarks that drive it directly: its data
// and log where the caller says, its DNS servers (empty: the system's), one UDP transport on a free
// port, started.
#pragma once

#include "sipstack/Endpoint.h"
#include "support/FreePort.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The stack's SIP port, or 0 when no UDP transport could be made (the stack is then not started).
inline uint16_t StartLoopbackStack(sipstack::Endpoint &ep, const std::string &dataDir, const std::string &logFile,
                                   std::vector<std::string> nameservers = {}, unsigned logLevel = 5)
{
    ep.libCreate();
    sipstack::EpConfig cfg;
    cfg.hostConfig.bindAddress = "127.0.0.1";
    cfg.hostConfig.dataDir = dataDir;
    cfg.logConfig.level = logLevel;
    cfg.logConfig.filename = logFile;
    cfg.uaConfig.nameserver = std::move(nameservers);
    ep.libInit(cfg);
    const int port = FreePort(1, false);
    sipstack::TransportConfig transport;
    transport.port = static_cast<unsigned>(port);
    if (port <= 0 || ep.transportCreate(sipstack::kTransportUdp, transport) < 0)
        return 0;
    ep.libStart();
    return static_cast<uint16_t>(port);
}

}  // namespace testsupport
