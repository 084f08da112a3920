// SourceGate: screening of the stack's UDP socket by source address, the 403 answer and the
// Call-IDs that came from trusted addresses.
#include "sipstack/SourceGate.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string Describe(const TransportAddress &a)
{
    return (a.ip.find(':') != std::string::npos ? "[" + a.ip + "]" : a.ip) + ":" + std::to_string(a.port);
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

std::vector<TransportAddress> ResolveSipUri(const std::string &uriText)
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
    for (size_t p = 0; (p = params.find("transport=", p)) != std::string_view::npos; p += 10)
        if (StartsWithNoCase(params.substr(p + 10), "tls"))
            tls = true;
    std::string host;
    std::string_view portText;
    if (!uri.empty() && uri.front() == '[') {
        const size_t close = uri.find(']');
        if (close == std::string_view::npos)
            return {};
        host = std::string(uri.substr(1, close - 1));
        if (close + 1 < uri.size() && uri[close + 1] == ':')
            portText = uri.substr(close + 2);
    } else {
        const size_t colon = uri.find(':');
        host = std::string(uri.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = uri.substr(colon + 1);
    }
    if (host.empty())
        return {};
    int port = tls ? 5061 : 5060;
    if (!portText.empty()) {
        port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9' || port > 65535)
                return {};
            port = port * 10 + (c - '0');
        }
        if (port <= 0 || port > 65535)
            return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return {};
    std::vector<TransportAddress> out;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        sockaddr_storage ss{};
        std::memcpy(&ss, ai->ai_addr, std::min<size_t>(ai->ai_addrlen, sizeof ss));
        TransportAddress a = AddressOf(ss);
        a.port = static_cast<uint16_t>(port);
        bool known = false;
        for (const TransportAddress &b : out)
            known = known || b == a;
        if (!a.ip.empty() && !known)
            out.push_back(a);
    }
    freeaddrinfo(list);
    return out;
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

std::string ForbiddenAnswer(std::string_view request)
{
    std::string_view start;
    const std::vector<std::string_view> lines = HeaderLines(request, start);
    const size_t space = start.find(' ');
    if (space == std::string_view::npos || space == 0 || StartsWithNoCase(start, "SIP/") ||
        start.find(" SIP/2.0") == std::string_view::npos || start.substr(0, space) == "ACK")
        return {};
    std::string vias, from, to, callId, cseq;
    for (std::string_view line : lines) {
        std::string_view value;
        if (HeaderValue(line, {"Via", "v"}, value))
            vias += "Via: " + std::string(value) + "\r\n";
        else if (HeaderValue(line, {"From", "f"}, value))
            from = value;
        else if (HeaderValue(line, {"To", "t"}, value))
            to = value;
        else if (HeaderValue(line, {"Call-ID", "i"}, value))
            callId = value;
        else if (HeaderValue(line, {"CSeq"}, value))
            cseq = value;
    }
    if (vias.empty() || from.empty() || to.empty() || callId.empty() || cseq.empty())
        return {};
    if (to.find(";tag=") == std::string::npos)
        to += ";tag=gate" + std::to_string(std::hash<std::string>()(callId) & 0xffffff);
    return "SIP/2.0 403 Forbidden\r\n" + vias + "From: " + from + "\r\nTo: " + to + "\r\nCall-ID: " + callId +
           "\r\nCSeq: " + cseq + "\r\nContent-Length: 0\r\n\r\n";
}

void SourceGate::SetSocket(int fd, uint16_t localPort)
{
    m_fd = fd;
    m_localPort = localPort;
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

bool SourceGate::IsTrusted(const TransportAddress &from) const
{
    for (const TransportAddress &t : m_trusted)
        if (t == from)
            return true;
    return false;
}

void SourceGate::RememberCallId(std::string callId)
{
    if (callId.empty() || m_callIds.count(callId))
        return;
    m_callIds.insert(callId);
    m_callIdOrder.push_back(std::move(callId));
    if (m_callIdOrder.size() > kRememberedCallIds) {
        m_callIds.erase(m_callIdOrder.front());
        m_callIdOrder.pop_front();
    }
}

bool SourceGate::TrustedCallId(const std::string &callId) const { return !Active() || m_callIds.count(callId) > 0; }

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

void SourceGate::LogRefused(const std::string &what) const
{
    Log("source gate: refused " + what + " (403): it did not come from the registrar or the outbound proxy");
}

SourceGate::Head SourceGate::Screen()
{
    if (m_fd < 0)
        return Head::Empty;
    // At most this many refusals per look, so that a flood cannot keep the stack from running.
    for (int refused = 0; refused < 4096; ++refused) {
        sockaddr_storage src{};
        socklen_t len = sizeof src;
        const ssize_t n = ::recvfrom(m_fd, m_buffer.data(), m_buffer.size(), MSG_PEEK | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&src), &len);
        if (n < 0)
            return Head::Empty;  // EAGAIN: nothing waits; other errors are the stack's to see
        const TransportAddress from = AddressOf(src);
        const std::string_view datagram(m_buffer.data(), static_cast<size_t>(n));
        if (IsTrusted(from)) {
            std::string callId = SipCallId(datagram);
            if (datagram.substr(0, 8) == "MESSAGE " && !callId.empty()) {
                const size_t blank = datagram.find("\r\n\r\n");
                if (m_messageBodies.size() >= 64)
                    m_messageBodies.clear();  // bodies the stack never asked for (refused, malformed)
                std::string_view body =
                    blank == std::string_view::npos ? std::string_view() : datagram.substr(blank + 4);
                if (const size_t declared = ContentLength(datagram); declared < body.size())
                    body = body.substr(0, declared);
                m_messageBodies[callId] = std::string(body);
            }
            RememberCallId(std::move(callId));
            return Head::Trusted;
        }
        // Taken off the queue: the stack never reads it.
        const std::string copy(datagram);
        ::recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (n < 4)
            continue;  // keep-alive bytes (CRLF), not SIP
        const std::string answer = ForbiddenAnswer(copy);
        const std::string method = copy.substr(0, std::min(copy.find(' '), copy.find('\r')));
        if (!answer.empty()) {
            ::sendto(m_fd, answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&src), len);
            LogRefused(method + " from " + Describe(from));
        } else {
            Log("source gate: dropped " + method.substr(0, 32) + " from " + Describe(from) +
                ": not the registrar or the outbound proxy");
        }
    }
    return Head::Empty;
}

}  // namespace sipstack
