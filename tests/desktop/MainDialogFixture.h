// A main dialog over the fake SIP stack, as the program sets it up: config.xml in a private
// $XDG_CONFIG_HOME, the real engine and core objects, the program's own sender of dialer texts, the
// stack's events raised on the stack thread. What reaches the stack for the dialer (so nothing while
// the sender holds a text back), the message boxes the dialog shows and the ring tone it plays are
// recorded; the timers are slowed down so that the tests give the ticks themselves.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "FakeAudioOutput.h"
#include "sipstack/FakeStack.h"

class CTarvoRemoteAgentDlg;

// Texts in gtest's messages (QStringList compares print each text).
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

struct MainDialogConfig {
    bool account = true;  // "sipdomain" and "sipauthoruser" set
    bool domainOnly = false;  // with account false: the domain set, the user not
    bool autoanswer = false;
    bool ringing = true;
};

class MainDialogTest : public ::testing::Test {
protected:
    static constexpr char kDialerUri[] = "sip:tarvo0001@example.test";
    static constexpr char kCallerUri[] = "\"Caller\" <sip:13800138000@example.test>";

    void SetUp() override;
    void TearDown() override;

    // Writes config.xml, makes the dialog and runs its set-up.
    void Open(const MainDialogConfig &config = {});
    // Runs step on the stack thread and waits for it; then lets the dialog handle what it posted.
    void Stack(const std::function<void(FakeStack &)> &step);
    // Lets the dialog handle every event posted so far (and those that these post in turn).
    void Settle();
    // The window shown once, then closed to the notification area (hidden), as agents work.
    void CloseToTray();

    // The network's side, each followed by Settle.
    void Registered(int code = 200);
    void DialerSays(const std::string &text);  // a MESSAGE from the dialer, text in UTF-8
    void DialerSaysBytes(const QByteArray &body);  // a MESSAGE body as bytes (e.g. GBK)
    sipstack::CallId CallArrives(const std::string &from = kCallerUri);
    void CallerHangsUp(sipstack::CallId id);
    // The agent's side of the engine (what the panel's buttons call).
    void AnswerFromUi(sipstack::CallId id);
    void HangupFromUi(sipstack::CallId id);

    // Texts the stack was asked to send to the dialer since the last TakeSent, oldest first.
    QStringList Sent();
    // The same, and the record is emptied.
    QStringList TakeSent();
    // The SIP operations the fake stack logged, e.g. "answer 100 200".
    std::vector<std::string> StackLog();
    int CountInLog(const std::string &prefix);
    // Every account configuration the stack was given (created, then modified), in order.
    std::vector<sipstack::AccountConfig> Accounts();

    // When set, Open runs it on the dialog after making it and before its set-up (e.g. to point its
    // version check at a test server).
    std::function<void(CTarvoRemoteAgentDlg &)> m_beforeInit;
    // When set, Open writes exactly these bytes as config.xml instead of the configuration's.
    QByteArray m_rawConfig;

    QTemporaryDir m_dir;
    FakeStackInstaller m_fake;
    std::shared_ptr<FakeOutputLog> m_output = std::make_shared<FakeOutputLog>();
    std::unique_ptr<CTarvoRemoteAgentDlg> m_dlg;
    size_t m_sentTaken = 0;  // messages of the stack's record that TakeSent has returned
    QStringList m_boxes;  // texts of the message boxes shown
};
