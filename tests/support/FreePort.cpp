// Free loopback ports for tests that run in parallel.
#include "support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

static bool CanBind(int type, int port)
{
    int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

bool UdpPortFree(int port) { return CanBind(SOCK_DGRAM, port); }

bool TcpPortFree(int port) { return CanBind(SOCK_STREAM, port); }

int FreePort(int count, bool tcpToo)
{
    // Seeded per thread from random_device mixed with the process id, so parallel test processes
    // draw different sequences.
    static thread_local std::mt19937 rng{std::random_device{}() ^ static_cast<unsigned>(getpid())};
    // The upper bound keeps base + count - 1 at or below 31999.
    std::uniform_int_distribution<int> pick(20000, 32000 - count);
    // Gives up after 500 draws and returns 0.
    for (int attempt = 0; attempt < 500; ++attempt) {
        int base = pick(rng);
        bool ok = true;
        for (int p = base; ok && p < base + count; ++p)
            ok = UdpPortFree(p) && (!tcpToo || TcpPortFree(p));
        if (ok)
            return base;
    }
    return 0;
}

}  // namespace testsupport
