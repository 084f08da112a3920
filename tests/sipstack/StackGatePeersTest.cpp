// The real stack behind the source gate, its registrar a loopback socket of the test's own: when the
// registrar's addresses are too many to screen, the registrar's answers do not get in and the
// registration's status (the agent's status line) says why.
#include "peers/PeerProcess.h"
#include "sipstack/Account.h"
#include "sipstack/Endpoint.h"
#include "support/LoopbackStack.h"
#include "support/LoopbackUdp.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::LoopbackUdp;

namespace {

struct RegEvent {
    bool active = false;
    std::string text;  // what the status line shows
    int code = 0;
};

class RecordingAccount : public sipstack::Account {
public:
    void onRegState(sipstack::OnRegStateParam &prm) override
    {
        const sipstack::AccountInfo info = getInfo();
        std::lock_guard lock(m_mutex);
        m_events.push_back({info.regIsActive, info.regStatusText, prm.code});
    }
    std::vector<RegEvent> Events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<RegEvent> m_events;
};

// 200 OK to a REGISTER: its Via, From, To (with a tag), Call-ID, CSeq and Contact.
std::string Accept(const std::string &request)
{
    std::istringstream in(request);
    std::string reply = "SIP/2.0 200 OK\r\n", line;
    while (std::getline(in, line) && line != "\r" && !line.empty()) {
        if (line.back() == '\r')
            line.pop_back();
        const std::string name = line.substr(0, line.find(':'));
        if (name == "Via" || name == "From" || name == "Call-ID" || name == "CSeq")
            reply += line + "\r\n";
        else if (name == "To")
            reply += line + ";tag=registrar\r\n";
        else if (name == "Contact")
            reply += line + ";expires=120\r\n";
    }
    return reply + "Content-Length: 0\r\n\r\n";
}

}  // namespace

TEST(StackGate, RegistrarAddressesTooManyToScreenKeepTheRegistrarOutAndTheStatusSaysWhy)
{
    peers::TempFolder dir("stack-gate");
    LoopbackUdp registrar("127.0.0.2");
    ASSERT_TRUE(registrar.bound);
    sipstack::Endpoint ep;
    const uint16_t sipPort = testsupport::StartLoopbackStack(ep, dir.Path(), dir.File("stack.log"), {}, 4);
    ASSERT_NE(sipPort, 0);

    RecordingAccount account;
    sipstack::AccountConfig acc;
    acc.idUri = "sip:1001@127.0.0.2";
    acc.regConfig.registrarUri = "sip:127.0.0.2:" + std::to_string(registrar.port);
    acc.regConfig.timeoutSec = 120;
    account.create(acc);
    const std::string first = registrar.Receive();
    ASSERT_EQ(first.rfind("REGISTER ", 0), 0u) << first;
    registrar.SendToPort(sipPort, Accept(first));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !account.Events().empty(); }, 20s));
    ASSERT_TRUE(account.Events().back().active) << account.Events().back().text;

    // The registrar now comes with 899 outbound proxies at addresses of their own: a filter for
    // them all is beyond one program. The REGISTER still leaves; the registrar's answer, from an
    // address of the set, must not get in.
    acc.sipConfig.proxies = {"<sip:127.0.0.2:" + std::to_string(registrar.port) + ";transport=udp>"};
    for (int i = 0; acc.sipConfig.proxies.size() < 900; ++i)
        acc.sipConfig.proxies.push_back("<sip:127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
                                        ":5060;transport=udp>");
    const size_t before = account.Events().size();
    account.modify(acc);
    const std::string again = registrar.Receive();
    ASSERT_EQ(again.rfind("REGISTER ", 0), 0u) << again;
    registrar.SendToPort(sipPort, Accept(again));
    // No answer gets in: the registration fails at its transaction's end (32 s over UDP).
    ASSERT_TRUE(testsupport::WaitUntil([&] { return account.Events().size() > before; }, 60s));
    const RegEvent failed = account.Events().at(before);
    EXPECT_FALSE(failed.active);
    EXPECT_EQ(failed.text, sipstack::kUnscreenedReason);
}
