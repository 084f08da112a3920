// The source gate on plain loopback sockets: its socket filter keeps what comes from the trusted
// transport addresses and drops the rest (IPv4, IPv6, a dual-stack socket), is replaced as a whole,
// drops everything when a set's filter cannot be put on, and the gate's look at the head of the
// queue keeps a MESSAGE's whole body; how it reads SIP addresses.
#include "sipstack/SourceGate.h"
#include "support/LoopbackUdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sipstack;
using testsupport::LoopbackUdp;

TEST(SourceGate, FilterKeepsOnlyDatagramsFromTrustedAddressAndPort)
{
    LoopbackUdp stack;
    LoopbackUdp trusted("127.0.0.2");
    LoopbackUdp otherPort("127.0.0.2");
    LoopbackUdp otherAddress("127.0.0.3", trusted.port);  // the trusted port number at another address
    LoopbackUdp otherBoth("127.0.0.4");
    ASSERT_TRUE(trusted.bound && otherPort.bound && otherAddress.bound && otherBoth.bound);
    SourceGate gate;
    gate.m_log = [](const std::string &) {};
    gate.SetSocket(stack.fd);
    gate.SetTrusted({{"127.0.0.2", trusted.port}, {"127.0.0.5", otherBoth.port}});

    // What passes stays in order, so anything untrusted that passed would come before "t2".
    for (const LoopbackUdp *u : {&otherPort, &otherAddress, &otherBoth})
        u->SendTo(stack, "untrusted");
    trusted.SendTo(stack, "t1");
    for (const LoopbackUdp *u : {&otherPort, &otherAddress, &otherBoth})
        u->SendTo(stack, "untrusted");
    trusted.SendTo(stack, "t2");
    EXPECT_EQ(stack.Receive(), "t1");
    EXPECT_EQ(stack.Receive(), "t2");
    EXPECT_TRUE(stack.Empty());
}

TEST(SourceGate, FilterIsReplacedWhenTheTrustedSetChangesAndNothingPassesWithoutOne)
{
    LoopbackUdp stack, a("127.0.0.2"), b("127.0.0.3");
    ASSERT_TRUE(a.bound && b.bound);
    a.SendTo(stack, "before the gate");  // queued before the filter: taken off by SetSocket
    SourceGate gate;
    gate.m_log = [](const std::string &) {};
    gate.SetSocket(stack.fd);
    a.SendTo(stack, "nothing trusted yet");
    b.SendTo(stack, "nothing trusted yet");
    gate.SetTrusted({{"127.0.0.2", a.port}});
    b.SendTo(stack, "b untrusted");
    a.SendTo(stack, "a1");
    gate.SetTrusted({{"127.0.0.3", b.port}});
    a.SendTo(stack, "a untrusted now");
    b.SendTo(stack, "b1");
    EXPECT_EQ(stack.Receive(), "a1");
    EXPECT_EQ(stack.Receive(), "b1");
    EXPECT_TRUE(stack.Empty());
}

TEST(SourceGate, FilterOnADualStackSocketScreensIpv6AndIpv4)
{
    LoopbackUdp stack("::");
    LoopbackUdp v6("::1"), v6OtherPort("::1"), v4("127.0.0.2"), v4Mapped("127.0.0.3"), v4Other("127.0.0.4");
    ASSERT_TRUE(stack.bound && v6.bound && v6OtherPort.bound && v4.bound && v4Mapped.bound && v4Other.bound);
    SourceGate gate;
    gate.m_log = [](const std::string &) {};
    gate.SetSocket(stack.fd);
    gate.SetTrusted({{"::1", v6.port}, {"127.0.0.2", v4.port}, {"::ffff:127.0.0.3", v4Mapped.port}});

    v6OtherPort.SendTo(stack, "untrusted", "::1");
    v4Other.SendTo(stack, "untrusted");
    v6.SendTo(stack, "v6", "::1");
    v6OtherPort.SendTo(stack, "untrusted", "::1");
    v4.SendTo(stack, "v4");
    v4Other.SendTo(stack, "untrusted");
    v4Mapped.SendTo(stack, "mapped");
    EXPECT_EQ(stack.Receive(), "v6");
    EXPECT_EQ(stack.Receive(), "v4");
    EXPECT_EQ(stack.Receive(), "mapped");
    EXPECT_TRUE(stack.Empty());
}

namespace {

// n trusted addresses: the one given, the others 127.1.x.y at port 5060.
std::vector<TransportAddress> ManyAddresses(size_t n, const TransportAddress &also)
{
    std::vector<TransportAddress> set = {also};
    for (size_t i = 0; set.size() < n; ++i)
        set.push_back({"127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), 5060});
    return set;
}

// Whether the kernel refuses this set's filter on a fresh socket, or in place of a one-address filter.
bool KernelRefuses(const std::vector<TransportAddress> &set, bool replacing)
{
    LoopbackUdp scratch;
    std::vector<sock_filter> small = SourceFilter({set.front()}), program = SourceFilter(set);
    sock_fprog before{static_cast<unsigned short>(small.size()), small.data()};
    sock_fprog wanted{static_cast<unsigned short>(program.size()), program.data()};
    if (replacing && ::setsockopt(scratch.fd, SOL_SOCKET, SO_ATTACH_FILTER, &before, sizeof before) != 0)
        return false;
    return ::setsockopt(scratch.fd, SOL_SOCKET, SO_ATTACH_FILTER, &wanted, sizeof wanted) != 0;
}

struct UnscreenableSet {
    const char *name;
    size_t addresses;
    bool oneProgram;  // the set's filter is within one program's instructions
    bool replacing;  // a working set is in force before; else it is the socket's first filter
};

class SourceGateUnscreenable : public testing::TestWithParam<UnscreenableSet> {};

}  // namespace

// A set whose filter cannot be put on the socket: beyond the 4096 instructions of one program (900
// addresses), or within them but refused by the kernel for its memory (817 addresses, the most one
// program holds; net.core.optmem_max decides: 131072 refuses it, and a replacement from 327 on).
// Neither the old set nor an open socket may stay: the socket drops everything, even what comes from
// an address of the set, and the gate says so.
TEST_P(SourceGateUnscreenable, TheSocketDropsEverythingAndTheGateSaysSo)
{
    const UnscreenableSet c = GetParam();
    LoopbackUdp stack, a("127.0.0.2");
    ASSERT_TRUE(a.bound);
    const std::vector<TransportAddress> big = ManyAddresses(c.addresses, {"127.0.0.2", a.port});
    ASSERT_EQ(!SourceFilter(big).empty(), c.oneProgram);
    if (c.oneProgram && !KernelRefuses(big, c.replacing))
        GTEST_SKIP() << "this kernel takes the filter of " << big.size() << " addresses (net.core.optmem_max)";
    SourceGate gate;
    std::vector<std::string> log;
    gate.m_log = [&](const std::string &line) { log.push_back(line); };
    if (c.replacing) {
        gate.SetSocket(stack.fd);
        gate.SetTrusted({{"127.0.0.2", a.port}});
        a.SendTo(stack, "a1");
        ASSERT_EQ(stack.Receive(), "a1");
        gate.SetTrusted(big);
    } else {
        gate.SetTrusted(big);
        gate.SetSocket(stack.fd);
    }
    EXPECT_TRUE(gate.ScreeningFailed());
    EXPECT_TRUE(gate.Trusted().empty()) << gate.Trusted().size() << " addresses said to be trusted";
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("could not be attached"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find("nothing is received"), std::string::npos) << log.back();
    a.SendTo(stack, "dropped: the set is not in force");

    // A set that fits is in force again; what came before it was dropped.
    gate.SetTrusted({{"127.0.0.2", a.port}});
    EXPECT_FALSE(gate.ScreeningFailed());
    EXPECT_EQ(gate.Trusted().size(), 1u);
    a.SendTo(stack, "a2");
    EXPECT_EQ(stack.Receive(), "a2");
    EXPECT_TRUE(stack.Empty());
}

INSTANTIATE_TEST_SUITE_P(Sets, SourceGateUnscreenable,
                         testing::Values(UnscreenableSet{"TooManyForOneProgramAsFirstFilter", 900, false, false},
                                         UnscreenableSet{"TooManyForOneProgramInPlaceOfAnother", 900, false, true},
                                         UnscreenableSet{"RefusedByTheKernelAsFirstFilter", 817, true, false},
                                         UnscreenableSet{"RefusedByTheKernelInPlaceOfAnother", 817, true, true}),
                         [](const testing::TestParamInfo<UnscreenableSet> &info) { return info.param.name; });

TEST(SourceGate, AGateThatCannotPutEvenTheDropAllFilterOnSaysSo)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    SourceGate gate;
    std::vector<std::string> log;
    gate.m_log = [&](const std::string &line) { log.push_back(line); };
    gate.SetTrusted({{"127.0.0.2", 5060}});
    gate.SetSocket(pipeFds[0]);  // not a socket: no filter goes on
    EXPECT_TRUE(gate.ScreeningFailed());
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("nor one that drops everything"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find("still taken from everywhere"), std::string::npos) << log.back();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(SourceGate, LookAtTheHeadKeepsAMessagesWholeBodyAndLeavesTheDatagram)
{
    LoopbackUdp stack, registrar("127.0.0.2");
    SourceGate gate;
    gate.m_log = [](const std::string &) {};
    gate.SetSocket(stack.fd);
    gate.SetTrusted({{"127.0.0.2", registrar.port}});
    EXPECT_FALSE(gate.Peek());

    const std::string body("TARVOACDCALL=+|*0-3c+|*1-Jo\0an+|*", 33);
    const std::string message =
        "MESSAGE sip:1001@127.0.0.1 SIP/2.0\r\nCall-ID: m-1\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body + "trailing bytes";
    registrar.SendTo(stack, message);
    registrar.SendTo(stack, "INVITE sip:1001@127.0.0.1 SIP/2.0\r\nCall-ID: i-1\r\n\r\n");
    pollfd waiting{stack.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
    EXPECT_TRUE(gate.Peek());
    EXPECT_EQ(gate.TakeMessageBody("m-1"), body);
    EXPECT_EQ(gate.TakeMessageBody("m-1"), std::nullopt);  // asked once
    EXPECT_EQ(stack.Receive(), message);  // the stack still reads it
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
    EXPECT_TRUE(gate.Peek());
    EXPECT_EQ(gate.TakeMessageBody("i-1"), std::nullopt);  // not a MESSAGE
    EXPECT_NE(stack.Receive(), "");
    EXPECT_FALSE(gate.Peek());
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
