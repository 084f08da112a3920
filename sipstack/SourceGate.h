// SourceGate: only the registrar and the outbound proxy may hand the agent calls and messages.
//
// liblinphone does not tell its user where a request came from: the Via header it keeps is the
// sender's own (received/rport are taken as the sender wrote them, and a forged "received" even
// redirects the answer), and no callback sees the source address. So the gate looks at the stack's
// UDP socket itself, on the stack thread, before every read of the stack: a datagram at the head of
// the socket's queue from any other transport address is taken off the queue, a request among them
// is answered "403 Forbidden" and logged in one line, and the stack never sees it. A datagram from a
// trusted address stays for the stack, which reads exactly one datagram per iterate, and its
// Call-ID is remembered: a new call or a message whose Call-ID the gate did not see from a trusted
// address (one that slipped in between the gate's look and the stack's read) is refused too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sipstack {

// An IPv4 or IPv6 address (IPv4 also as mapped IPv6) with a port.
struct TransportAddress {
    std::string ip;  // numeric, as inet_ntop writes it; IPv4-mapped IPv6 written as IPv4
    uint16_t port = 0;
    bool operator==(const TransportAddress &o) const { return ip == o.ip && port == o.port; }
};

// The transport addresses of a SIP URI's host ("sip:host[:port][;transport=...]"): every address
// the host resolves to, with the URI's port or the default (5060, 5061 for TLS or sips).
std::vector<TransportAddress> ResolveSipUri(const std::string &uri);

// A minimal "403 Forbidden" answer to a request: its Via headers, From, To (tagged), Call-ID and
// CSeq, no body. Empty for a response, an ACK or bytes that are not a request.
std::string ForbiddenAnswer(std::string_view request);

// The Call-ID header's value of a SIP message (full or compact name), or empty.
std::string SipCallId(std::string_view message);

class SourceGate {
public:
    enum class Head { Empty, Trusted };

    // The UDP socket the stack reads (-1: no gate: everything passes).
    void SetSocket(int fd, uint16_t localPort);
    bool Active() const { return m_fd >= 0; }
    void SetTrusted(std::vector<TransportAddress> trusted) { m_trusted = std::move(trusted); }
    const std::vector<TransportAddress> &Trusted() const { return m_trusted; }

    // Takes untrusted datagrams off the head of the queue (answering requests with 403) until the
    // queue is empty or a trusted datagram is at its head.
    Head Screen();

    // Whether a datagram with this Call-ID came from a trusted address (true when the gate is off).
    bool TrustedCallId(const std::string &callId) const;
    // The whole body of the last MESSAGE with this Call-ID that came from a trusted address (taken:
    // asked once), or nullopt. The stack cuts a received body at its first NUL; this one is whole.
    std::optional<std::string> TakeMessageBody(const std::string &callId);
    // Logs the refusal of a request that reached the stack unscreened.
    void LogRefused(const std::string &what) const;

    // Where the gate's log lines go (the stack's log); standard error when unset.
    std::function<void(const std::string &)> m_log;

    // The stack's UDP socket bound to localPort in this process, or -1.
    static int FindUdpSocket(uint16_t localPort);

private:
    bool IsTrusted(const TransportAddress &from) const;
    void RememberCallId(std::string callId);
    void Log(const std::string &line) const;

    static constexpr size_t kRememberedCallIds = 1024;
    int m_fd = -1;
    uint16_t m_localPort = 0;
    std::vector<TransportAddress> m_trusted;
    std::deque<std::string> m_callIdOrder;
    std::unordered_set<std::string> m_callIds;
    std::map<std::string, std::string> m_messageBodies;  // by Call-ID, until taken (a few at most)
    std::vector<char> m_buffer = std::vector<char>(65536);
};

}  // namespace sipstack
