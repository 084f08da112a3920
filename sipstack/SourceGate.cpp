// SourceGate: the socket filter that screens the stack's UDP socket by source address, and the look
// at the datagram the stack reads next.
#include "sipstack/SourceGate.h"

#include <belle-sip/belle-sip.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sipstack {

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The header lines of a message (start line excluded), up to the blank line.
std::vector<std::string_view> HeaderLines(std::string_view msg, std::string_view &startLine)
{
    std::vector<std::string_view> lines;
    size_t pos = 0;
    bool first = true;
    while (pos < msg.size()) {
        size_t end = msg.find('\n', pos);
        if (end == std::string_view::npos)
            end = msg.size();
        std::string_view line = msg.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end + 1;
        if (first) {
            startLine = line;
            first = false;
            continue;
        }
        if (line.empty())
            break;
        lines.push_back(line);
    }
    return lines;
}

// The value of a header line when its name is one of the names (full and compact form).
bool HeaderValue(std::string_view line, std::initializer_list<std::string_view> names, std::string_view &value)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = Trim(line.substr(0, colon));
    for (std::string_view n : names)
        if (name.size() == n.size() && StartsWithNoCase(name, n)) {
            value = Trim(line.substr(colon + 1));
            return true;
        }
    return false;
}

TransportAddress AddressOf(const sockaddr_storage &sa)
{
    TransportAddress a;
    char text[INET6_ADDRSTRLEN] = {};
    if (sa.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&sa);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        a.port = ntohs(in->sin_port);
    } else if (sa.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&sa);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        a.port = ntohs(in6->sin6_port);
    }
    a.ip = text;
    return a;
}

// The declared Content-Length, or npos when there is none (or it is not a number).
size_t ContentLength(std::string_view message)
{
    std::string_view start;
    for (std::string_view line : HeaderLines(message, start)) {
        std::string_view value;
        if (!HeaderValue(line, {"Content-Length", "l"}, value))
            continue;
        size_t n = 0;
        if (value.empty() || value.size() > 9)
            return std::string_view::npos;
        for (char c : value) {
            if (c < '0' || c > '9')
                return std::string_view::npos;
            n = n * 10 + static_cast<size_t>(c - '0');
        }
        return n;
    }
    return std::string_view::npos;
}

}  // namespace

namespace {

TransportAddress AddressOf(const sockaddr *sa, socklen_t len)
{
    sockaddr_storage ss{};
    std::memcpy(&ss, sa, std::min<size_t>(len, sizeof ss));
    return AddressOf(ss);
}

void AddOnce(std::vector<TransportAddress> &list, const TransportAddress &a)
{
    if (!a.ip.empty() && std::find(list.begin(), list.end(), a) == list.end())
        list.push_back(a);
}

struct Lookup;

// One question asked: held (ref'd) until the end, cancelled then when it has not answered.
struct Started {
    Lookup *lookup = nullptr;
    size_t part = 0;
    belle_sip_resolver_context_t *ctx = nullptr;
    bool answered = false;
    bool records = false;  // the answer carried records
};

// The questions of one name on a private belle-sip stack, run until each has answered or the time is
// up.
struct Lookup {
    belle_sip_stack_t *stack = nullptr;
    int pending = 0;
    SipLookup found;
    std::vector<std::unique_ptr<Started>> started;

    Started *Start(size_t part)
    {
        ++pending;
        started.push_back(std::make_unique<Started>());
        started.back()->lookup = this;
        started.back()->part = part;
        return started.back().get();
    }
    void Hold(Started *s, belle_sip_resolver_context_t *ctx)
    {
        if (ctx && !s->answered)
            s->ctx = BELLE_SIP_RESOLVER_CONTEXT(belle_sip_object_ref(ctx));
    }
    void Answered(Started *s, bool records)
    {
        s->answered = true;
        s->records = records;
        if (--pending == 0)
            belle_sip_main_loop_quit(belle_sip_stack_get_main_loop(stack));
    }
    void Finish()
    {
        // A question still out is cancelled first; the cancel keeps the hold, and with it the
        // resolver's socket.
        for (const auto &s : started) {
            if (s->ctx && !s->answered)
                belle_sip_resolver_context_cancel(s->ctx);
            if (s->ctx)
                belle_sip_object_unref(s->ctx);
        }
        for (SipLookup::Part &part : found.parts)
            part.answered = true;
        for (const auto &s : started)
            if (!s->answered || !s->records)
                found.parts[s->part].answered = false;
    }
};

void Resolved(void *data, belle_sip_resolver_results_t *results)
{
    auto *s = static_cast<Started *>(data);
    const addrinfo *ai = results ? belle_sip_resolver_results_get_addrinfos(results) : nullptr;
    for (const addrinfo *it = ai; it; it = it->ai_next)
        AddOnce(s->lookup->found.parts[s->part].found, AddressOf(it->ai_addr, it->ai_addrlen));
    s->lookup->Answered(s, ai != nullptr);
}

// The service records found: each target's addresses at its port are looked up in turn.
void ServiceFound(void *data, const char * /*name*/, belle_sip_list_t *records, uint32_t /*ttl*/)
{
    auto *s = static_cast<Started *>(data);
    Lookup *lookup = s->lookup;
    for (belle_sip_list_t *it = records; it; it = it->next) {
        const auto *srv = static_cast<const belle_sip_dns_srv_t *>(it->data);
        Started *a = lookup->Start(s->part);
        lookup->Hold(a, belle_sip_stack_resolve_a(lookup->stack, belle_sip_dns_srv_get_target(srv),
                                                  belle_sip_dns_srv_get_port(srv), AF_INET, Resolved, a));
    }
    const bool any = records != nullptr;
    bctbx_list_free_with_data(records, belle_sip_object_unref);
    lookup->Answered(s, any);
}

}  // namespace

std::optional<SipTarget> ParseSipTarget(const std::string &uriText)
{
    std::string_view uri = Trim(uriText);
    if (!uri.empty() && uri.front() == '<') {
        uri.remove_prefix(1);
        const size_t close = uri.find('>');
        if (close != std::string_view::npos)
            uri = uri.substr(0, close);
    }
    bool tls = StartsWithNoCase(uri, "sips:");
    if (StartsWithNoCase(uri, "sip:"))
        uri.remove_prefix(4);
    else if (tls)
        uri.remove_prefix(5);
    if (const size_t at = uri.find('@'); at != std::string_view::npos)
        uri.remove_prefix(at + 1);
    std::string_view params;
    if (const size_t semi = uri.find_first_of(";?"); semi != std::string_view::npos) {
        params = uri.substr(semi);
        uri = uri.substr(0, semi);
    }
    SipTarget target;
    target.transport = tls ? "tls" : "udp";
    for (size_t p = 0; (p = params.find("transport=", p)) != std::string_view::npos; p += 10) {
        const std::string_view value = params.substr(p + 10, params.find_first_of(";?&", p + 10) - (p + 10));
        for (const char *known : {"udp", "tcp", "tls"})
            if (value.size() == 3 && StartsWithNoCase(value, known))
                target.transport = known;
    }
    tls = target.transport == "tls";
    std::string_view portText;
    if (!uri.empty() && uri.front() == '[') {
        const size_t close = uri.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        target.host = std::string(uri.substr(1, close - 1));
        if (close + 1 < uri.size() && uri[close + 1] == ':')
            portText = uri.substr(close + 2);
    } else {
        const size_t colon = uri.find(':');
        target.host = std::string(uri.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = uri.substr(colon + 1);
    }
    if (target.host.empty())
        return std::nullopt;
    int port = tls ? 5061 : 5060;
    if (!portText.empty()) {
        port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9' || port > 65535)
                return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port <= 0 || port > 65535)
            return std::nullopt;
    }
    target.port = static_cast<uint16_t>(port);
    in6_addr literal{};
    target.numeric = inet_pton(AF_INET, target.host.c_str(), &literal) == 1 ||
                     inet_pton(AF_INET6, target.host.c_str(), &literal) == 1;
    return target;
}

std::vector<TransportAddress> SipLookup::All() const
{
    std::vector<TransportAddress> all;
    for (const Part &part : parts)
        for (const TransportAddress &a : part.found)
            AddOnce(all, a);
    return all;
}

SipLookup LookupSipTarget(const SipTarget &target, const std::vector<std::string> &dnsServers,
                          const std::function<bool()> &stop)
{
    const std::string &host = target.host;
    if (target.numeric) {
        sockaddr_storage ss{};
        if (host.find(':') == std::string::npos) {
            auto *in = reinterpret_cast<sockaddr_in *>(&ss);
            in->sin_family = AF_INET;
            if (inet_pton(AF_INET, host.c_str(), &in->sin_addr) != 1)
                return {};
        } else {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            in6->sin6_family = AF_INET6;
            if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1)
                return {};
        }
        TransportAddress a = AddressOf(ss);
        a.port = target.port;
        return SipLookup{{SipLookup::Part{{a}, true}}};
    }
    // A name is resolved as the stack resolves it, by the stack's own resolver: the SIP service
    // records (SRV) with their targets' addresses and ports, or the name's own addresses at the port
    // when there are none. The name's own addresses are trusted beside the service's, whichever of
    // the two the stack picks for an explicit port. The service records and their targets are asked
    // one by one: the resolver's combined lookup of both can leave a lookup unwatched that never
    // answers.
    belle_sip_stack_t *stack = belle_sip_stack_new(nullptr);
    if (!stack)
        return SipLookup{{SipLookup::Part{}, SipLookup::Part{}}};
    if (!dnsServers.empty()) {
        bctbx_list_t *servers = nullptr;
        for (const std::string &s : dnsServers)
            servers = bctbx_list_append(servers, const_cast<char *>(s.c_str()));
        belle_sip_stack_set_dns_servers(stack, servers);
        bctbx_list_free(servers);
    }
    Lookup lookup;
    lookup.stack = stack;
    lookup.found.parts.resize(2);  // the service's addresses, the name's own
    Started *srv = lookup.Start(0);
    Started *a = lookup.Start(1);
    lookup.Hold(srv,
                belle_sip_stack_resolve_srv(stack, "sip", target.transport.c_str(), host.c_str(), ServiceFound, srv));
    lookup.Hold(a, belle_sip_stack_resolve_a(stack, host.c_str(), target.port, AF_INET, Resolved, a));
    // The resolver does not promise an answer to every lookup (a server that never answers, a lost
    // datagram): the wait ends at the stack's DNS timeout whatever came, with what came.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(belle_sip_stack_get_dns_timeout(stack));
    while (lookup.pending > 0 && !(stop && stop())) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        belle_sip_main_loop_sleep(belle_sip_stack_get_main_loop(stack),
                                  static_cast<int>(std::min<long long>(left, 100)));
    }
    lookup.Finish();
    belle_sip_object_unref(stack);
    return lookup.found;
}

std::vector<TransportAddress> ResolveSipUri(const std::string &uri, const std::vector<std::string> &dnsServers)
{
    const std::optional<SipTarget> target = ParseSipTarget(uri);
    return target ? LookupSipTarget(*target, dnsServers).All() : std::vector<TransportAddress>{};
}

void MergeLookup(SipLookup &inForce, const SipLookup &found)
{
    if (inForce.parts.size() != found.parts.size()) {
        inForce = found;
        return;
    }
    for (size_t i = 0; i < found.parts.size(); ++i) {
        SipLookup::Part &part = inForce.parts[i];
        if (found.parts[i].answered) {
            part = found.parts[i];
            continue;
        }
        for (const TransportAddress &a : found.parts[i].found)
            AddOnce(part.found, a);
    }
}

std::string SipCallId(std::string_view message)
{
    std::string_view start;
    for (std::string_view line : HeaderLines(message, start)) {
        std::string_view value;
        if (HeaderValue(line, {"Call-ID", "i"}, value))
            return std::string(value);
    }
    return {};
}

std::vector<sock_filter> SourceFilter(const std::vector<TransportAddress> &trusted)
{
    // A UDP socket's filter sees the datagram from its UDP header on (the source port is the first
    // half-word); the IP header is reached below the network-header offset.
    constexpr uint32_t kAccept = 0xffffffffu;  // keep the whole datagram
    constexpr int32_t kNet = SKF_NET_OFF;
    std::vector<sock_filter> v4, v6;
    for (const TransportAddress &t : trusted) {
        in_addr a4{};
        in6_addr a6{};
        const bool v6Text = inet_pton(AF_INET6, t.ip.c_str(), &a6) == 1;
        if (v6Text && IN6_IS_ADDR_V4MAPPED(&a6)) {
            std::memcpy(&a4, &a6.s6_addr[12], sizeof a4);
        } else if (v6Text) {
            // Source address: the four words at 8..23 of the IPv6 header.
            for (int i = 0; i < 4; ++i) {
                uint32_t word = 0;
                std::memcpy(&word, &a6.s6_addr[4 * i], sizeof word);
                v6.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(kNet + 8 + 4 * i)));
                v6.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(word), 0, static_cast<uint8_t>(9 - 2 * i)));
            }
            v6.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0));
            v6.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, t.port, 0, 1));
            v6.push_back(BPF_STMT(BPF_RET | BPF_K, kAccept));
            continue;
        } else if (inet_pton(AF_INET, t.ip.c_str(), &a4) != 1) {
            continue;
        }
        // Source address: the word at 12 of the IPv4 header.
        v4.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(kNet + 12)));
        v4.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(a4.s_addr), 0, 3));
        v4.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0));
        v4.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, t.port, 0, 1));
        v4.push_back(BPF_STMT(BPF_RET | BPF_K, kAccept));
    }
    v4.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    v6.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    // The IP version picks the list; a dual-stack socket receives both kinds.
    constexpr uint32_t kV4 = 7;  // where the IPv4 list starts
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, static_cast<uint32_t>(kNet)),
        BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 4, 0, 1),
        BPF_STMT(BPF_JMP | BPF_JA, kV4 - 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 6, 0, 1),
        BPF_STMT(BPF_JMP | BPF_JA, static_cast<uint32_t>(kV4 + v4.size() - 6)),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    program.insert(program.end(), v4.begin(), v4.end());
    program.insert(program.end(), v6.begin(), v6.end());
    if (program.size() > BPF_MAXINSNS)
        return {};
    return program;
}

void SourceGate::SetSocket(int fd)
{
    m_fd = fd;
    m_filtered = false;
    m_failed = false;
    if (m_fd < 0)
        return;
    Screen(m_trusted);
    // Whatever came before the filter was on is not the stack's to read.
    while (::recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT) >= 0) {
    }
}

void SourceGate::SetTrusted(std::vector<TransportAddress> trusted)
{
    if (m_fd >= 0)
        Screen(std::move(trusted));
    else
        m_trusted = std::move(trusted);
}

namespace {

std::string AddressList(const std::vector<TransportAddress> &addresses)
{
    std::string list;
    for (const TransportAddress &t : addresses)
        list += (list.empty() ? "" : ", ") + (t.ip.find(':') != std::string::npos ? "[" + t.ip + "]" : t.ip) + ":" +
                std::to_string(t.port);
    return list.empty() ? std::string("nowhere") : list;
}

}  // namespace

bool SourceGate::Attach(std::vector<sock_filter> program, std::string &error)
{
    if (program.empty()) {
        error = "too many for one program";
        return false;
    }
    sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
    if (::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0) {
        error = std::strerror(errno);
        return false;
    }
    m_filtered = true;
    return true;
}

void SourceGate::Screen(std::vector<TransportAddress> wanted)
{
    std::string error;
    if (Attach(SourceFilter(wanted), error)) {
        m_failed = false;
        m_trusted = std::move(wanted);
        Log("source gate: requests are taken only from " + AddressList(m_trusted));
        return;
    }
    // The filter that drops everything is a few instructions: it fits where the wanted one did not.
    m_failed = true;
    const std::string failed = "source gate: the socket filter for " + std::to_string(wanted.size()) +
                               " trusted addresses could not be attached (" + error + ")";
    std::string dropAllError;
    if (Attach(SourceFilter({}), dropAllError)) {
        m_trusted.clear();
        Log(failed + ": nothing is received");
        return;
    }
    if (!m_filtered)
        m_trusted.clear();
    Log(failed + ", nor one that drops everything (" + dropAllError + "): requests are still taken from " +
        (m_filtered ? AddressList(m_trusted) : std::string("everywhere")));
}

int SourceGate::FindUdpSocket(uint16_t localPort)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent *e = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (!end || *end || fd < 0 || fd == ::dirfd(dir))
            continue;
        int type = 0;
        socklen_t len = sizeof type;
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM)
            continue;
        sockaddr_storage ss{};
        len = sizeof ss;
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&ss), &len) != 0)
            continue;
        if ((ss.ss_family == AF_INET || ss.ss_family == AF_INET6) && AddressOf(ss).port == localPort)
            found = static_cast<int>(fd);
    }
    ::closedir(dir);
    return found;
}

std::optional<std::string> SourceGate::TakeMessageBody(const std::string &callId)
{
    auto it = m_messageBodies.find(callId);
    if (it == m_messageBodies.end())
        return std::nullopt;
    std::string body = std::move(it->second);
    m_messageBodies.erase(it);
    return body;
}

void SourceGate::Log(const std::string &line) const
{
    if (m_log)
        m_log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

bool SourceGate::Peek()
{
    if (m_fd < 0)
        return false;
    const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0)
        return false;  // EAGAIN: nothing waits; other errors are the stack's to see
    Look(std::string_view(m_buffer.data(), static_cast<size_t>(n)));
    return true;
}

void SourceGate::Look(std::string_view datagram)
{
    if (datagram.substr(0, 8) != "MESSAGE ")
        return;
    std::string callId = SipCallId(datagram);
    if (callId.empty())
        return;
    const size_t blank = datagram.find("\r\n\r\n");
    if (m_messageBodies.size() >= 64)
        m_messageBodies.clear();  // bodies the stack never asked for (refused, malformed)
    std::string_view body = blank == std::string_view::npos ? std::string_view() : datagram.substr(blank + 4);
    if (const size_t declared = ContentLength(datagram); declared < body.size())
        body = body.substr(0, declared);
    m_messageBodies[std::move(callId)] = std::string(body);
}

}  // namespace sipstack
