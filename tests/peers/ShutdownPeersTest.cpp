// Quitting the program against a real registrar and dialer: the main dialog runs in this process
// over the real SIP stack. File > Quit tells the dialer "AGENTSTS=0" before the registration is
// removed and keeps handling events for half a second; with a call up, the call's report goes
// first, then "AGENTSTS=0", then the call's BYE and the un-REGISTER. The tray's Quit ends at once and
// tells the dialer no state, but still reports a call that is up, which ends with a BYE.
#include "peers/PeerProcess.h"
#include "peers/SippPeer.h"
#include "peers/TestPulseAudio.h"
#include "peers/TestRegistrar.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTimer>

#include <filesystem>
#include <thread>

#include "desktop/MessageBox.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/res/resource.h"
#include "desktop/MenuKeys.h"
#include "desktop/RunUntilQuit.h"

using namespace peers;
using namespace std::chrono_literals;

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "peers_shutdown_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        auto *a = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

// A distributed call's record as the dialer announces it, and the start of its report.
const char kRecord[] = "TARVOACDCALL=+|*0-5e7+|*1-Ann+|*3-555+|*";
const char kReportStart[] = "TARVOCALL=+|*0-5e7+|*";

class ShutdownPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(m_reg.Start()) << m_reg.Log();
        ASSERT_TRUE(m_dialer.Start(m_reg)) << m_dialer.Output();
        m_pulse.Start();  // real sound devices for the call, where PulseAudio can run
        SetMessageBoxHook(
            [this](QWidget *, const QString &text, const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) {
                m_boxes << text;
                return int(QMessageBox::Ok);
            });
    }
    void TearDown() override
    {
        m_dlg.reset();
        SetMessageBoxHook({});
    }

    // config.xml with the registrar's account in a private $XDG_CONFIG_HOME; the dialog set up on it.
    void Open(bool autoanswer = false)
    {
        std::filesystem::create_directories(m_dir.File("config/Tarvo"));
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dialer><conf><autoanswer>" +
                                std::string(autoanswer ? "true" : "false") +
                                "</autoanswer><ringing>false</ringing><sipdomain>" + m_reg.HostPort() +
                                "</sipdomain><sipauthoruser>1001</sipauthoruser><sippsd>agent-pw</sippsd>"
                                "<sipport>" +
                                std::to_string(testsupport::FreePort(7, true)) + "</sipport></conf></dialer>\n";
        ASSERT_TRUE(WriteFile(m_dir.File("config/Tarvo/config.xml"), xml));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_dir.File("config")));
        m_dlg = std::make_unique<CTarvoRemoteAgentDlg>();
        m_dlg->OnInitDialog();
        ASSERT_TRUE(WaitUntil([&] { return !Bodies().empty(); }, 30s)) << Diagnostics();
        ASSERT_EQ(Bodies().front(), "AGENTSTS=1") << Diagnostics();
    }

    std::vector<std::string> Bodies() const
    {
        std::vector<std::string> bodies;
        for (const SipMessage &m : m_dialer.Received("MESSAGE"))
            bodies.push_back(m.body);
        return bodies;
    }

    // Handles the dialog's events while waiting.
    static bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The dialer announces a record to the agent.
    int SendRecord(const std::string &body)
    {
        SippPeer sipp("dialer-record");
        return SendThroughRegistrar(sipp, m_reg, "1001", body);
    }

    // A record, then the dialer's call, answered automatically and confirmed; the dialer has heard
    // "AGENTSTS=2" and the call waits for the agent's BYE.
    void CallUp(SippPeer &call)
    {
        Open(/*autoanswer=*/true);
        ASSERT_EQ(SendRecord(kRecord), 0) << Diagnostics();
        ASSERT_TRUE(StartCallUntilAgentBye(call, m_reg));
        ASSERT_TRUE(WaitUntil([&] { return m_dlg->m_bCallConfirmed; }, 20s)) << call.Output() << Diagnostics();
        ASSERT_TRUE(WaitUntil([&] { return Bodies().size() >= 2; }, 10s)) << Diagnostics();
        ASSERT_EQ(Bodies().back(), "AGENTSTS=2");
    }

    // Runs the application's event loop from trigger until something quits it; the wall-clock time.
    qint64 RunUntilQuit(const std::function<void()> &trigger) { return RunEventLoopUntilQuit(trigger, &m_loopResult); }

    std::string Diagnostics() const
    {
        return "\n--- registrar ---\n" + m_reg.Log() + "\n--- dialer ---\n" + m_dialer.Output();
    }

    TestRegistrar m_reg;
    DialerReceiver m_dialer;
    TestPulseAudio m_pulse;
    TempFolder m_dir{"shutdown"};
    std::unique_ptr<CTarvoRemoteAgentDlg> m_dlg;
    QStringList m_boxes;
    int m_loopResult = -1;
};

}  // namespace

TEST_F(ShutdownPeers, FileQuitSendsOfflineBeforeTheUnregister)
{
    Open();
    const size_t logBefore = m_reg.RequestLog().size();
    const size_t bodiesBefore = Bodies().size();
    QAction *quit = nullptr;
    for (QAction *menu : m_dlg->m_pMenuBar->actions())
        for (QAction *item : menu->menu() ? menu->menu()->actions() : QList<QAction *>())
            if (item->data().toInt() == ID_FILE_QUIT)
                quit = item;
    ASSERT_TRUE(quit);

    const qint64 ms = RunUntilQuit([quit] { quit->trigger(); });
    EXPECT_EQ(m_loopResult, 0);
    EXPECT_GE(ms, 500);
    EXPECT_LT(ms, 2000);
    m_dlg->OnDestroy();

    ASSERT_TRUE(WaitUntil([&] { return Bodies().size() > bodiesBefore; }, 5s)) << Diagnostics();
    EXPECT_EQ(Bodies().back(), "AGENTSTS=0");
    EXPECT_EQ(Bodies().size(), bodiesBefore + 1);
    const std::vector<std::string> log = m_reg.RequestLog();
    const int message = FirstRequest(log, logBefore, "MESSAGE", "1001");
    const int unregister = FirstRequest(log, logBefore, "REGISTER", "1001");
    ASSERT_GE(message, 0) << Diagnostics();
    ASSERT_GE(unregister, 0) << "no un-REGISTER at the end" << Diagnostics();
    EXPECT_LT(message, unregister) << log[size_t(message)] << "\n" << log[size_t(unregister)];
}

TEST_F(ShutdownPeers, FileQuitWithACallUpReportsItBeforeOfflineByeAndUnregister)
{
    SippPeer call("dialer-call");
    ASSERT_NO_FATAL_FAILURE(CallUp(call));
    const size_t logBefore = m_reg.RequestLog().size();
    const size_t bodiesBefore = Bodies().size();

    const qint64 ms = RunUntilQuit([this] { m_dlg->OnMenuCommand(ID_FILE_QUIT); });
    EXPECT_EQ(m_loopResult, 0);
    EXPECT_LT(ms, 2000);
    m_dlg->OnDestroy();

    EXPECT_EQ(call.Wait(15s), 0) << "no BYE for the call" << call.Output();
    const std::vector<std::string> log = m_reg.RequestLog();
    const int lastMessage = LastRequest(log, logBefore, "MESSAGE", "1001");
    const int bye = FirstRequest(log, logBefore, "BYE", "1001");
    const int unregister = FirstRequest(log, logBefore, "REGISTER", "1001");
    ASSERT_GE(lastMessage, 0) << Diagnostics();
    ASSERT_GE(bye, 0) << Diagnostics();
    ASSERT_GE(unregister, 0) << "no un-REGISTER at the end" << Diagnostics();
    EXPECT_LT(lastMessage, bye);
    EXPECT_LT(bye, unregister);

    // Everything the program sent went before its un-REGISTER; the two texts reach the dialer.
    ASSERT_TRUE(WaitUntil([&] { return Bodies().size() >= bodiesBefore + 2; }, 5s)) << Diagnostics();
    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), bodiesBefore + 2) << Diagnostics();
    EXPECT_EQ(bodies[bodiesBefore].rfind(kReportStart, 0), 0u) << bodies[bodiesBefore];
    EXPECT_NE(bodies[bodiesBefore].find("+|*15-Call Distribute Successed+|*"), std::string::npos)
        << bodies[bodiesBefore];
    EXPECT_EQ(bodies[bodiesBefore + 1], "AGENTSTS=0");
}

// The tray's Quit sends no state, but the call that is up is still reported: its report would be
// lost otherwise.
TEST_F(ShutdownPeers, TrayQuitWithACallUpReportsItSendsByeAndNoOfflineState)
{
    SippPeer call("dialer-call");
    ASSERT_NO_FATAL_FAILURE(CallUp(call));
    const size_t logBefore = m_reg.RequestLog().size();
    const size_t bodiesBefore = Bodies().size();

    // The tray menu's last item, "Quit": from the choice on, no half second of pumping.
    QElapsedTimer sinceChoice;
    KeysToMenus({Qt::Key_Up, Qt::Key_Return}, [&] { sinceChoice.start(); });
    RunUntilQuit([this] { m_dlg->ShowTrayMenu(); });
    EXPECT_EQ(m_loopResult, 0);
    ASSERT_TRUE(sinceChoice.isValid());
    EXPECT_LT(sinceChoice.elapsed(), 500);
    m_dlg->OnDestroy();

    EXPECT_EQ(call.Wait(15s), 0) << "no BYE for the call" << call.Output();
    // The un-REGISTER is the last thing the program sends: what it sent before has been relayed.
    ASSERT_TRUE(WaitUntil([&] { return FirstRequest(m_reg.RequestLog(), logBefore, "REGISTER", "1001") >= 0; }, 10s))
        << Diagnostics();
    ASSERT_TRUE(WaitUntil([&] { return Bodies().size() > bodiesBefore; }, 5s)) << Diagnostics();
    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), bodiesBefore + 1) << Diagnostics();
    EXPECT_EQ(bodies[bodiesBefore].rfind(kReportStart, 0), 0u) << bodies[bodiesBefore];
}
