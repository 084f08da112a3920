// A DNS server of the test's own on a loopback socket.
#include "support/ScriptedDns.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace testsupport {

namespace {

// Two bytes, high first, of the low 16 bits of v: 300 gives 0x01 0x2c.
std::string U16(int v) { return {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }

// The DNS wire form of a dotted name: each part preceded by its length byte, then a zero byte, so
// "sip.test" becomes \x03sip\x04test\x00.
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

}  // namespace

ScriptedDns::ScriptedDns(bool silent) : m_silent(silent)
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

// Serve checks m_stop at least every 50 ms, so join returns soon; the socket is closed only once
// no thread reads it.
ScriptedDns::~ScriptedDns()
{
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
}

void ScriptedDns::AddSrv(const std::string &service, const std::string &target, int port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_srv[service].emplace_back(target, port);
}

void ScriptedDns::AddHost(const std::string &name, const std::string &ipv4)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hosts[name].push_back(ipv4);
}

// Restarts the order at its first key; answers already held wait for the next question or Release,
// since nothing is flushed here.
void ScriptedDns::SetOrder(std::vector<std::string> order)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_order = std::move(order);
    m_turn = 0;
}

// Serve matches it against the key without "#n", so repeats are ignored too.
void ScriptedDns::Ignore(const std::string &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ignored.insert(key);
}

void ScriptedDns::Hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
}

void ScriptedDns::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = false;
    Flush();
}

void ScriptedDns::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

int ScriptedDns::QueriesOf(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_asked.find(key);
    return it == m_asked.end() ? 0 : it->second;
}

// Skips the 12-byte header and reads length-prefixed labels up to the zero byte:
// \x03sip\x04test\x00 gives "sip.test". A length above 63, as in a compression pointer, fails, and
// so does having fewer than five bytes (the zero, type, class) left at the end.
bool ScriptedDns::Parse(const std::string &query, Question &q)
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

// Each record names the question by a pointer to offset 12, with class 1 and a 60 s TTL; the
// header copies the id, one question and the record count, so an unknown name gets no records. It
// reads the maps without locking and is reached only from Flush, under the lock.
std::string ScriptedDns::Answer(const Held &h) const
{
    std::string records;
    int count = 0;
    auto record = [&](int type, const std::string &data) {
        records += std::string("\xc0\x0c", 2) + U16(type) + U16(1) + std::string("\0\0\0\x3c", 4) +
                   U16(static_cast<int>(data.size())) + data;
        ++count;
    };
    if (h.q.type == 33)
        if (const auto it = m_srv.find(h.q.name); it != m_srv.end())
            for (const auto &[target, port] : it->second)
                record(33, U16(10) + U16(10) + U16(port) + Labels(target));
    if (h.q.type == 1)
        if (const auto it = m_hosts.find(h.q.name); it != m_hosts.end())
            for (const std::string &ip : it->second) {
                in_addr a{};
                inet_pton(AF_INET, ip.c_str(), &a);
                record(1, std::string(reinterpret_cast<const char *>(&a), 4));
            }
    return h.id + std::string("\x81\x80", 2) + U16(1) + U16(count) + U16(0) + U16(0) + h.q.wire + records;
}

// Counts the question under its plain key and returns that key, or key#n for the n-th time it is
// asked: the second "A sip.test" gives "A sip.test#2".
std::string ScriptedDns::Key(const Question &q)
{
    const std::string key = (q.type == 33 ? "SRV " : q.type == 1 ? "A " : "OTHER ") + q.name;
    const int n = ++m_asked[key];
    return n == 1 ? key : key + "#" + std::to_string(n);
}

void ScriptedDns::Send(const Held &h) const
{
    const std::string a = Answer(h);
    ::sendto(m_fd, a.data(), a.size(), 0, reinterpret_cast<const sockaddr *>(&h.from), sizeof h.from);
}

// Sends every held answer whose turn has come: a key's answer goes out once the keys before it in the
// order have each been answered.
void ScriptedDns::Flush()
{
    if (m_holding)
        return;
    // Rescans after each send, since erase ends the iteration and a raised m_turn may free one
    // skipped before. With order {"A x", "SRV y"}, a held "SRV y" waits (place 1, turn 0) until "A
    // x" goes out and moves the turn to 1.
    for (bool sent = true; sent;) {
        sent = false;
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            const auto ordered = std::find(m_order.begin(), m_order.end(), it->key);
            const long place = ordered - m_order.begin();
            if (ordered != m_order.end() && place > static_cast<long>(m_turn))
                continue;  // others go first
            if (ordered != m_order.end() && place == static_cast<long>(m_turn))
                ++m_turn;
            Send(*it);
            m_held.erase(it);
            sent = true;
            break;
        }
    }
}

void ScriptedDns::Serve()
{
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[1500];
        Held h;
        socklen_t len = sizeof h.from;
        const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&h.from), &len);
        if (n < 12 || !Parse(std::string(buf, static_cast<size_t>(n)), h.q))
            continue;
        ++m_queries;
        std::lock_guard<std::mutex> lock(m_mutex);
        h.id = std::string(buf, 2);
        h.key = Key(h.q);
        const std::string plain = h.key.substr(0, h.key.find('#'));
        // Key has already counted the question, so silent and ignored questions still show in
        // QueriesOf.
        if (m_silent || m_ignored.count(plain))
            continue;
        m_held.push_back(h);
        Flush();
    }
}

}  // namespace testsupport
