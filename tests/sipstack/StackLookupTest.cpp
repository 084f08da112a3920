// The lookups of the accounts' registrars by the real stack, against a DNS server of the test's own
// that holds its answers back until the test lets them go: creating or changing an account does not
// wait for the lookup, its answer comes into force when it comes, an answer for an account that has
// changed or gone since is dropped, and the stack shuts down while a lookup waits. Whether an address
// is trusted is seen from outside: the stack answers an OPTIONS only from a trusted one.
#include "sipstack/Account.h"
#include "sipstack/Endpoint.h"
#include "support/LoopbackStack.h"
#include "support/LoopbackUdp.h"
#include "support/ScriptedDns.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <poll.h>
#include <random>

using namespace sipstack;
using namespace std::chrono_literals;
using testsupport::LoopbackUdp;
using testsupport::ScriptedDns;

namespace {

class StackLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("tarvo-lookup-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(m_dir);
        m_port = testsupport::StartLoopbackStack(m_ep, (m_dir / "stack").string(), (m_dir / "stack.log").string(),
                                                 {m_dns.Server()});
        ASSERT_NE(m_port, 0);
    }
    void TearDown() override
    {
        m_ep.libDestroy();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // An account that registers nowhere (the stack asks no DNS server of its own) with this registrar.
    static AccountConfig Config(const std::string &registrar)
    {
        AccountConfig cfg;
        cfg.idUri = "sip:1001@example.test";
        cfg.regConfig.registrarUri = registrar;
        cfg.regConfig.registerOnAdd = false;
        return cfg;
    }
    static std::string At(const std::string &host, const LoopbackUdp &peer)
    {
        return "sip:" + host + ":" + std::to_string(peer.port);
    }
    // An OPTIONS to the stack from the socket.
    void Probe(const LoopbackUdp &from)
    {
        const std::string n = std::to_string(++m_probes);
        const std::string me = "127.0.0.1:" + std::to_string(from.port);
        from.SendToPort(m_port, "OPTIONS sip:1001@127.0.0.1:" + std::to_string(m_port) +
                                    " SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bKprobe" + n +
                                    ";rport\r\nFrom: <sip:probe@" + me + ">;tag=p" + n +
                                    "\r\nTo: <sip:1001@127.0.0.1>\r\nCall-ID: probe-" + n +
                                    "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    }
    // True once the stack answers an OPTIONS from the socket: asked again every 250 ms without answer.
    bool TrustedWithin(const LoopbackUdp &from, std::chrono::seconds ceiling)
    {
        const auto end = std::chrono::steady_clock::now() + ceiling;
        while (std::chrono::steady_clock::now() < end) {
            Probe(from);
            pollfd answer{from.fd, POLLIN, 0};
            if (::poll(&answer, 1, 250) == 1 && from.Receive().rfind("SIP/2.0 200", 0) == 0)
                return true;
        }
        return false;
    }
    // The lookup of the name has asked the DNS server.
    bool Asked(const std::string &name)
    {
        return testsupport::WaitUntil(
            [&] { return m_dns.QueriesOf("A " + name) + m_dns.QueriesOf("SRV _sip._udp." + name) > 0; }, 60s);
    }

    std::filesystem::path m_dir;
    ScriptedDns m_dns;
    Endpoint m_ep;
    uint16_t m_port = 0;
    int m_probes = 0;
};

}  // namespace

// The account is made while the DNS server holds the answer back, and the server answers only once
// the account is made: the lookup must not have held the stack (or it would have given up by then),
// so the answer comes into force.
TEST_F(StackLookup, AnAccountIsMadeBeforeItsLookupIsAnsweredAndTheAnswerComesIntoForce)
{
    const LoopbackUdp registrar;
    m_dns.AddHost("registrar.example.test", "127.0.0.1");
    m_dns.Hold();
    Account acc;
    acc.create(Config(At("registrar.example.test", registrar)));
    ASSERT_TRUE(Asked("registrar.example.test"));
    m_dns.Release();
    EXPECT_TRUE(TrustedWithin(registrar, 60s));
}

// The registrar changes while the lookup of the first one waits; the first one's answer comes
// after: only the new registrar is trusted.
TEST_F(StackLookup, AnAnswerForAnAccountThatChangedSinceIsDropped)
{
    const LoopbackUdp before, after;
    m_dns.AddHost("before.example.test", "127.0.0.1");
    m_dns.AddHost("after.example.test", "127.0.0.1");
    m_dns.Hold();
    Account acc;
    acc.create(Config(At("before.example.test", before)));
    ASSERT_TRUE(Asked("before.example.test"));
    acc.modify(Config(At("after.example.test", after)));
    m_dns.Release();
    ASSERT_TRUE(TrustedWithin(after, 60s));
    // In the order sent: by the time the new registrar's OPTIONS is answered, the old one's was read.
    Probe(before);
    Probe(after);
    EXPECT_EQ(after.Receive().rfind("SIP/2.0 200", 0), 0u);
    EXPECT_TRUE(before.Pending().empty());
}

// An account removed while its lookup waits, and the stack shut down while another one waits: the
// shutdown ends (the lookup is cut short), nothing of either is left to run after.
TEST_F(StackLookup, TheStackShutsDownWhileALookupWaits)
{
    m_dns.Hold();
    {
        Account gone;
        gone.create(Config("sip:gone.example.test"));
        ASSERT_TRUE(Asked("gone.example.test"));
    }
    Account acc;
    acc.create(Config("sip:held.example.test"));
    ASSERT_TRUE(Asked("held.example.test"));
    auto destroyed = std::async(std::launch::async, [&] { m_ep.libDestroy(); });
    ASSERT_EQ(destroyed.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(m_ep.libGetState(), kLibNull);
    m_dns.Release();
}
