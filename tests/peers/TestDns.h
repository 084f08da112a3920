// A DNS server (dnsmasq) on a free loopback port serving only the records a test gives it, started
// and stopped by the test.
#pragma once

#include "peers/PeerProcess.h"

#include <string>
#include <vector>

namespace peers {

class TestDns {
public:
    TestDns();
    ~TestDns();

    // Before Start: a service record ("_sip._udp.example.test" → target:port) and a host's address.
    void AddSrv(const std::string &service, const std::string &target, int port);
    void AddHost(const std::string &name, const std::string &ipv4);

    // Starts dnsmasq and waits until it answers.
    bool Start();
    void Stop();
    int Port() const { return m_port; }
    std::string Server() const { return "[127.0.0.1]:" + std::to_string(m_port); }  // the stack's form
    std::string Log() const { return ReadFile(m_dir.File("dnsmasq.log")); }
    // The names asked, as logged: "query[SRV] _sip._udp.example.test from 127.0.0.1".
    std::vector<std::string> Queries() const;

private:
    TempFolder m_dir;
    PeerProcess m_proc;
    std::vector<std::string> m_records;
    int m_port = 0;
};

// True when a DNS server on 127.0.0.1:port answers a query for the name (type A) within the time.
bool DnsServerAnswers(int port, const std::string &name, int timeoutMs);

}  // namespace peers
