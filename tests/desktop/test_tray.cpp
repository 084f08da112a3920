// The main dialog's notification-area menu, status menu, Close, Enter and Esc, the About box, the two
// ways of quitting, and quitting while the version check waits or asks: over the fake SIP stack on
// the offscreen platform, which has no notification area.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "MainDialogFixture.h"
#include "MenuKeys.h"
#include "RunUntilQuit.h"
#include "desktop/AboutDlg.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/LocalHttpServer.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/res/resource.h"
#include "sipstack/StackLog.h"

namespace {

QAction *MenuAction(CTarvoRemoteAgentDlg &dlg, int command)
{
    for (QAction *menu : dlg.m_pMenuBar->actions())
        if (menu->menu())
            for (QAction *item : menu->menu()->actions())
                if (item->data().toInt() == command)
                    return item;
    return nullptr;
}

// Calls back when the watched window is hidden.
class HideWatch : public QObject {
public:
    explicit HideWatch(std::function<void()> onHide) : m_onHide(std::move(onHide)) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Hide)
            m_onHide();
        return false;
    }

private:
    std::function<void()> m_onHide;
};

}  // namespace

class TrayTest : public MainDialogTest {
protected:
    // Runs the application's event loop from trigger until something quits it; the wall-clock time.
    qint64 RunUntilQuit(const std::function<void()> &trigger) { return RunEventLoopUntilQuit(trigger, &m_loopResult); }
    int m_loopResult = -1;
};

TEST_F(TrayTest, TrayMenuSetsTheAgentBusyOrAvailable)
{
    Open();
    Registered();
    TakeSent();
    // "Online Status" > "Busy" / "Available", a separator, "Quit".
    KeysToMenus({Qt::Key_Down, Qt::Key_Right, Qt::Key_Return});
    m_dlg->ShowTrayMenu();
    EXPECT_EQ(TakeSent(), QStringList{QStringLiteral("AGENTSTS=2")});
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Busy"));

    KeysToMenus({Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return});
    m_dlg->ShowTrayMenu();
    EXPECT_EQ(TakeSent(), QStringList{QStringLiteral("AGENTSTS=1")});
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Available"));

    KeysToMenus({Qt::Key_Escape});
    m_dlg->ShowTrayMenu();
    EXPECT_TRUE(TakeSent().isEmpty());
}

TEST_F(TrayTest, StatusLabelMenuSetsTheAgentBusyOrAvailable)
{
    Open();
    Registered();
    TakeSent();
    const QPoint middle = m_dlg->m_statusLabel.rect().center();
    KeysToMenus({Qt::Key_Down, Qt::Key_Return});
    QTest::mouseClick(&m_dlg->m_statusLabel, Qt::LeftButton, {}, middle);
    EXPECT_EQ(TakeSent(), QStringList{QStringLiteral("AGENTSTS=2")});
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Busy"));

    KeysToMenus({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    QTest::mouseClick(&m_dlg->m_statusLabel, Qt::LeftButton, {}, middle);
    EXPECT_EQ(TakeSent(), QStringList{QStringLiteral("AGENTSTS=1")});

    KeysToMenus({Qt::Key_Escape});
    QTest::mouseClick(&m_dlg->m_statusLabel, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(TakeSent().isEmpty());
}

// The window is up while quitting: a window whose Close only hides it must not hold the program.
TEST_F(TrayTest, FileQuitSendsOfflineAndHandlesEventsForHalfASecond)
{
    Open();
    m_dlg->show();
    Registered();
    TakeSent();
    QAction *quit = MenuAction(*m_dlg, ID_FILE_QUIT);
    ASSERT_TRUE(quit);
    // The window leaves the screen before anything is sent: it is not left standing while the
    // program finishes.
    const auto stackMessages = [this] {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        return int(m_fake.shared.messages.size());
    };
    const int messagesBefore = stackMessages();
    int messagesAtHide = -1;
    HideWatch watch([&] { messagesAtHide = stackMessages(); });
    m_dlg->installEventFilter(&watch);
    // A status query that arrives during the half second is still answered.
    QTimer::singleShot(200, [this] { DialerSays("AGENTSTS="); });
    const qint64 ms = RunUntilQuit([quit] { quit->trigger(); });
    EXPECT_EQ(m_loopResult, 0);
    EXPECT_GE(ms, 500);
    EXPECT_LT(ms, 2000);
    EXPECT_TRUE(m_dlg->m_bQuitting);
    EXPECT_EQ(TakeSent(), (QStringList{QStringLiteral("AGENTSTS=0"), QStringLiteral("AGENTSTS=0")}));
    m_dlg->removeEventFilter(&watch);
    EXPECT_EQ(messagesAtHide, messagesBefore);
}

// With a call up, File > Quit reports the call first; neither the caller hanging up nor a
// registration refresh during the half second adds anything after "AGENTSTS=0" (no second report,
// no "AGENTSTS=1").
TEST_F(TrayTest, FileQuitReportsTheCallUpAndNothingAfterTheOfflineState)
{
    Open({.autoanswer = true});
    Registered();
    DialerSays("TARVOACDCALL=+|*0-1a+|*1-First+|*");
    const sipstack::CallId call = CallArrives();
    m_dlg->OnTimer(TIMER_TALK);
    m_dlg->m_callPanel->OnTimer(TIMER_PANEL_TALK);
    EXPECT_EQ(TakeSent(), (QStringList{QStringLiteral("AGENTSTS=1"), QStringLiteral("AGENTSTS=2")}));
    QAction *quit = MenuAction(*m_dlg, ID_FILE_QUIT);
    ASSERT_TRUE(quit);
    QTimer::singleShot(200, [this, call] {
        CallerHangsUp(call);
        Registered(200);
    });
    RunUntilQuit([quit] { quit->trigger(); });
    EXPECT_EQ(m_loopResult, 0);

    const QStringList sent = TakeSent();
    ASSERT_EQ(sent.size(), 2) << sent.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(sent[0].startsWith(QStringLiteral("TARVOCALL=+|*0-1a+|*"))) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(QStringLiteral("+|*15-Call Distribute Successed+|*"))) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(QStringLiteral("+|*17-00:00:01+|*"))) << sent[0].toStdString();
    EXPECT_EQ(sent[1], QStringLiteral("AGENTSTS=0"));
}

TEST_F(TrayTest, TrayQuitEndsAtOnceAndSendsNothing)
{
    Open();
    m_dlg->show();
    Registered();
    TakeSent();
    // From the choice on, the quit takes no half second of pumping as File > Quit does.
    QElapsedTimer sinceChoice;
    KeysToMenus({Qt::Key_Up, Qt::Key_Return}, [&] { sinceChoice.start(); });  // the last item, "Quit"
    RunUntilQuit([this] { m_dlg->ShowTrayMenu(); });
    EXPECT_EQ(m_loopResult, 0);
    ASSERT_TRUE(sinceChoice.isValid());
    EXPECT_LT(sinceChoice.elapsed(), 500);
    EXPECT_FALSE(m_dlg->m_bQuitting);  // set by the teardown only
    // The window leaves the screen before the stack is shut down (which takes its time).
    int shutdownsAtHide = -1;
    HideWatch watch([&] { shutdownsAtHide = CountInLog("shutdown"); });
    m_dlg->installEventFilter(&watch);
    m_dlg->OnDestroy();
    m_dlg->removeEventFilter(&watch);
    EXPECT_EQ(shutdownsAtHide, 0);
    EXPECT_EQ(CountInLog("shutdown"), 1);
    EXPECT_TRUE(m_dlg->m_bQuitting);
    EXPECT_TRUE(TakeSent().isEmpty());
}

// The registration is lost while a call is on screen, and the agent quits: the report cannot go.
// Neither way of quitting opens a box (the "not sent" notice would wait for a click that nobody gives
// at a logout, inside File > Quit's half second); the quit ends in its usual time, and the report is
// written to the program's log with its record id only.
struct QuitCase {
    const char *name;
    bool tray;
    QStringList sent;  // what the stack was handed for the dialer from the quit on
};
void PrintTo(const QuitCase &c, std::ostream *out) { *out << c.name; }

class QuitWithReportRefused : public TrayTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitWithReportRefused, OpensNoBoxAndLogsTheRecordId)
{
    const QuitCase &c = GetParam();
    const QString logPath = m_dir.path() + QStringLiteral("/program.log");
    sipstack::OpenStackLog(QFile::encodeName(logPath).toStdString());
    Open({.autoanswer = true});
    m_dlg->show();
    Registered();
    DialerSays("TARVOACDCALL=+|*0-5e7a+|*1-Carla+|*3-555777+|*");
    CallArrives();
    ASSERT_TRUE(m_dlg->m_bCallConfirmed);
    Registered(408);
    EXPECT_EQ(TakeSent(),
              (QStringList{QStringLiteral("AGENTSTS=1"), QStringLiteral("AGENTSTS=2"), QStringLiteral("AGENTSTS=0")}));

    // Any window that opens modally while the loop runs.
    int modalShown = 0;
    struct ModalWatch : QObject {
        int *count;
        explicit ModalWatch(int *n) : count(n) {}
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow() &&
                static_cast<QWidget *>(o)->isModal())
                ++*count;
            return false;
        }
    } modalWatch(&modalShown);
    qApp->installEventFilter(&modalWatch);
    QElapsedTimer sinceChoice;
    qint64 ms = 0;
    if (c.tray) {
        KeysToMenus({Qt::Key_Up, Qt::Key_Return}, [&] { sinceChoice.start(); });  // "Quit"
        RunUntilQuit([this] { m_dlg->ShowTrayMenu(); });
        ASSERT_TRUE(sinceChoice.isValid());
        ms = sinceChoice.elapsed();
    } else {
        QAction *quit = MenuAction(*m_dlg, ID_FILE_QUIT);
        ASSERT_TRUE(quit);
        ms = RunUntilQuit([quit] { quit->trigger(); });
    }
    EXPECT_EQ(m_loopResult, 0);
    EXPECT_LT(ms, c.tray ? 500 : 2000);
    m_dlg->OnDestroy();
    Settle();
    qApp->removeEventFilter(&modalWatch);
    sipstack::OpenStackLog("");

    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(modalShown, 0);
    EXPECT_EQ(TakeSent(), c.sent);
    // The teardown still hangs the call up and shuts the stack down.
    EXPECT_EQ(CountInLog("hangup"), 1);
    EXPECT_EQ(CountInLog("shutdown"), 1);

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(
        text.contains(QStringLiteral("tarvo-warning-Not sent as the program quit (record 5e7a): The call report")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Carla")));
    EXPECT_FALSE(text.contains(QStringLiteral("555777")));
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitWithReportRefused,
                         ::testing::Values(QuitCase{"file_quit", false, {QStringLiteral("AGENTSTS=0")}},
                                           QuitCase{"tray_quit", true, {}}),
                         [](const ::testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

TEST_F(TrayTest, WithoutNotificationAreaCloseMinimisesInsteadOfHiding)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
    Open();
    m_dlg->show();
    Settle();
    EXPECT_FALSE(m_dlg->close());  // the window stays
    Settle();
    EXPECT_TRUE(m_dlg->isVisible());
    EXPECT_TRUE(m_dlg->windowState() & Qt::WindowMinimized);
}

TEST_F(TrayTest, EnterAndEscDoNothing)
{
    Open();
    m_dlg->show();
    Settle();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(m_dlg.get(), key);
        Settle();
        EXPECT_TRUE(m_dlg->isVisible()) << key;
        EXPECT_EQ(m_dlg->result(), 0) << key;
    }
}

TEST_F(TrayTest, HelpAboutShowsTheAboutBoxWithTheProgramIcon)
{
    Open();
    QString title, version;
    bool hasIcon = false;
    QTimer::singleShot(100, [&] {
        auto *about = qobject_cast<CAboutDlg *>(QApplication::activeModalWidget());
        if (!about)
            return;
        title = about->windowTitle();
        if (auto *label = about->findChild<QLabel *>(QStringLiteral("ctrl_1101")))
            version = label->text();
        if (auto *icon = about->findChild<QLabel *>(QStringLiteral("ctrl_1100")))
            hasIcon = !icon->pixmap().isNull();
        about->findChild<QPushButton *>()->click();
    });
    QTimer::singleShot(3000, [] {
        if (QWidget *stuck = QApplication::activeModalWidget())
            stuck->close();
    });
    QAction *about = MenuAction(*m_dlg, ID_HELP_ABOUT);
    ASSERT_TRUE(about);
    about->trigger();
    EXPECT_EQ(title, QStringLiteral("About Tarvo Remote Agent"));
    EXPECT_EQ(version, QStringLiteral("TarvoRemoteAgent, Version 1.0.0.2"));
    EXPECT_TRUE(hasIcon);
}

// The check thread waits 18 s before it asks, and a site may never answer: quitting in either phase
// ends the check at once, and no offer appears afterwards.
TEST_F(TrayTest, QuittingWhileTheVersionCheckWaitsOrAsksEndsItAtOnce)
{
    for (const bool asking : {false, true}) {
        SCOPED_TRACE(asking ? "asking" : "waiting");
        LocalHttpServer server("", /*silent=*/true);
        ASSERT_TRUE(server.ok());
        m_beforeInit = [&](CTarvoRemoteAgentDlg &dlg) {
            dlg.m_updater.SetSite(QString::fromStdString(server.base()));
            dlg.m_updater.m_isConnected = [] { return true; };
            dlg.m_updater.m_nStartDelayMs = asking ? 0 : CAutoUpdater::kStartDelayMs;
        };
        Open();
        ASSERT_TRUE(m_dlg->m_updateThread.joinable());
        const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (asking && server.requests() == 0 && std::chrono::steady_clock::now() < asked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(server.requests(), asking ? 1 : 0);

        // The teardown waits 1000 ms for the calls to end; the check adds nothing noticeable to it.
        QElapsedTimer elapsed;
        elapsed.start();
        m_dlg->OnDestroy();
        EXPECT_LT(elapsed.elapsed(), 2500);
        EXPECT_FALSE(m_dlg->m_updateThread.joinable());
        m_dlg.reset();
        Settle();
        EXPECT_TRUE(m_boxes.isEmpty());
    }
}
