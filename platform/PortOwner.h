// Finds the processes that hold a local UDP or TCP port, from /proc: the socket inodes on the port in
// /proc/net/{udp,udp6,tcp,tcp6}, the process whose /proc/<pid>/fd holds one of them, and its
// /proc/<pid>/exe. Processes whose descriptors or file name cannot be read are left out.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

enum class PortProtocol { Udp, Tcp };

struct PortOwner {
    pid_t pid = 0;
    std::string exePath;  // the process's program file
};

// Every process but excludePid that holds port, one entry per process, in ascending pid order.
// procRoot is "/proc" except in tests.
std::vector<PortOwner> FindPortOwners(PortProtocol protocol, int port, pid_t excludePid,
                                      const std::string &procRoot = "/proc");

// The socket inodes bound to port (local address) in one /proc/net table file; unreadable: none.
std::vector<unsigned long> SocketInodesOnPort(const std::string &tablePath, int port);
