// A DNS server of the test's own on a loopback socket, for the cases a real one cannot stage: answers
// in an order the test chooses, answers held back until the test lets them go, questions never
// answered. It knows the SIP service records and host addresses the test gives it and answers every
// other question with no record.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptedDns {
public:
    // Silent: nothing is ever answered.
    explicit ScriptedDns(bool silent = false);
    ~ScriptedDns();
    ScriptedDns(const ScriptedDns &) = delete;
    ScriptedDns &operator=(const ScriptedDns &) = delete;

    // A service record ("_sip._udp.example.test" -> target:port) and a host's IPv4 address.
    void AddSrv(const std::string &service, const std::string &target, int port);
    void AddHost(const std::string &name, const std::string &ipv4);

    // Questions are known by keys: "SRV name", "A name" (others "OTHER name"); the second question of
    // the same key is "KEY#2", and so on.
    // The answers of these keys go out in this order, each once the ones before it have gone out (a
    // key not listed is answered at once).
    void SetOrder(std::vector<std::string> order);
    // Questions of this key are never answered.
    void Ignore(const std::string &key);
    // Holding: every question waits, unanswered, until Release.
    void Hold();
    // Answers every question held and, from now on, every new one.
    void Release();
    void SetSilent(bool silent);

    std::string Server() const { return "[127.0.0.1]:" + std::to_string(m_port); }  // the stack's form
    int Queries() const { return m_queries; }
    // How many questions of this key ("A name", without "#n") came.
    int QueriesOf(const std::string &key) const;

private:
    struct Question {
        std::string name;
        int type = 0;
        std::string wire;  // the question section as it came (name, type, class)
    };
    struct Held {
        Question q;
        std::string key;
        std::string id;
        sockaddr_in from{};
    };
    static bool Parse(const std::string &query, Question &q);
    std::string Answer(const Held &h) const;
    std::string Key(const Question &q);
    void Send(const Held &h) const;
    void Flush();  // with the mutex held
    void Serve();

    mutable std::mutex m_mutex;
    std::vector<std::string> m_order;
    std::set<std::string> m_ignored;
    std::map<std::string, std::vector<std::pair<std::string, int>>> m_srv;  // service -> (target, port)
    std::map<std::string, std::vector<std::string>> m_hosts;  // name -> IPv4 addresses
    bool m_silent = false;
    bool m_holding = false;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_queries{0};
    std::map<std::string, int> m_asked;  // by key
    std::vector<Held> m_held;
    size_t m_turn = 0;  // the order's key whose answer goes out next
    std::thread m_thread;
};

}  // namespace testsupport
