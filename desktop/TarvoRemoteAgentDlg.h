// CTarvoRemoteAgentDlg: the program's main window. It owns the process-wide objects of the core,
// follows the SIP account and its calls through the engine's three callbacks, keeps the agent's
// state (offline, available, busy) and reports it to the dialer, plays the ring tone, and shows
// either the large message line (idle) or the call panel (a call is on screen).
//
// Threads: the engine callbacks run on the SIP stack's thread. There they do only what must happen
// as the event arrives (take the call's record from the queue; start a re-registration after 407 or
// 408) and post the rest to this dialog, which carries it out on the user-interface thread in the
// order the events arrived. The stack thread never waits for the user-interface thread.
//
// Files: TarvoRemoteAgentDlg.cpp (construction and set-up), TarvoRemoteAgentDlgCalls.cpp (agent
// state, callbacks, ring tone, timers, own messages); the tray, menus and shutdown live in files
// of their own.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "core/AgentMessages.h"
#include "core/CallRecord.h"
#include "desktop/AutoUpdater.h"
#include "desktop/LabelEx.h"
#include "desktop/Wave.h"
#include "desktop/WaveOut.h"

class AgentSettings;
class CallRecordQueue;
class CallTextMap;
class CDlgDialingControl;
class DialerMessageRouter;
class DispositionList;
class MyCall;
class QMenuBar;
class QSystemTrayIcon;
class SipEngine;
class StringPairList;

// Main-dialog timers (1000 ms each).
inline constexpr int TIMER_TALK = 102;  // counts the talk time of the current call
inline constexpr int TIMER_AVAILABLE = 104;  // makes the agent available once the report is saved

class CTarvoRemoteAgentDlg : public QDialog, public AgentMessageTarget {
    Q_OBJECT
public:
    // outputFactory makes the ring tone's sound output (tests pass a fake); empty: the default output.
    explicit CTarvoRemoteAgentDlg(QWidget *parent = nullptr, CWaveOut::OutputFactory outputFactory = {});
    ~CTarvoRemoteAgentDlg() override;

    // The set-up when the window opens: data folder, process-wide objects, settings, callbacks,
    // labels, registration (or the options dialog), the call panel, the ring tone, the version check.
    bool OnInitDialog();

    // Stores the agent state (0 offline, 1 available, 2 busy), sends it to the dialer and shows it.
    void SetAgentStatus(int state);
    // The agent's own choice from the status or tray menu (1 available, 2 busy): remembered, then set.
    void ChooseAgentStatus(int state);
    // A call's automatic busy ends: the agent is available again, unless the agent chose busy. That
    // choice stands; the dialer heard "AGENTSTS=2" last, so nothing is sent then, unless the state
    // went offline meanwhile (a registration lost during the call): then the agent is busy again.
    void EndCallBusy();
    // Sends the state's text to the dialer; true when it was handed on, and the dialer then counts as
    // having heard it.
    bool TellDialerStatus(int state);

    // Engine callbacks: called on the stack thread; the window work is posted to this dialog.
    void OnRegistrationState(bool active, const std::string &statusText, int code);
    void OnIncomingCall(MyCall &call, const QString &caller);
    void OnCallStateChanged(MyCall &call, int state, int code);

    // User-interface thread.
    void StopRingTone();
    void OnCallEnded();
    // Quitting with a call on screen: the call is reported as its disconnection would report it.
    void ReportCallAtQuit();
    void OnRing();
    void OnCallSaved();
    void OnAgentStatusQuery();
    void OnTimer(int timerId);
    bool IsTimerRunning(int timerId) const;
    // The period of timers 102 and 104 (1000 ms); tests lengthen it and give the ticks themselves.
    void SetTimerPeriod(int milliseconds);

    // AgentMessageTarget: posts WM_CALL_SAVED, WM_RING or WM_AGENT_STATUS_QUERY (any thread).
    void post(unsigned message, quintptr wParam, qintptr lParam) override;

    // Runs the options dialog; true when it ended with OK.
    bool RunOptionsDialog();

    // Tray icon, menus, About box, quitting and teardown (TarvoRemoteAgentDlgTray.cpp).
    void AddTrayIcon();
    void RemoveTrayIcon();
    // Left click on the icon: the window in its normal state, in front, with the keyboard.
    void ShowFromTray();
    // A ringing call: the window in its normal state, in front, without the keyboard. Unless the
    // agent was working in the program, the keys it gets are dropped until the agent clicks into it.
    void BringForwardForCall();
    // Its second half: the window withdrawn for the call appears.
    void AppearForCall();
    // Drops (or again lets through) the keys aimed at this window and its controls; while it drops
    // them, the window tells the window manager that it takes no keyboard focus.
    void HoldKeys(bool hold);
    // Right click on the icon: its menu at the cursor, and what was chosen.
    void ShowTrayMenu();
    // Ends the application's event loop (both Quit commands); the teardown follows.
    void EndEventLoop();
    void OnMenuCommand(int commandId);
    void OnFileQuit();
    void OnToolsOptions();
    void OnHelpAbout();
    void OnStnClickedStatusLabel();
    // The window goes: the engine is shut down and the process-wide objects are deleted.
    void OnDestroy();

    // The version check (TarvoRemoteAgentDlgUpdate.cpp): a thread that waits, asks the site once and
    // offers a newer version on this dialog's thread; stopped and joined by the teardown.
    void StartVersionCheck();
    void StopVersionCheck();
    static int UpdateThreadProc(CTarvoRemoteAgentDlg *dlg);

    // Process-wide objects (owned; deleted at teardown).
    SipEngine *m_pEngine = nullptr;
    CallRecordQueue *m_pQueue = nullptr;
    DialerMessageRouter *m_pRouter = nullptr;
    CallTextMap *m_pTextMap = nullptr;
    StringPairList *m_pGreetings = nullptr;
    DispositionList *m_pDispositions = nullptr;
    StringPairList *m_pTransfers = nullptr;
    AgentSettings *m_pSettings = nullptr;

    CWaveOut m_waveOut;
    CWave m_ringTone;
    CDlgDialingControl *m_callPanel = nullptr;  // child widget, created by OnInitDialog
    int m_nTalkSeconds = 0;
    // Also read on the stack thread: no re-registration is started once the program quits.
    std::atomic<bool> m_bQuitting{false};
    bool m_bReportSaved = false;
    CLabelEx m_statusLabel;
    CLabelEx m_callStateLabel;
    CLabelEx m_messageLabel;

    QIcon m_hIcon;
    QMenuBar *m_pMenuBar = nullptr;
    QSystemTrayIcon *m_pTrayIcon = nullptr;
    CAutoUpdater m_updater;
    std::thread m_updateThread;

    // The call on screen: a call has arrived and not yet been disconnected, and whether it has been
    // confirmed (answered), as the events seen on this thread tell.
    bool m_bCallInProgress = false;
    bool m_bCallConfirmed = false;
    // The agent chose busy (status or tray menu) and has not chosen available since. A call's own
    // busy ends with the call; this one stands until the agent changes it.
    bool m_bBusyChosen = false;
    // The agent state the dialer heard last (-1: none yet). The stored state is what the screen shows;
    // the two differ when a state was set while no text could go (no registration in force), and the
    // registration's return then sends the stored one.
    int m_nToldStatus = -1;
    // The window came forward by itself for a call and the agent has not come to it yet: its keys are
    // dropped (HoldKeys).
    bool m_bKeysHeld = false;
    // The window was withdrawn for a call and the window manager has not yet let it go; it appears
    // when the manager has, or when the timer runs out.
    bool m_bAwaitingLetGo = false;
    QTimer m_letGoTimer;

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // Hands work to the user-interface thread, behind every event posted before it.
    void PostToUi(std::function<void()> work);
    // The user-interface halves of the callbacks.
    void HandleRegistrationState(bool active, const QString &statusText, int code);
    void HandleIncomingCall(const CallRecord &record, int callId);
    void HandleCallState(int state);
    // The disposition of the call's end (ended when it was confirmed, else not answered) and the
    // panel's end of the call, which sends the report.
    void ReportEndedCall();
    void SetCallStateLabelText(const QString &text);
    void ShowIdleView();
    void CreateControls();
    void CreateCallPanel();
    void RegisterAccount();
    void WithdrawAccount();  // RegisterAccount for an account without its domain or user
    bool HasAccount() const;  // the settings name a domain and a user
    void LoadRingTone();
    // Quitting: the windows and the icon go from the screen before the slow part of the shutdown.
    void HideForQuit();
    bool m_bDestroyed = false;

    QTimer m_talkTimer;
    QTimer m_availableTimer;
};

// The one main dialog, set when its window opens.
extern CTarvoRemoteAgentDlg *g_pMainDlg;
