// A UDP socket of a test's own on a loopback address: it sends datagrams where it is told and reads
// what comes back.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A UDP socket on a loopback address (IPv4 or IPv6 text) and a port (0: the kernel's choice). An
// IPv6 socket takes IPv4 too (bound to "::" it is a dual-stack socket).
struct LoopbackUdp {
    explicit LoopbackUdp(const std::string &ip = "127.0.0.1", uint16_t wantedPort = 0)
    {
        sockaddr_storage ss{};
        socklen_t len = Address(ip, wantedPort, ss);
        fd = ::socket(ss.ss_family, SOCK_DGRAM, 0);
        int v6only = 0;
        if (ss.ss_family == AF_INET6)
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&ss), len) == 0;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
        port = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                                              : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    }
    ~LoopbackUdp() { ::close(fd); }
    // To the other socket's port at this loopback address.
    void SendTo(const LoopbackUdp &to, const std::string &bytes, const std::string &toIp = "127.0.0.1") const
    {
        SendToPort(to.port, bytes, toIp);
    }
    // To a port at this loopback address.
    void SendToPort(uint16_t toPort, const std::string &bytes, const std::string &toIp = "127.0.0.1") const
    {
        sockaddr_storage ss{};
        const socklen_t len = Address(toIp, toPort, ss);
        ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&ss), len),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next datagram, waiting for it at most 5 s; empty when none came.
    std::string Receive() const
    {
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    bool Empty() const
    {
        char buf[16];
        return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) < 0;
    }
    // Every datagram waiting for this socket, without waiting for more.
    std::vector<std::string> Pending() const
    {
        std::vector<std::string> got;
        char buf[65536];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) >= 0;)
            got.emplace_back(buf, static_cast<size_t>(n));
        return got;
    }
    int fd = -1;
    uint16_t port = 0;
    bool bound = false;

    // The socket address of an IPv4 or IPv6 text at a port; its length.
    static socklen_t Address(const std::string &ip, uint16_t atPort, sockaddr_storage &ss)
    {
        if (ip.find(':') != std::string::npos) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(atPort);
            inet_pton(AF_INET6, ip.c_str(), &a->sin6_addr);
            return sizeof *a;
        }
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(atPort);
        inet_pton(AF_INET, ip.c_str(), &a->sin_addr);
        return sizeof *a;
    }
};

}  // namespace testsupport
