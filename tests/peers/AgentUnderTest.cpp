// The agent's SIP engine set up for a test against real peers.
#include "peers/AgentUnderTest.h"

#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "support/FreePort.h"
#include "peers/TestRegistrar.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace peers {

// Writes a standard 44-byte header and then the samples. For example, 8000 Hz for 20 s gives
// 160000 samples and 320000 data bytes. The result is the stream's state after every write, so a
// failed open or write returns false.
bool WriteToneWav(const std::string &path, int sampleRate, double seconds, double frequency)
{
    const uint32_t samples = static_cast<uint32_t>(sampleRate * seconds);
    const uint32_t dataBytes = samples * 2;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The WAV header fields and samples are little-endian, so each value is written low byte
    // first.
    auto u32 = [&](uint32_t v) { out.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { out.put(char(v)).put(char(v >> 8)); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // sample data.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    // This is a 16-byte fmt chunk for PCM (format 1), one channel, a byte rate of sampleRate*2, a
    // block align of 2, and 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(sampleRate));
    u32(static_cast<uint32_t>(sampleRate) * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i)
        u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency * i / sampleRate))));
    return bool(out);
}

AgentUnderTest::AgentUnderTest(const TestRegistrar &registrar, const std::string &user, const std::string &password,
                               std::chrono::milliseconds reRegisterWait)
    : m_dir("agent")
{
    // Whatever the code under test reads from the user's folders stays in this test's folder.
    setenv("HOME", m_dir.Path().c_str(), 1);
    // These variables are set before the folders are made and before the engine exists, so
    // anything that resolves them later lands under the test folder.
    setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", m_dir.File("data").c_str(), 1);
    std::filesystem::create_directories(m_dir.File("config"));
    std::filesystem::create_directories(m_dir.File("data"));

    // The settings and the record queue are the process's: an earlier test in the same process
    // (an outbound proxy, a domain, a record it left unread) must not reach this agent.
    CallRecord left;
    // Unread records are drained and discarded.
    while (CallRecordQueue::Instance()->Pop(left)) {
    }
    // The header asks for a free SIP port together with the six after it.
    m_sipPort = testsupport::FreePort(7, true);
    AgentSettings::Instance()->UpdateValues([&](AgentSettingsValues &v) {
        // All values are reset to their defaults first, so only these four differ from a fresh
        // settings object.
        v = AgentSettingsValues();
        v.sipdomain = QString::fromStdString(registrar.HostPort());
        v.sipauthoruser = QString::fromStdString(user);
        v.sippsd = QString::fromStdString(password);
        v.sipport = m_sipPort;
    });

    // Port-owner notices are recorded as (text, caption) and wake any waiter.
    SetPortOwnerNoticeHook([this](const QString &text, const QString &caption) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.emplace_back(text, caption);
        m_changed.notify_all();
    });

    // The stack configuration is set on the engine here, before any Register call, and tests may
    // change it further before registering.
    m_engine = std::make_unique<SipEngine>(ReRegisterGate::Clock(), reRegisterWait);
    auto &ep = m_engine->m_epConfig;
    ep.hostConfig.bindAddress = "127.0.0.1";
    ep.hostConfig.dataDir = m_dir.File("stack");
    ep.logConfig.filename = m_dir.File("stack.log");
    // A 20 s, 440 Hz tone at 8 kHz is written; the return value is not checked.
    WriteToneWav(m_dir.File("play.wav"), 8000, 20.0, 440.0);
    ep.medConfig.playFile = m_dir.File("play.wav");
    ep.medConfig.recordFile = m_dir.File("record.wav");

    // The event is appended under the mutex, and the test's hook runs after the lock is released.
    // A hook that reads the events through RegEvents or CallEvents would otherwise deadlock on the
    // non-recursive mutex.
    m_engine->m_pfnRegState = [this](bool active, const std::string &text, int code) {
        RegEvent ev{active, text, code};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reg.push_back(ev);
        }
        if (m_onReg)
            m_onReg(ev);
        Notify();
    };
    m_engine->m_pfnCallState = [this](MyCall &call, int state, int code) {
        const CallEvent ev{call.getId(), state, code};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(ev);
        }
        if (m_onCallState)
            m_onCallState(ev);
        Notify();
    };
    m_engine->m_pfnIncomingCall = [this](MyCall &call, const QString &userPart) {
        // As the desktop does: every waiting record is taken, the last one kept.
        IncomingEvent ev;
        ev.callId = call.getId();
        ev.userPart = userPart;
        CallRecord rec;
        // Every waiting record is popped, and only the last one is kept in the event.
        while (CallRecordQueue::Instance()->Pop(rec)) {
            ev.hadRecord = true;
            ev.record = rec;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_incoming.push_back(ev);
        }
        if (m_onIncoming)
            m_onIncoming(call);
        Notify();
    };
}

AgentUnderTest::~AgentUnderTest()
{
    // The engine is destroyed first, while the mutex, condition variable and vectors its callbacks
    // use still exist. The hook, which captures this, is then cleared.
    m_engine.reset();
    SetPortOwnerNoticeHook(nullptr);
}

void AgentUnderTest::Notify()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
}

std::vector<RegEvent> AgentUnderTest::RegEvents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers can iterate or call these accessors again without holding the
    // lock.
    return m_reg;
}

std::vector<CallEvent> AgentUnderTest::CallEvents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<IncomingEvent> AgentUnderTest::IncomingCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_incoming;
}

std::vector<std::pair<QString, QString>> AgentUnderTest::MessageBoxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

bool AgentUnderTest::WaitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout) const
{
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Each wait is capped at 100 ms because pred is checked outside the lock. A notification
        // that arrives between that check and this wait would otherwise go unseen until the
        // deadline.
        if (m_changed.wait_until(lock, std::min(end, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(100))) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= end) {
            lock.unlock();
            return pred();
        }
    }
}

RegEvent AgentUnderTest::WaitReg(bool active, std::chrono::milliseconds timeout, size_t after) const
{
    // The code stays 0 when no matching event arrives.
    RegEvent found;
    WaitUntil(
        [&] {
            auto evs = RegEvents();
            // Events before index after are ignored. Passing RegEvents().size() taken before a
            // Register makes the wait see only events that came after it.
            for (size_t i = after; i < evs.size(); ++i)
                if (evs[i].active == active) {
                    found = evs[i];
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

bool AgentUnderTest::WaitCallState(int state, std::chrono::milliseconds timeout) const
{
    return WaitUntil(
        [&] {
            // Events of any call count here, including calls from earlier in the same agent.
            for (const auto &e : CallEvents())
                if (e.state == state)
                    return true;
            return false;
        },
        timeout);
}

}  // namespace peers
