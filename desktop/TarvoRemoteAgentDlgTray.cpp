// CTarvoRemoteAgentDlg: the notification-area icon and its menu, bringing the window forward, the
// status label's menu, the main menu's commands, the About box, closing, quitting and the teardown
// when the window goes.
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "core/CallTextMap.h"
#include "core/DialerMessageRouter.h"
#include "core/DispositionList.h"
#include "core/SettingsNotice.h"
#include "core/SipEngine.h"
#include "core/StringPairList.h"
#include "desktop/AboutDlg.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/DlgOptions.h"
#include "desktop/MessageBox.h"
#include "desktop/ShellFunctions.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/XPMenu.h"
#include "desktop/res/Strings.h"
#include "desktop/res/TrayMenu.h"
#include "desktop/res/resource.h"

namespace {
// The icon's tip holds at most 127 characters.
constexpr int kMaxTipLength = 127;

xcb_atom_t InternAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Up to count 32-bit items of a window's property into out (what is missing is left as it was).
void ReadItems(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t *out, int count)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, uint32_t(count)), nullptr);
    if (reply && reply->format == 32) {
        const int n = std::min(count, xcb_get_property_value_length(reply) / 4);
        std::memcpy(out, xcb_get_property_value(reply), size_t(n) * 4);
    }
    std::free(reply);
}

// The window's hints for its next appearance, set before it is mapped: user time 0, by which a
// window manager that follows the freedesktop hints gives a new window no focus, and the normal
// state (a minimised window's hints ask for the iconic one). Qt writes both only after the map with
// which it restores a minimised window, and the window manager may read them before that. Off X11
// (the offscreen platform) there is nothing to set.
void HintAppearWithoutFocus(QWidget &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const auto id = xcb_window_t(window.winId());
    // Qt keeps the user time on a window of its own where the window manager reads it there.
    uint32_t timeWindow = id;
    ReadItems(c, id, InternAtom(c, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW, &timeWindow, 1);
    const uint32_t zero = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, timeWindow, InternAtom(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32,
                        1, &zero);
    // WM_HINTS: flags, input, initial state, then the icon and the group, kept as they are.
    constexpr uint32_t kStateHint = 2;
    constexpr uint32_t kNormalState = 1;
    uint32_t hints[9] = {};
    ReadItems(c, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints, 9);
    hints[0] |= kStateHint;
    hints[2] = kNormalState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    xcb_flush(c);
}

// Whether a window manager holds the window: it has WM_STATE, in the normal or the iconic state. A
// manager that lets a withdrawn window go removes WM_STATE or sets the withdrawn state once it is done
// with it; off X11 there is none.
bool HeldByWindowManager(QWidget &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const xcb_atom_t wmState = InternAtom(c, "WM_STATE");
    uint32_t state = 0;  // withdrawn
    ReadItems(c, xcb_window_t(window.winId()), wmState, wmState, &state, 1);
    return state != 0;
}
}  // namespace

// The icon lives in whatever notification area the desktop offers (a StatusNotifierItem host or an
// XEmbed tray); where there is none yet, Qt shows it once one appears.
void CTarvoRemoteAgentDlg::AddTrayIcon()
{
    if (m_pTrayIcon)
        return;
    m_pTrayIcon = new QSystemTrayIcon(m_hIcon, this);
    m_pTrayIcon->setToolTip(Strings::AppCaption().left(kMaxTipLength));
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            ShowFromTray();
        else if (reason == QSystemTrayIcon::Context)
            ShowTrayMenu();
    });
    m_pTrayIcon->show();
}

void CTarvoRemoteAgentDlg::RemoveTrayIcon()
{
    if (!m_pTrayIcon)
        return;
    m_pTrayIcon->hide();
    delete m_pTrayIcon;
    m_pTrayIcon = nullptr;
}

void CTarvoRemoteAgentDlg::ShowFromTray()
{
    HoldKeys(false);  // the agent comes to the window
    showNormal();
    raise();
    activateWindow();
}

// The agent may be typing elsewhere: those keys must not land in the record. Window managers that
// follow the freedesktop hints give the focus to a window they restore from minimised (openbox
// takes the map of a minimised window for the user's own request), and may take a covered window's
// request to be raised for one to be activated (xfwm4 does); they never focus a new window whose
// user time is 0. So a window on screen, covered or minimised, is withdrawn and comes back as a new
// one. A window manager that focuses every window it maps all the same is told that this one takes no
// focus while its keys are held. Where keys reach it still (a window manager that activates it even
// so, or none and the pointer over it), the dialog has the focus itself, so that no field or button
// has it, and the keys are dropped until the agent clicks into the window. Where the agent is working
// in this window or a dialog over it, the window only comes to the front.
void CTarvoRemoteAgentDlg::BringForwardForCall()
{
    bool agentHere = false;  // the active window is this one or a dialog over it
    for (const QWidget *w = QApplication::activeWindow(); w && !agentHere; w = w->parentWidget())
        agentHere = w == this;
    if (!agentHere || isMinimized()) {
        if (m_bAwaitingLetGo)
            return;  // it appears as soon as the window manager has let it go
        if (isVisible())
            hide();
        create();  // the native window, whose hints are set before it appears
        HoldKeys(true);
        // A manager that still holds the window may take its new map for one of the window it is
        // letting go, and lose it (icewm does, now and then): the window is shown once the manager
        // has let it go (or after a second without a word).
        if (HeldByWindowManager(*this)) {
            m_bAwaitingLetGo = true;
            m_letGoTimer.start();
            return;
        }
        AppearForCall();
        return;
    }
    raise();
    setFocus(Qt::OtherFocusReason);
}

// The withdrawn window appears as a new one, in front, without the focus; not when the agent has
// brought it up meanwhile (the hold is over then) or quitting has begun.
void CTarvoRemoteAgentDlg::AppearForCall()
{
    m_bAwaitingLetGo = false;
    m_letGoTimer.stop();
    if (!m_bKeysHeld || m_bQuitting)
        return;
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    HintAppearWithoutFocus(*this);
    // Qt writes user time 0 as it shows the window by this property; the attribute reaches only a
    // window not made yet.
    windowHandle()->setProperty("_q_showWithoutActivating", true);
    showNormal();
    windowHandle()->setProperty("_q_showWithoutActivating", false);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    raise();
    setFocus(Qt::OtherFocusReason);
}

// The window manager tells that it has let the window go by a change of its WM_STATE.
bool CTarvoRemoteAgentDlg::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (m_bAwaitingLetGo && eventType == "xcb_generic_event_t" &&
        (static_cast<xcb_generic_event_t *>(message)->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
        !HeldByWindowManager(*this)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_bAwaitingLetGo)
                    AppearForCall();
            },
            Qt::QueuedConnection);
    }
    return QDialog::nativeEvent(eventType, message, result);
}

// While the keys are held the window also tells the window manager that it takes no keyboard focus
// (WM_HINTS' input field, which Qt writes for this flag at once, also on a mapped window): a manager
// that focuses every window it maps (icewm does by default) honours that where it ignores the user
// time. The flag is on the native window only, so the widget is not made anew for it.
void CTarvoRemoteAgentDlg::HoldKeys(bool hold)
{
    if (hold == m_bKeysHeld)
        return;
    m_bKeysHeld = hold;
    if (QWindow *window = windowHandle())
        window->setFlag(Qt::WindowDoesNotAcceptFocus, hold);
    if (hold)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// While the keys are held: a key (or the shortcut or input-method text it would make) aimed at this
// window goes no further; a mouse press in it ends the hold, asks for the focus and goes on as usual
// (the widget clicked has taken the focus in the window already).
bool CTarvoRemoteAgentDlg::eventFilter(QObject *watched, QEvent *e)
{
    if (m_bKeysHeld && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this) {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
            e->accept();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Qt asked for none on this press: the window took no focus then.
            HoldKeys(false);
            activateWindow();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// The menu opens at the cursor with its right edge there and closes by itself on a click elsewhere,
// so the window is not brought up for it (it may be hidden).
void CTarvoRemoteAgentDlg::ShowTrayMenu()
{
    QMenu menu(this);
    QMenu *status = menu.addMenu(QString::fromUtf8(kTrayOnlineStatus));
    for (const TrayMenuItem &item : kTrayStatusItems)
        status->addAction(QString::fromUtf8(item.text))->setData(item.command);
    menu.addSeparator();
    menu.addAction(QString::fromUtf8(kTrayQuitItem.text))->setData(kTrayQuitItem.command);

    const QPoint cursor = QCursor::pos();
    const QAction *chosen = menu.exec(QPoint(cursor.x() - menu.sizeHint().width(), cursor.y()));
    switch (chosen ? chosen->data().toInt() : 0) {
    case ID_FILE_QUIT:
        // At once: no offline state, no pause; the teardown sets the quitting flag. A call on screen
        // is still reported: its report would be lost otherwise. No box opens from here on.
        SetQuitBegun(true);
        ReportCallAtQuit();
        EndEventLoop();
        break;
    case ID_STATUS_BUSY:
        ChooseAgentStatus(AgentSettings::StatusBusy);
        break;
    case ID_STATUS_AVAILABLE:
        ChooseAgentStatus(AgentSettings::StatusAvailable);
        break;
    default:
        break;
    }
}

bool CTarvoRemoteAgentDlg::RunOptionsDialog()
{
    CDlgOptions options(this);
    return options.exec() == QDialog::Accepted;
}

void CTarvoRemoteAgentDlg::OnMenuCommand(int commandId)
{
    switch (commandId) {
    case ID_FILE_QUIT:
        OnFileQuit();
        break;
    case ID_TOOLS_OPTIONS:
        OnToolsOptions();
        break;
    case ID_HELP_ABOUT:
        OnHelpAbout();
        break;
    default:
        break;
    }
}

// The dialer gets the report of a call on screen, then learns that the agent is offline, before the
// stack goes (the teardown hangs the call up and removes the registration). From the start of the
// quit on, the calls' later events and the timer that would make the agent available are ignored,
// so nothing reaches the dialer after "AGENTSTS=0". No box opens from the start of the quit on: a
// report that cannot go is written to the log, and the quit ends in its usual time.
void CTarvoRemoteAgentDlg::OnFileQuit()
{
    HideForQuit();
    m_bQuitting = true;
    SetQuitBegun(true);
    m_availableTimer.stop();
    ReportCallAtQuit();
    SetAgentStatus(AgentSettings::StatusOffline);
    PumpMessages();
    EndEventLoop();
}

// QCoreApplication::quit() first asks every window to close, and this window refuses (Close only
// hides it), so a quit while it is shown would be ignored: the loop is ended directly instead.
void CTarvoRemoteAgentDlg::EndEventLoop() { QCoreApplication::exit(0); }

void CTarvoRemoteAgentDlg::OnToolsOptions()
{
    if (RunOptionsDialog())
        RegisterAccount();
}

void CTarvoRemoteAgentDlg::OnHelpAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CTarvoRemoteAgentDlg::OnStnClickedStatusLabel()
{
    // The items' data outlives the menu that points at it.
    XPMenuItemData items[std::size(kStatusMenuItems)];
    CXPMenu menu(this);
    menu.CreatePopupMenu();
    for (size_t i = 0; i < std::size(kStatusMenuItems); ++i) {
        items[i].strText = QString::fromUtf8(kStatusMenuItems[i].text);
        menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, kStatusMenuItems[i].command, &items[i]);
    }
    switch (menu.TrackPopupMenu(QCursor::pos())) {
    case ID_STATUSMENU_BUSY:
        ChooseAgentStatus(AgentSettings::StatusBusy);
        break;
    case ID_STATUSMENU_AVAILABLE:
        ChooseAgentStatus(AgentSettings::StatusAvailable);
        break;
    default:
        break;
    }
}

// Closing hides the window; the icon, its menu and an incoming call bring it back. Where the desktop
// has no notification area the window could not be reached again once hidden, so it is minimised.
void CTarvoRemoteAgentDlg::closeEvent(QCloseEvent *e)
{
    e->ignore();
    if (m_pTrayIcon && QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

// Enter and Esc never end the dialog.
void CTarvoRemoteAgentDlg::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// What quitting still does (the offline state's half second, the stack's shutdown with its wait)
// takes seconds, in which the window would stand on the screen without answering. It goes first;
// a dialog open over it (modal or not) goes with it.
void CTarvoRemoteAgentDlg::HideForQuit()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->hide();
    if (m_pTrayIcon)
        m_pTrayIcon->hide();
}

void CTarvoRemoteAgentDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    SetQuitBegun(true);
    HideForQuit();
    RemoveTrayIcon();
    m_bQuitting = true;
    // The version check may be waiting or asking: it ends now and never sees the dialog again.
    StopVersionCheck();
    m_talkTimer.stop();
    m_availableTimer.stop();
    // The engine first: its stack thread, which calls this dialog back, ends with it.
    SipEngine::DeleteInstance();
    m_pEngine = nullptr;
    SetPortOwnerNoticeHook({});
    SetSettingsNoticeHook({});
    CallRecordQueue::DeleteInstance();
    m_pQueue = nullptr;
    DialerMessageRouter::DeleteInstance();
    m_pRouter = nullptr;
    AgentSettings::DeleteInstance();
    m_pSettings = nullptr;
    CallTextMap::DeleteInstance();
    m_pTextMap = nullptr;
    StringPairList::DeleteGreetingList();
    m_pGreetings = nullptr;
    DispositionList::DeleteInstance();
    m_pDispositions = nullptr;
    StringPairList::DeleteTransferList();
    m_pTransfers = nullptr;
    delete m_callPanel;
    m_callPanel = nullptr;
}
