// How a SIP address's name is looked up for the trusted set, against a scripted DNS server on a
// loopback socket that answers in the order a test chooses, or never: every order of the answers
// gives the registrar's service address and the name's own, and a server that never answers ends the
// lookup, empty, within the ceiling.
#include "sipstack/SourceGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sipstack;
using namespace std::chrono_literals;

namespace {

// One question of a DNS query: the name in dotted form and its type (1 A, 33 SRV, 28 AAAA...).
struct Question {
    std::string name;
    int type = 0;
    std::string wire;  // the question section as it came (name, type, class)
};

bool ParseQuestion(const std::string &query, Question &q)
{
    size_t pos = 12;
    while (pos < query.size() && query[pos] != 0) {
        const size_t len = static_cast<unsigned char>(query[pos]);
        if (len > 63 || pos + 1 + len > query.size())
            return false;
        q.name += (q.name.empty() ? "" : ".") + query.substr(pos + 1, len);
        pos += 1 + len;
    }
    if (pos + 5 > query.size())
        return false;
    q.type = (static_cast<unsigned char>(query[pos + 1]) << 8) | static_cast<unsigned char>(query[pos + 2]);
    q.wire = query.substr(12, pos + 5 - 12);
    return true;
}

std::string U16(int v) { return {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }

std::string Labels(const std::string &name)
{
    std::string out;
    for (size_t pos = 0; pos <= name.size();) {
        size_t dot = name.find('.', pos);
        if (dot == std::string::npos)
            dot = name.size();
        out += static_cast<char>(dot - pos) + name.substr(pos, dot - pos);
        pos = dot + 1;
    }
    return out + '\0';
}

// A DNS server on 127.0.0.1 that knows one SIP service record and two hosts. Each query is held
// until the answers before it in the script are sent: the script lists "TYPE name" keys in the order
// the answers go out, each once (a key not listed is answered at once). Silent: it answers nothing.
class ScriptedDns {
public:
    ScriptedDns(std::vector<std::string> script, bool silent = false)
        : m_script(std::move(script)), m_silent(silent)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedDns()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::string Server() const { return "[127.0.0.1]:" + std::to_string(m_port); }
    int Queries() const { return m_queries; }

    static constexpr uint16_t kRegistrarPort = 5099;

private:
    struct Held {
        Question q;
        std::string key;
        std::string id;
        sockaddr_in from{};
    };

    std::string Answer(const Held &h) const
    {
        std::string records;
        int count = 0;
        auto record = [&](int type, const std::string &data) {
            records += std::string("\xc0\x0c", 2) + U16(type) + U16(1) + std::string("\0\0\0\x3c", 4) +
                       U16(static_cast<int>(data.size())) + data;
            ++count;
        };
        if (h.q.type == 33 && h.q.name == "_sip._udp.example.test")
            record(33, U16(10) + U16(10) + U16(kRegistrarPort) + Labels("registrar.example.test"));
        else if (h.q.type == 1 && h.q.name == "registrar.example.test")
            record(1, std::string("\x7f\0\0\x01", 4));
        else if (h.q.type == 1 && h.q.name == "example.test")
            record(1, std::string("\x7f\0\0\x09", 4));
        return h.id + std::string("\x81\x80", 2) + U16(1) + U16(count) + U16(0) + U16(0) + h.q.wire + records;
    }

    // "SRV name", "A name"; the second query of the same name and type "A name#2", and so on.
    std::string Key(const Question &q)
    {
        const std::string key = (q.type == 33 ? "SRV " : q.type == 1 ? "A " : "OTHER ") + q.name;
        const int n = ++m_asked[key];
        return n == 1 ? key : key + "#" + std::to_string(n);
    }

    void Send(const Held &h)
    {
        const std::string a = Answer(h);
        ::sendto(m_fd, a.data(), a.size(), 0, reinterpret_cast<const sockaddr *>(&h.from), sizeof h.from);
    }

    // Sends every held answer whose turn has come: a key's answers go out once the keys before it in
    // the script have each been answered.
    void Flush()
    {
        for (bool sent = true; sent;) {
            sent = false;
            for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                const auto scripted = std::find(m_script.begin(), m_script.end(), it->key);
                if (scripted != m_script.end() && scripted - m_script.begin() > static_cast<long>(m_turn))
                    continue;  // others go first
                if (scripted != m_script.end() && scripted - m_script.begin() == static_cast<long>(m_turn))
                    ++m_turn;
                Send(*it);
                m_held.erase(it);
                sent = true;
                break;
            }
        }
    }

    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[1500];
            Held h;
            socklen_t len = sizeof h.from;
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&h.from), &len);
            if (n < 12 || !ParseQuestion(std::string(buf, static_cast<size_t>(n)), h.q))
                continue;
            ++m_queries;
            if (m_silent)
                continue;
            h.id = std::string(buf, 2);
            h.key = Key(h.q);
            m_held.push_back(h);
            Flush();
        }
    }

    std::vector<std::string> m_script;
    bool m_silent = false;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_queries{0};
    std::vector<Held> m_held;
    std::map<std::string, int> m_asked;
    size_t m_turn = 0;  // the script's key whose answer goes out next
    std::thread m_thread;
};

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
        ScriptedDns dns(script);
        const auto found = ResolveWithin("sip:example.test", dns.Server(), 30s);
        ASSERT_TRUE(found.has_value()) << "the lookup never returned";
        EXPECT_NE(std::find(found->begin(), found->end(), TransportAddress{"127.0.0.1", ScriptedDns::kRegistrarPort}),
                  found->end());
        EXPECT_NE(std::find(found->begin(), found->end(), TransportAddress{"127.0.0.9", 5060}), found->end());
    }
}

TEST(SipUriLookup, ADnsServerThatNeverAnswersEndsTheLookupEmpty)
{
    ScriptedDns dns({}, true);
    const auto found = ResolveWithin("sip:example.test:5070", dns.Server(), 60s);
    ASSERT_TRUE(found.has_value()) << "the lookup never returned";
    EXPECT_TRUE(found->empty());
    EXPECT_GT(dns.Queries(), 0);
}
