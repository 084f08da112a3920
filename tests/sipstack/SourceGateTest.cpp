// The source gate on plain loopback sockets: what it takes off the stack's queue, what it answers,
// what it leaves for the stack, and how it reads SIP addresses.
#include "sipstack/SourceGate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sipstack;

namespace {

// A UDP socket on a kernel-chosen loopback port.
struct Udp {
    Udp()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Udp() { ::close(fd); }
    void SendTo(const Udp &to, const std::string &bytes) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to.port);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    std::string Receive(int timeoutMs = 500) const
    {
        timeval tv{0, timeoutMs * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    int fd = -1;
    uint16_t port = 0;
};

std::string Request(const std::string &method, const std::string &callId)
{
    return method + " sip:1001@127.0.0.1 SIP/2.0\r\n" + "Via: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK1;rport\r\n" +
           "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK0\r\n" + "From: <sip:tarvo0001@spoof.test>;tag=f1\r\n" +
           "To: <sip:1001@127.0.0.1>\r\n" + "Call-ID: " + callId + "\r\n" + "CSeq: 1 " + method +
           "\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace

TEST(SourceGate, UntrustedDatagramsAreTakenOffAndAnsweredTheTrustedOneStaysForTheStack)
{
    Udp stack, registrar, intruder;
    std::vector<std::string> log;
    SourceGate gate;
    gate.m_log = [&](const std::string &line) { log.push_back(line); };
    gate.SetSocket(stack.fd, stack.port);
    gate.SetTrusted({{"127.0.0.1", registrar.port}});

    intruder.SendTo(stack, Request("INVITE", "evil-1"));
    intruder.SendTo(stack, Request("ACK", "evil-1"));  // never answered
    intruder.SendTo(stack, "SIP/2.0 200 OK\r\nCall-ID: evil-2\r\n\r\n");  // a response: dropped
    registrar.SendTo(stack, Request("INVITE", "good-1"));
    intruder.SendTo(stack, Request("MESSAGE", "evil-3"));
    usleep(20000);

    ASSERT_EQ(gate.Screen(), SourceGate::Head::Trusted);
    const std::string answer = intruder.Receive();
    EXPECT_EQ(answer.rfind("SIP/2.0 403 Forbidden\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Via: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK1;rport\r\nVia: SIP/2.0/UDP 10.0.0.1"),
              std::string::npos);
    EXPECT_NE(answer.find("Call-ID: evil-1\r\n"), std::string::npos);
    EXPECT_NE(answer.find("To: <sip:1001@127.0.0.1>;tag="), std::string::npos);
    EXPECT_EQ(intruder.Receive(100), "");  // nothing for the ACK or the response
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("refused INVITE from 127.0.0.1:" + std::to_string(intruder.port)), std::string::npos);
    EXPECT_TRUE(gate.TrustedCallId("good-1"));
    EXPECT_FALSE(gate.TrustedCallId("evil-1"));

    // The registrar's datagram is still first in the queue: the stack reads it next.
    char buf[4096];
    ASSERT_GT(::recv(stack.fd, buf, sizeof buf, MSG_DONTWAIT), 0);
    EXPECT_EQ(std::string(buf, 6), "INVITE");
    EXPECT_EQ(gate.Screen(), SourceGate::Head::Empty);  // the MESSAGE behind it is refused in turn
    EXPECT_NE(intruder.Receive().find("Call-ID: evil-3"), std::string::npos);
    EXPECT_FALSE(gate.TrustedCallId("evil-3"));
    EXPECT_LT(::recv(stack.fd, buf, sizeof buf, MSG_DONTWAIT), 0);
}

TEST(SourceGate, WithoutASocketEverythingPasses)
{
    SourceGate gate;
    EXPECT_EQ(gate.Screen(), SourceGate::Head::Empty);
    EXPECT_TRUE(gate.TrustedCallId("anything"));
}

TEST(SourceGate, SipAddressesResolveToTheirTransportAddresses)
{
    struct Case {
        const char *uri;
        std::vector<TransportAddress> want;
    };
    const Case cases[] = {
        {"sip:127.0.0.1", {{"127.0.0.1", 5060}}},
        {"sip:127.0.0.1:5070", {{"127.0.0.1", 5070}}},
        {"<sip:127.0.0.1:5080;transport=udp>", {{"127.0.0.1", 5080}}},
        {"sip:127.0.0.1;transport=tls", {{"127.0.0.1", 5061}}},
        {"sips:1001@127.0.0.2", {{"127.0.0.2", 5061}}},
        {"sip:[::1]:5062", {{"::1", 5062}}},
        {"sip:localhost:5090", {{"127.0.0.1", 5090}}},
        {"sip:127.0.0.1:99999", {}},
        {"sip:", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        std::vector<TransportAddress> got = ResolveSipUri(c.uri);
        if (std::string(c.uri) == "sip:localhost:5090") {
            // localhost may also resolve to ::1; the IPv4 address must be among them.
            EXPECT_NE(std::find(got.begin(), got.end(), c.want[0]), got.end());
            continue;
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(SourceGate, CallIdIsReadInFullAndCompactForm)
{
    EXPECT_EQ(SipCallId("INVITE sip:a@b SIP/2.0\r\nCall-ID:  abc@host \r\n\r\n"), "abc@host");
    EXPECT_EQ(SipCallId("MESSAGE sip:a@b SIP/2.0\r\ni: short\r\n\r\n"), "short");
    EXPECT_EQ(SipCallId("MESSAGE sip:a@b SIP/2.0\r\n\r\nCall-ID: in-body\r\n"), "");
}
