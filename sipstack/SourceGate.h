// SourceGate: only the registrar and the outbound proxy may hand the agent calls and messages.
//
// liblinphone does not tell its user where a request came from: the Via header it keeps is the
// sender's own (received/rport are taken as the sender wrote them, and a forged "received" even
// redirects the answer), and no callback sees the source address. So the kernel screens the stack's
// UDP socket: a socket filter lets through only datagrams whose source address and port are trusted,
// and drops every other one before it is queued, silently (no answer, no log line: a flood costs
// nothing more than its datagrams). The screening and the stack's read cannot race: what is in the
// queue has passed. The filter is replaced as a whole whenever the trusted set changes. When the
// filter of a set cannot be put on the socket (too many addresses for one program, or the kernel
// refuses it: it charges the old and the new filter against net.core.optmem_max while it swaps them),
// the socket drops everything instead: it is never left open, nor screened by a set no longer wanted.
//
// The gate also looks at the datagram at the head of the queue before each read of the stack, for a
// MESSAGE's body: the stack cuts a received body at its first NUL, the datagram has it whole. A
// MESSAGE that arrives between that look and the stack's read keeps the stack's own body.
#pragma once

#include <cstdint>
#include <functional>
#include <linux/filter.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sipstack {

// An IPv4 or IPv6 address (IPv4 also as mapped IPv6) with a port.
struct TransportAddress {
    std::string ip;  // numeric, as inet_ntop writes it; IPv4-mapped IPv6 written as IPv4
    uint16_t port = 0;
    bool operator==(const TransportAddress &o) const { return ip == o.ip && port == o.port; }
};

// Where a SIP URI ("sip:host[:port][;transport=...]") leads the stack: its host, an address or a
// name, at the URI's port or the default (5060, 5061 for TLS or sips), over its transport.
struct SipTarget {
    std::string host;
    uint16_t port = 0;
    std::string transport;  // "udp", "tcp" or "tls"
    bool numeric = false;  // the host is an address: nothing to look up
    // "udp example.test 5060": URIs with the same key lead to the same addresses.
    std::string Key() const { return transport + " " + host + " " + std::to_string(port); }
};
// nullopt for a URI that leads nowhere (no host, a bad port).
std::optional<SipTarget> ParseSipTarget(const std::string &uri);

// What the lookup of a target found, in parts: for a name, the addresses its SIP service records lead
// to (SRV: their targets' addresses at their ports), and its own IPv4 addresses at the port; for an
// address, that address. A part is answered when every question it asked got records before the
// deadline. The resolver reports a question it gave up on (a server silent or late) just as one
// answered with no record, so a question that brought nothing leaves its part unanswered.
struct SipLookup {
    struct Part {
        std::vector<TransportAddress> found;
        bool answered = false;
    };
    std::vector<Part> parts;
    std::vector<TransportAddress> All() const;  // every part's addresses, each once
};

// Looks the target up as the stack resolves it, asking these DNS servers (empty: the system's). Waits
// for the answers, at most the stack's DNS timeout, and ends early once stop() holds (asked every
// 100 ms); what was asked and not answered is cancelled either way.
SipLookup LookupSipTarget(const SipTarget &target, const std::vector<std::string> &dnsServers = {},
                          const std::function<bool()> &stop = {});

// The transport addresses a SIP URI leads to: every part of its target's lookup.
std::vector<TransportAddress> ResolveSipUri(const std::string &uri, const std::vector<std::string> &dnsServers = {});

// The addresses in force for a target after another lookup of it, part by part: a part that answered
// replaces the part's addresses; one that did not adds what it found and takes nothing away. A target
// without addresses in force takes what was found.
void MergeLookup(SipLookup &inForce, const SipLookup &found);

// The Call-ID header's value of a SIP message (full or compact name), or empty.
std::string SipCallId(std::string_view message);

// A socket filter (classic BPF) for a UDP socket that keeps the datagrams from these transport
// addresses and drops every other one; IPv4-mapped IPv6 addresses stand for their IPv4 address.
// With no address it drops everything. Empty when the set is too large for one program.
std::vector<sock_filter> SourceFilter(const std::vector<TransportAddress> &trusted);

class SourceGate {
public:
    // The UDP socket the stack reads (-1: no gate: everything passes). The filter of the trusted set
    // is put on it at once, and whatever was queued before is taken off.
    void SetSocket(int fd);
    bool Active() const { return m_fd >= 0; }
    // Replaces the trusted set and the socket's filter with it; when that filter cannot be put on the
    // socket, one that drops everything is, and no address is trusted (ScreeningFailed).
    void SetTrusted(std::vector<TransportAddress> trusted);
    // The addresses the socket's filter lets through (without a socket: those it will be given).
    const std::vector<TransportAddress> &Trusted() const { return m_trusted; }
    // True when the last trusted set given could not be put on the socket: the socket drops
    // everything, the registrar's answers and requests included. (Should even the filter that drops
    // everything fail, the socket keeps the filter it had, or none; the log says so.)
    bool ScreeningFailed() const { return m_failed; }

    // Looks at the datagram at the head of the socket's queue, the one the stack reads next: true
    // when one waits. A MESSAGE's whole body is kept for TakeMessageBody.
    bool Peek();
    // The whole body of the last MESSAGE with this Call-ID seen at the head of the queue (taken:
    // asked once), or nullopt.
    std::optional<std::string> TakeMessageBody(const std::string &callId);

    // Where the gate's log lines go (the stack's log); standard error when unset.
    std::function<void(const std::string &)> m_log;

    // The stack's UDP socket bound to localPort in this process, or -1.
    static int FindUdpSocket(uint16_t localPort);

private:
    void Look(std::string_view datagram);  // a datagram the stack is about to read
    void Screen(std::vector<TransportAddress> wanted);  // puts wanted's filter on, or drops everything
    bool Attach(std::vector<sock_filter> program, std::string &error);
    void Log(const std::string &line) const;

    int m_fd = -1;
    bool m_filtered = false;  // a filter of ours is on the socket
    bool m_failed = false;
    std::vector<TransportAddress> m_trusted;
    std::map<std::string, std::string> m_messageBodies;  // by Call-ID, until taken (a few at most)
    std::vector<char> m_buffer = std::vector<char>(65536);
};

}  // namespace sipstack
