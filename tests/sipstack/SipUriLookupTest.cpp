// How a SIP address's name is looked up for the trusted set, against a scripted DNS server on a
// loopback socket that answers in the order a test chooses, or never: every order of the answers
// gives the registrar's service address and the name's own, a server that never answers ends the
// lookup, empty, within the ceiling, and a lookup that was not answered takes no address away.
#include "sipstack/SourceGate.h"
#include "support/ScriptedDns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sipstack;
using testsupport::ScriptedDns;

namespace sipstack {
void PrintTo(const TransportAddress &a, std::ostream *os) { *os << a.ip << ":" << a.port; }
}  // namespace sipstack
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kRegistrarPort = 5099;

// A DNS server that knows one SIP service record and two hosts: example.test's service is at
// registrar.example.test:5099 (127.0.0.1), example.test itself is 127.0.0.9.
std::unique_ptr<ScriptedDns> ExampleDns(bool silent = false)
{
    auto dns = std::make_unique<ScriptedDns>(silent);
    dns->AddSrv("_sip._udp.example.test", "registrar.example.test", kRegistrarPort);
    dns->AddHost("registrar.example.test", "127.0.0.1");
    dns->AddHost("example.test", "127.0.0.9");
    return dns;
}

// ResolveSipUri on its own thread, waited for at most the ceiling: nullopt when it has not returned
// by then (the thread is left behind: it may never return).
std::optional<std::vector<TransportAddress>> ResolveWithin(const std::string &uri, const std::string &server,
                                                           std::chrono::seconds ceiling)
{
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::vector<TransportAddress> found;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, uri, server] {
        std::vector<TransportAddress> found = ResolveSipUri(uri, {server});
        std::lock_guard<std::mutex> lock(shared->m);
        shared->found = std::move(found);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    if (!shared->cv.wait_for(lock, ceiling, [&] { return shared->done; }))
        return std::nullopt;
    return shared->found;
}

}  // namespace

TEST(SipUriLookup, EveryOrderOfTheAnswersGivesTheServiceAndTheNamesAddresses)
{
    // The service record, the target's address and the name's own addresses (asked twice: beside the
    // service record and on its own) in the orders a loaded machine may see them answered.
    const std::string srv = "SRV _sip._udp.example.test", target = "A registrar.example.test", name = "A example.test";
    // Every order of the answers in which the target is asked after the service record came; a
    // query the script does not name (a second query of a name) is answered at once. Each order a few
    // times over: which lookup a loaded machine serves first varies.
    std::vector<std::vector<std::string>> scripts;
    for (int round = 0; round < 20; ++round)
        for (const std::vector<std::string> &order : {std::vector<std::string>{srv, target, name},
                                                      std::vector<std::string>{srv, name, target},
                                                      std::vector<std::string>{name, srv, target}})
            scripts.push_back(order);
    for (const auto &script : scripts) {
        std::string order;
        for (const std::string &s : script)
            order += s + "; ";
        SCOPED_TRACE("answered in the order: " + order);
        const auto dns = ExampleDns();
        dns->SetOrder(script);
        const auto found = ResolveWithin("sip:example.test", dns->Server(), 30s);
        ASSERT_TRUE(found.has_value()) << "the lookup never returned";
        EXPECT_NE(std::find(found->begin(), found->end(), TransportAddress{"127.0.0.1", kRegistrarPort}), found->end());
        EXPECT_NE(std::find(found->begin(), found->end(), TransportAddress{"127.0.0.9", 5060}), found->end());
    }
}

TEST(SipUriLookup, ADnsServerThatNeverAnswersEndsTheLookupEmpty)
{
    const auto dns = ExampleDns(true);
    const auto found = ResolveWithin("sip:example.test:5070", dns->Server(), 60s);
    ASSERT_TRUE(found.has_value()) << "the lookup never returned";
    EXPECT_TRUE(found->empty());
    EXPECT_GT(dns->Queries(), 0);
}

// Each part of a name's lookup (the service's addresses, the name's own) is answered only when every
// question it asked brought records: a question the server never answers, and one it answers with no
// record, leave the part unanswered, and the resolver reports both alike. The cases run side by side
// (each with a server of its own): a question never answered keeps its lookup for the resolver's time.
TEST(SipUriLookup, APartIsAnsweredOnlyWhenEachOfItsQuestionsBroughtRecords)
{
    struct Case {
        const char *name;
        const char *uri;
        const char *ignored;  // the question never answered ("" none)
        bool silent;
        bool serviceAnswered, ownAnswered;
        std::vector<TransportAddress> service, own;
    };
    const TransportAddress registrar{"127.0.0.1", kRegistrarPort}, name{"127.0.0.9", 5060};
    const Case cases[] = {
        {"every question answered", "sip:example.test", "", false, true, true, {registrar}, {name}},
        {"service record never answered", "sip:example.test", "SRV _sip._udp.example.test", false, false, true,
         {}, {name}},
        {"service's target never answered", "sip:example.test", "A registrar.example.test", false, false, true,
         {}, {name}},
        {"name's own address never answered", "sip:example.test", "A example.test", false, true, false,
         {registrar}, {}},
        {"no service record for the name", "sip:registrar.example.test", "", false, false, true,
         {}, {{"127.0.0.1", 5060}}},
        {"server silent", "sip:example.test", "", true, false, false, {}, {}},
    };
    std::vector<std::unique_ptr<ScriptedDns>> servers;
    std::vector<std::future<SipLookup>> lookups;
    for (const Case &c : cases) {
        servers.push_back(ExampleDns(c.silent));
        if (*c.ignored)
            servers.back()->Ignore(c.ignored);
        const std::string server = servers.back()->Server();
        lookups.push_back(std::async(std::launch::async, [uri = std::string(c.uri), server] {
            return LookupSipTarget(*ParseSipTarget(uri), {server});
        }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lookups[i].wait_for(60s), std::future_status::ready) << "the lookup never returned";
        const SipLookup got = lookups[i].get();
        ASSERT_EQ(got.parts.size(), 2u);
        EXPECT_EQ(got.parts[0].answered, c.serviceAnswered);
        EXPECT_EQ(got.parts[1].answered, c.ownAnswered);
        EXPECT_EQ(got.parts[0].found, c.service);
        EXPECT_EQ(got.parts[1].found, c.own);
    }
}

TEST(SipUriLookup, AnAddressNeedsNoQuestionAndURIsOfOneTargetShareItsKey)
{
    const SipLookup got = LookupSipTarget(*ParseSipTarget("sip:127.0.0.1:5070"), {"[127.0.0.1]:9"});
    ASSERT_EQ(got.parts.size(), 1u);
    EXPECT_TRUE(got.parts[0].answered);
    EXPECT_EQ(got.All(), (std::vector<TransportAddress>{{"127.0.0.1", 5070}}));

    // The registrar's address and the outbound proxy the agent derives from the same domain.
    EXPECT_EQ(ParseSipTarget("sip:example.test")->Key(), ParseSipTarget("<sip:example.test;transport=udp>")->Key());
    EXPECT_EQ(ParseSipTarget("sip:1001@example.test:5060")->Key(), ParseSipTarget("sip:example.test")->Key());
    EXPECT_NE(ParseSipTarget("sip:example.test")->Key(), ParseSipTarget("sip:example.test;transport=tcp")->Key());
    EXPECT_NE(ParseSipTarget("sip:example.test")->Key(), ParseSipTarget("sip:example.test:5070")->Key());
    EXPECT_FALSE(ParseSipTarget("sip:").has_value());
    EXPECT_FALSE(ParseSipTarget("sip:example.test:70000").has_value());
}

// What stays in force for a target after another lookup of it: an answer replaces (a smaller one
// too: it is an answer); a part that did not answer adds what it found and takes nothing away.
TEST(SipUriLookup, ALookupThatDidNotAnswerTakesNoAddressAway)
{
    const TransportAddress a{"127.0.0.1", 5060}, b{"127.0.0.2", 5060}, c{"127.0.0.3", 5099}, d{"127.0.0.4", 5099};
    using Part = SipLookup::Part;
    struct Case {
        const char *name;
        SipLookup inForce, found;
        std::vector<std::vector<TransportAddress>> want;  // each part's addresses
    };
    const Case cases[] = {
        {"nothing in force: what was found", {}, {{Part{{c}, false}, Part{{a}, true}}}, {{c}, {a}}},
        {"answered: replaces", {{Part{{c}, true}, Part{{a, b}, true}}}, {{Part{{d}, true}, Part{{a}, true}}},
         {{d}, {a}}},
        {"silent or cut at the deadline: keeps", {{Part{{c}, true}, Part{{a, b}, true}}},
         {{Part{{}, false}, Part{{}, false}}}, {{c}, {a, b}}},
        {"found less without answering: keeps", {{Part{{c, d}, true}, Part{{a}, true}}},
         {{Part{{c}, false}, Part{{a}, true}}}, {{c, d}, {a}}},
        {"found more without answering: adds", {{Part{{c}, true}, Part{{a}, true}}},
         {{Part{{d}, false}, Part{{b}, false}}}, {{c, d}, {a, b}}},
        {"each part on its own", {{Part{{c}, true}, Part{{a}, true}}}, {{Part{{}, false}, Part{{b}, true}}},
         {{c}, {b}}},
        {"an address", {{Part{{a}, true}}}, {{Part{{a}, true}}}, {{a}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SipLookup inForce = k.inForce;
        MergeLookup(inForce, k.found);
        ASSERT_EQ(inForce.parts.size(), k.want.size());
        for (size_t i = 0; i < k.want.size(); ++i)
            EXPECT_EQ(inForce.parts[i].found, k.want[i]) << "part " << i;
    }
}

// A lookup cut short while its questions are out (the stack shuts down, the account changed) keeps
// no socket and no resolver of its own.
TEST(SipUriLookup, ALookupCutShortKeepsNoSocket)
{
    const auto openFiles = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    const auto dns = ExampleDns();
    dns->Hold();
    const size_t before = openFiles();
    for (int round = 1; round <= 3; ++round) {
        const SipLookup got = LookupSipTarget(*ParseSipTarget("sip:example.test"), {dns->Server()},
                                              [&] { return dns->Queries() >= 2 * round; });
        EXPECT_TRUE(got.All().empty());
    }
    EXPECT_EQ(openFiles(), before);
}
