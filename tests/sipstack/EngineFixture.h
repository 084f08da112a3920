// A SipEngine over the fake stack, with the desktop's three callbacks recording what they get.
#pragma once

#include "FakeStack.h"
#include "core/AgentSettings.h"
#include "core/CallRecord.h"
#include "core/SipEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The number the desktop's call-state callback receives for a state.
constexpr int StateNumber(sipstack::InvState state) { return static_cast<int>(state); }

class EngineFixture : public ::testing::Test {
protected:
    struct Seen {
        std::string what;  // "incoming", "state", "reg"
        sipstack::CallId call = -1;
        int state = 0;
        int code = 0;
        QString user;
        CallRecord record;
        std::thread::id thread;
    };

    void SetUp() override;
    void TearDown() override;

    // Starts the engine over the fake and creates the account with the callbacks copied in.
    void StartWithAccount();
    // Runs f on the stack thread with the fake stack, and waits.
    void WithStack(const std::function<void(FakeStack &)> &f);
    // Waits until pred holds over what the callbacks saw (false after 5 s).
    bool WaitFor(const std::function<bool(const std::vector<Seen> &)> &pred);
    std::vector<Seen> SeenCopy();
    std::vector<std::string> Log();
    int Count(const std::string &what, int state = -1);

    FakeStackInstaller m_fake;
    std::unique_ptr<SipEngine> m_engine;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    // The desktop's incoming-call behaviour: take every queued record and keep the last.
    bool m_popRecords = true;
    // What the callbacks do besides recording (run on the stack thread).
    std::function<void(MyCall &)> m_onIncoming;
    std::function<void(MyCall &, int)> m_onState;
};
