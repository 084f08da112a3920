// The notification-area icon under a real X server with a real notification-area host: Xvfb and
// trayer started by the test. The icon appears in the host, Close hides the window, a left click on
// the icon brings it back, and Busy in the icon's menu sends "AGENTSTS=2". A call brings the window
// forward without taking the keys typed in another window, with no window manager, openbox, xfwm4 or
// icewm, and the agent coming to it after the ring (a click into it, the icon) gives its record the
// keys.
#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <tuple>

#include "MainDialogFixture.h"
#include "MenuKeys.h"
#include "core/DialerProtocol.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/TestXServer.h"
#include "desktop/res/resource.h"

namespace {

TestXServer *g_x = nullptr;

// Starts the X server and the host before the fixture makes the application on it.
class XEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_x = new TestXServer;
        ASSERT_TRUE(g_x->Start()) << g_x->Logs();
        ASSERT_TRUE(g_x->StartTrayHost()) << g_x->Logs();
        qputenv("DISPLAY", QByteArray::fromStdString(g_x->Display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // the XEmbed icon, not a StatusNotifierItem
    }
    void TearDown() override
    {
        delete g_x;
        g_x = nullptr;
    }
};
const auto *g_environment = ::testing::AddGlobalTestEnvironment(new XEnvironment);

bool WaitUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(20);
    }
    return true;
}

}  // namespace

class TrayX11Test : public MainDialogTest {
protected:
    // The icon's place on the screen once the host has embedded it. Until then the icon's window
    // has its size but sits at the origin; on a loaded machine the host takes a while.
    QRect IconPlace()
    {
        QRect place;
        WaitUntil(
            [&] {
                place = m_dlg->m_pTrayIcon ? m_dlg->m_pTrayIcon->geometry() : QRect();
                return place.isValid() && !place.isEmpty() && place.topLeft() != QPoint(0, 0);
            },
            15000);
        return place;
    }
    // No "--sync" on the move: xdotool then waits for the pointer to leave where it is, forever when
    // it is there already (an earlier test clicked the icon that sat in the same place). The server
    // takes the move before the click all the same.
    bool ClickIcon(const QRect &place, int button)
    {
        const QPoint at = place.center();
        return g_x->XdoTool(
            {"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", std::to_string(button)});
    }
};

TEST_F(TrayX11Test, IconAppearsAndALeftClickShowsTheHiddenWindow)
{
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << g_x->Logs();
    Open();
    const QRect place = IconPlace();
    ASSERT_FALSE(place.isEmpty()) << g_x->Logs();
    EXPECT_TRUE(m_dlg->m_pTrayIcon->isVisible());
    EXPECT_EQ(m_dlg->m_pTrayIcon->toolTip(), QStringLiteral("Tarvo Remote Agent"));
    // trayer sits at the screen's bottom right.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_GT(place.top(), screen.height() / 2);
    EXPECT_GT(place.left(), screen.width() / 2);

    m_dlg->show();
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->isVisible(); }));
    // With a notification area, Close only hides the window.
    EXPECT_FALSE(m_dlg->close());
    Settle();
    EXPECT_FALSE(m_dlg->isVisible());
    EXPECT_FALSE(m_dlg->windowState() & Qt::WindowMinimized);

    ASSERT_TRUE(ClickIcon(place, 1)) << g_x->Logs();
    EXPECT_TRUE(WaitUntil([&] { return m_dlg->isVisible() && !m_dlg->isMinimized(); }, 20000));
}

TEST_F(TrayX11Test, BusyInTheIconsMenuSendsTheBusyState)
{
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << g_x->Logs();
    Open();
    Registered();
    TakeSent();
    const QRect place = IconPlace();
    ASSERT_FALSE(place.isEmpty()) << g_x->Logs();

    // The right click opens the menu, which runs until a choice is made: "Online Status" > "Busy".
    KeysToMenus({Qt::Key_Down, Qt::Key_Right, Qt::Key_Return});
    ASSERT_TRUE(ClickIcon(place, 3)) << g_x->Logs();
    EXPECT_TRUE(WaitUntil([&] { return Sent().contains(QStringLiteral("AGENTSTS=2")); }));
    EXPECT_EQ(TakeSent(), QStringList{QStringLiteral("AGENTSTS=2")});
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Busy"));
}

// A window manager may still hold the window withdrawn for a call (its WM_STATE is still there) as the
// call wants it shown again; a manager that takes the new map for one of the window it is letting go
// loses it. The window appears once the manager has let it go. No manager runs here: the test writes
// and removes WM_STATE as one would, and the fallback's timer is put out of reach.
TEST_F(TrayX11Test, AWithdrawnWindowAppearsOnceTheWindowManagerHasLetItGo)
{
    Open();
    Registered();
    DialerSays("TARVOACDCALL=+|*0-1a+|*1-First+|*");
    m_dlg->show();
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->windowHandle()->isExposed(); }, 20000)) << g_x->Logs();
    QLineEdit other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return other.isActiveWindow(); }, 20000)) << g_x->Logs();

    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t *c = x11->connection();
    const char name[] = "WM_STATE";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_atom_t wmState = atom->atom;
    std::free(atom);
    const auto window = xcb_window_t(m_dlg->winId());
    const uint32_t normal[] = {1, 0};  // the normal state, no icon window
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, normal);
    xcb_flush(c);
    m_dlg->m_letGoTimer.setInterval(3600 * 1000);

    const sipstack::CallId call = CallArrives();
    EXPECT_FALSE(m_dlg->isVisible()) << "shown while the window manager holds it";
    xcb_delete_property(c, window, wmState);
    xcb_flush(c);
    EXPECT_TRUE(WaitUntil([&] { return m_dlg->isVisible() && m_dlg->windowHandle()->isExposed(); }, 20000))
        << g_x->Logs();
    CallerHangsUp(call);
}

// The agent types in another program's window, which lies over the agent window, with the pointer
// resting where the agent window is; the agent window is covered, minimised, closed to the
// notification area, or closed without one (then it is minimised). A call brings it to the front:
// it is the window under the pointer, the typing goes on in the other window, and the report the
// dialer gets carries the record as the dialer sent it. Without a window manager an activation would
// take the X input focus at once; with one, the manager decides as it brings the window back.
enum class Away { Covered, Minimised, ClosedToTray, ClosedWithoutTray };
enum class Manager { None, Openbox, Xfwm4, Icewm };
const char *const kAwayNames[] = {"covered", "minimised", "closed_to_tray", "closed_without_tray"};
const char *const kManagerNames[] = {"none", "openbox", "xfwm4", "icewm"};
void PrintTo(Away away, std::ostream *out) { *out << kAwayNames[int(away)]; }
void PrintTo(Manager manager, std::ostream *out) { *out << kManagerNames[int(manager)]; }

class TypingX11Test : public TrayX11Test, public ::testing::WithParamInterface<std::tuple<Manager, Away>> {
protected:
    void TearDown() override
    {
        TrayX11Test::TearDown();
        g_x->StopWindowManager();
    }

    // The case's window manager runs and the agent window is away as the case says, with the
    // record on screen. The agent types "hello" in other, over the agent window; a call comes and
    // the agent window is in front under the pointer; " world" is typed and still goes into other.
    void TypeElsewhereAsACallArrives(QLineEdit &other, sipstack::CallId &call)
    {
        const auto [manager, away] = GetParam();
        if (manager != Manager::None) {
            const TestXServer::WindowManager wm[] = {TestXServer::WindowManager::Openbox,
                                                     TestXServer::WindowManager::Xfwm4,
                                                     TestXServer::WindowManager::Icewm};
            ASSERT_TRUE(g_x->StartWindowManager(wm[int(manager) - 1])) << g_x->Logs();
        }
        if (away == Away::ClosedToTray) {
            ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000)) << g_x->Logs();
        }
        Open();
        Registered();
        DialerSays(kRecord.toStdString());
        m_dlg->show();
        ASSERT_TRUE(WaitUntil([&] { return m_dlg->windowHandle()->isExposed(); }, 20000)) << g_x->Logs();
        const QPoint middle = m_dlg->geometry().center();

        other.setWindowTitle(QStringLiteral("other program"));
        other.setGeometry(m_dlg->frameGeometry().adjusted(-20, -20, 20, 20));
        switch (away) {
        case Away::Covered:
            break;
        case Away::Minimised:
            m_dlg->showMinimized();
            break;
        case Away::ClosedToTray:
            EXPECT_FALSE(m_dlg->close());
            break;
        case Away::ClosedWithoutTray:
            m_dlg->RemoveTrayIcon();
            EXPECT_FALSE(m_dlg->close());
            break;
        }
        // Hidden, or minimised by the window manager (without one, nothing takes a minimised window
        // from the screen: it is only covered; icewm keeps on screen a window that offers no minimise
        // button, as this one does).
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (away == Away::ClosedToTray)
                    return !m_dlg->isVisible();
                return away == Away::Covered || manager == Manager::None || manager == Manager::Icewm ||
                       !m_dlg->windowHandle()->isExposed();
            },
            20000))
            << g_x->Logs();
        EXPECT_EQ(m_dlg->isMinimized(), away == Away::Minimised || away == Away::ClosedWithoutTray);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return other.isActiveWindow() && other.hasFocus(); }, 20000)) << g_x->Logs();
        ASSERT_TRUE(g_x->XdoTool({"mousemove", std::to_string(middle.x()), std::to_string(middle.y())})) << g_x->Logs();
        ASSERT_TRUE(g_x->XdoTool({"type", "--delay", "15", "hello"})) << g_x->Logs();
        ASSERT_TRUE(WaitUntil([&] { return other.text() == QStringLiteral("hello"); }, 20000))
            << other.text().toStdString();

        call = CallArrives();
        ASSERT_TRUE(WaitUntil(
            [&] { return m_dlg->isVisible() && !m_dlg->isMinimized() && m_dlg->windowHandle()->isExposed(); }, 20000))
            << g_x->Logs();
        EXPECT_TRUE(WaitUntil([&] { return g_x->InFrontAtPointer(m_dlg->winId()); }, 20000))
            << "the other window is in front";
        ASSERT_TRUE(g_x->XdoTool({"type", "--delay", "15", " world"})) << g_x->Logs();
        EXPECT_TRUE(WaitUntil([&] { return other.text() == QStringLiteral("hello world"); }, 20000))
            << "the other window has \"" << other.text().toStdString() << "\"";
    }

    // The caller hangs up; the one report the dialer gets, with each of the id and the fifteen fields
    // as expected says (by marker number), or else as the dialer sent it.
    void ExpectReportAtHangUp(sipstack::CallId call, const std::map<int, QString> &expected = {})
    {
        TakeSent();
        CallerHangsUp(call);
        const QStringList reports = TakeSent().filter(QRegularExpression(QStringLiteral("^TARVOCALL=")));
        ASSERT_EQ(reports.size(), 1) << reports.join(QLatin1Char('\n')).toStdString();
        for (int n = 0; n <= 14; ++n) {
            const auto changed = expected.find(n);
            EXPECT_EQ(DialerMarkerValue(reports.front(), DialerMarker(n)),
                      changed != expected.end() ? changed->second : DialerMarkerValue(kRecord, DialerMarker(n)))
                << "marker " << n << " of " << reports.front().toStdString();
        }
    }

    const QString kRecord =
        QStringLiteral("TARVOACDCALL=+|*0-1a+|*1-First+|*2-Last+|*3-555+|*7-Acme+|*14-Call at noon+|*");
};

TEST_P(TypingX11Test, TypingElsewhereStaysThereWhenACallArrives)
{
    QLineEdit other;
    sipstack::CallId call{};
    TypeElsewhereAsACallArrives(other, call);
    if (HasFatalFailure())
        return;
    ExpectReportAtHangUp(call);
}

std::string TypingCaseName(const ::testing::TestParamInfo<std::tuple<Manager, Away>> &info)
{
    return std::string(kManagerNames[int(std::get<0>(info.param))]) + "_" + kAwayNames[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    WindowManager, TypingX11Test,
    ::testing::Combine(::testing::Values(Manager::None, Manager::Openbox, Manager::Xfwm4, Manager::Icewm),
                       ::testing::Values(Away::Covered, Away::Minimised, Away::ClosedToTray, Away::ClosedWithoutTray)),
    TypingCaseName);

// After the ring the agent comes to the window: the keys are the agent's again, and the typing goes
// into the record and reaches the dialer in the report; the other window keeps what was typed in it.
class AgentComesX11Test : public TypingX11Test {};

// A click into the record's first name, past its text: the typing goes into that field.
TEST_P(AgentComesX11Test, TypingAfterAClickIntoTheRecordGoesThere)
{
    QLineEdit other;
    sipstack::CallId call{};
    TypeElsewhereAsACallArrives(other, call);
    if (HasFatalFailure())
        return;
    auto *firstName = GetDlgItemAs<QLineEdit>(m_dlg->m_callPanel, IDC_FIRST_NAME);
    const QPoint at = firstName->mapToGlobal(QPoint(firstName->width() - 4, firstName->height() / 2));
    ASSERT_TRUE(g_x->XdoTool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}))
        << g_x->Logs();
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->isActiveWindow() && firstName->hasFocus(); }, 20000))
        << "the agent window has " << (m_dlg->isActiveWindow() ? "" : "not ") << "become active";
    ASSERT_TRUE(g_x->XdoTool({"type", "--delay", "15", " Ann"})) << g_x->Logs();
    EXPECT_TRUE(WaitUntil([&] { return firstName->text() == QStringLiteral("First Ann"); }, 20000))
        << "the first name is \"" << firstName->text().toStdString() << "\"";
    EXPECT_EQ(other.text(), QStringLiteral("hello world"));
    ExpectReportAtHangUp(call, {{1, QStringLiteral("First Ann")}});
}

// A left click on the notification-area icon: Tab then takes the keys to the first name, its text
// selected, and the typing replaces it.
TEST_P(AgentComesX11Test, TheIconGivesTheWindowTheKeys)
{
    QLineEdit other;
    sipstack::CallId call{};
    TypeElsewhereAsACallArrives(other, call);
    if (HasFatalFailure())
        return;
    const QRect place = IconPlace();
    ASSERT_FALSE(place.isEmpty()) << g_x->Logs();
    ASSERT_TRUE(ClickIcon(place, 1)) << g_x->Logs();
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->isActiveWindow(); }, 20000)) << "the agent window is not active";
    ASSERT_TRUE(g_x->XdoTool({"key", "Tab"})) << g_x->Logs();
    ASSERT_TRUE(g_x->XdoTool({"type", "--delay", "15", "Ann"})) << g_x->Logs();
    auto *firstName = GetDlgItemAs<QLineEdit>(m_dlg->m_callPanel, IDC_FIRST_NAME);
    EXPECT_TRUE(WaitUntil([&] { return firstName->text() == QStringLiteral("Ann"); }, 20000))
        << "the first name is \"" << firstName->text().toStdString() << "\"";
    EXPECT_EQ(other.text(), QStringLiteral("hello world"));
    ExpectReportAtHangUp(call, {{1, QStringLiteral("Ann")}});
}

// Away on screen and away in the notification area: the window is mapped anew for the call in both.
INSTANTIATE_TEST_SUITE_P(WindowManager, AgentComesX11Test,
                         ::testing::Combine(::testing::Values(Manager::None, Manager::Openbox, Manager::Xfwm4,
                                                              Manager::Icewm),
                                            ::testing::Values(Away::Covered, Away::ClosedToTray)),
                         TypingCaseName);

// Tests running side by side start their X servers at the same moment: each must get one of its own,
// or one test's keys and clicks land in the other's windows.
TEST(TestXServerTest, ServersStartedTogetherGetDisplaysOfTheirOwn)
{
    for (int round = 0; round < 3; ++round) {
        TestXServer a, b;
        bool startedA = false, startedB = false;
        std::thread other([&] { startedA = a.Start(); });
        startedB = b.Start();
        other.join();
        ASSERT_TRUE(startedA) << a.Logs();
        ASSERT_TRUE(startedB) << b.Logs();
        EXPECT_NE(a.Display(), b.Display()) << a.Logs() << b.Logs();
    }
}
