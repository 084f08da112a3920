// Free loopback ports for tests that run in parallel.
#pragma once

namespace testsupport {

// A port p on 127.0.0.1 such that p .. p+count-1 can be bound for UDP (and TCP when tcpToo).
// Ports are drawn at random below the kernel's ephemeral range, so parallel tests and the ports
// the kernel hands out by itself rarely meet. Returns 0 when none was found.
int FreePort(int count = 1, bool tcpToo = true);

// True when the port can be bound on 127.0.0.1 now.
bool UdpPortFree(int port);
bool TcpPortFree(int port);

}  // namespace testsupport
