// The lookup thread against a DNS server of the test's own that holds its answers back or never
// answers: only the request in force of each owner delivers what it found, a request superseded or
// cancelled while its lookup waits delivers nothing, and stopping cuts the lookup under way short.
#include "sipstack/LookupThread.h"
#include "support/ScriptedDns.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace sipstack;
using namespace std::chrono_literals;
using testsupport::ScriptedDns;

namespace {

bool Asked(const ScriptedDns &dns, const std::string &name)
{
    return testsupport::WaitUntil([&] { return dns.QueriesOf("A " + name) > 0; }, 60s);
}

}  // namespace

TEST(LookupThread, OnlyTheRequestInForceDeliversWhatItFound)
{
    ScriptedDns dns;
    dns.AddHost("first.example.test", "127.0.0.1");
    dns.AddHost("second.example.test", "127.0.0.2");
    dns.AddHost("other.example.test", "127.0.0.3");
    dns.Hold();
    const SipTarget first = *ParseSipTarget("sip:first.example.test"),
                    second = *ParseSipTarget("sip:second.example.test"),
                    other = *ParseSipTarget("sip:other.example.test");
    LookupThread lookups;
    const uint64_t superseded = lookups.Request(1, {first}, {dns.Server()});
    ASSERT_TRUE(Asked(dns, "first.example.test"));
    const uint64_t inForce = lookups.Request(1, {second}, {dns.Server()});  // the account changed
    const uint64_t cancelled = lookups.Request(2, {other}, {dns.Server()});
    lookups.Cancel(2);  // the account went
    dns.Release();

    std::vector<LookupThread::Done> delivered;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            for (LookupThread::Done &d : lookups.Take())
                delivered.push_back(std::move(d));
            return !delivered.empty() && delivered.back().serial == inForce;
        },
        60s));
    ASSERT_EQ(delivered.size(), 1u) << "serial " << delivered.front().serial << " (superseded " << superseded
                                    << ", cancelled " << cancelled << ")";
    EXPECT_EQ(delivered[0].owner, 1);
    ASSERT_EQ(delivered[0].found.count(second.Key()), 1u);
    EXPECT_EQ(delivered[0].found[second.Key()].All(), (std::vector<TransportAddress>{{"127.0.0.2", 5060}}));
    lookups.Stop();
    EXPECT_TRUE(lookups.Take().empty());
}

TEST(LookupThread, StoppingCutsTheLookupUnderWayShort)
{
    ScriptedDns dns(true);
    LookupThread lookups;
    ASSERT_NE(lookups.Request(1, {*ParseSipTarget("sip:silent.example.test")}, {dns.Server()}), 0u);
    ASSERT_TRUE(Asked(dns, "silent.example.test"));
    auto stopped = std::async(std::launch::async, [&] { lookups.Stop(); });
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(lookups.Take().empty());
    EXPECT_EQ(lookups.Request(1, {*ParseSipTarget("sip:silent.example.test")}, {dns.Server()}), 0u);
}
