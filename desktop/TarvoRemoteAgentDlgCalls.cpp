// CTarvoRemoteAgentDlg: the agent state, the engine's three callbacks, the ring tone, the two
// timers and the dialog's own messages.
#include <QCoreApplication>
#include <QEvent>
#include <QMenuBar>

#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "core/DialerProtocol.h"
#include "core/MyCall.h"
#include "core/SipEngine.h"
#include "core/TextConversion.h"
#include "desktop/DialerLink.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/res/Strings.h"

namespace {
const QColor kRed = ColorFromBgr(0xC0);
const QColor kGreen = ColorFromBgr(0xC000);
// A registration status text is shown with at most this many characters.
constexpr int kMaxStatusText = 259;

constexpr int kKeepIcon = -1;

// Sets the status label's colour, text and (unless kKeepIcon) icon. It is hidden while it changes, so
// that it and the dialog area under it are repainted at once.
void ShowStatus(CLabelEx &label, const QColor &colour, const QString &text, int icon)
{
    label.hide();
    label.m_crText = colour;
    label.setText(text);
    if (icon != kKeepIcon)
        label.m_nIconIndex = icon;
    label.show();
    label.RedrawWithParent();
}

// Work handed from a stack thread to the dialog.
class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(Type()), m_work(std::move(work)) {}
    static QEvent::Type Type()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    void Run() { m_work(); }

private:
    std::function<void()> m_work;
};
}  // namespace

void CTarvoRemoteAgentDlg::PostToUi(std::function<void()> work)
{
    QCoreApplication::postEvent(this, new WorkEvent(std::move(work)));
}

void CTarvoRemoteAgentDlg::post(unsigned message, quintptr, qintptr)
{
    if (message == WM_CALL_SAVED || message == WM_RING || message == WM_AGENT_STATUS_QUERY)
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(message)));
}

bool CTarvoRemoteAgentDlg::event(QEvent *e)
{
    if (e->type() == WorkEvent::Type()) {
        static_cast<WorkEvent *>(e)->Run();
        return true;
    }
    switch (unsigned(e->type())) {
    case WM_CALL_SAVED:
        OnCallSaved();
        return true;
    case WM_RING:
        OnRing();
        return true;
    case WM_AGENT_STATUS_QUERY:
        OnAgentStatusQuery();
        return true;
    default:
        return QDialog::event(e);
    }
}

void CTarvoRemoteAgentDlg::SetAgentStatus(int state)
{
    switch (state) {
    case AgentSettings::StatusBusy:
        m_pSettings->SetAgentStatus(state);
        TellDialerStatus(state);
        ShowStatus(m_statusLabel, kRed, Strings::Busy(), 2);
        break;
    case AgentSettings::StatusAvailable:
        m_pSettings->SetAgentStatus(state);
        TellDialerStatus(state);
        ShowStatus(m_statusLabel, kGreen, Strings::Available(), 1);
        SetCallStateLabelText(Strings::NoCallAvailable());
        break;
    case AgentSettings::StatusOffline:
        m_pSettings->SetAgentStatus(state);
        TellDialerStatus(state);
        m_statusLabel.m_nIconIndex = 0;
        m_statusLabel.update();
        break;
    default:
        break;
    }
}

void CTarvoRemoteAgentDlg::ChooseAgentStatus(int state)
{
    if (state != AgentSettings::StatusBusy && state != AgentSettings::StatusAvailable)
        return;
    m_bBusyChosen = state == AgentSettings::StatusBusy;
    SetAgentStatus(state);
}

// Without an account the agent stays offline: the registration of the next complete account brings
// back the state the agent chose.
void CTarvoRemoteAgentDlg::EndCallBusy()
{
    if (!HasAccount())
        return;
    if (!m_bBusyChosen)
        SetAgentStatus(AgentSettings::StatusAvailable);
    else if (m_pSettings->GetAgentStatus() != AgentSettings::StatusBusy)
        SetAgentStatus(AgentSettings::StatusBusy);  // offline since a registration lost during the call
}

bool CTarvoRemoteAgentDlg::TellDialerStatus(int state)
{
    const char16_t *text = state == AgentSettings::StatusOffline     ? kAgentStatusOffline
                           : state == AgentSettings::StatusAvailable ? kAgentStatusAvailable
                                                                     : kAgentStatusBusy;
    if (!SendToDialer(QString::fromUtf16(text)))
        return false;
    m_nToldStatus = state;
    return true;
}

void CTarvoRemoteAgentDlg::SetCallStateLabelText(const QString &text)
{
    m_callStateLabel.setText(text);
    m_callStateLabel.update();
}

// As at start without an account: the message line asks for one and the agent is offline (the
// dialer hears "AGENTSTS=0" while it can still be reached). The engine removes the registration in
// force, so that the dialer sees the agent go, and registers nothing until a complete account is
// applied. Without a domain that is the engine's own registration, which still starts the stack and
// applies the codecs and devices; without a user it would register the domain alone.
void CTarvoRemoteAgentDlg::WithdrawAccount()
{
    m_messageLabel.setText(Strings::ConfigSipAccount());
    ShowStatus(m_statusLabel, kRed, Strings::Connecting(), kKeepIcon);
    if (m_pSettings->GetAgentStatus() != AgentSettings::StatusOffline)
        SetAgentStatus(AgentSettings::StatusOffline);
    if (!m_pEngine)
        return;
    try {
        if (m_pSettings->GetSipDomain().isEmpty())
            m_pEngine->Register();
        else
            m_pEngine->Unregister();
    } catch (const std::exception &) {
        // the stack could not be started: nothing is registered
    }
}

// Stack thread: the re-registration after 407 (through the proxy) or 408 starts here, except while
// the program quits (the engine is being shut down); the rest is window work. Once the registrar's
// refusals have stopped re-registering, the status line says so instead of the registrar's text.
void CTarvoRemoteAgentDlg::OnRegistrationState(bool active, const std::string &statusText, int code)
{
    if (!active && m_pEngine && m_bQuitting) {
        m_pEngine->LeaveUnregistered();  // the engine retries no failure while the program quits
    } else if (!active && (code == 407 || code == 408) && m_pEngine) {
        try {
            if (code == 407)
                m_pEngine->RegisterViaProxy();
            else
                m_pEngine->Register();
        } catch (const std::exception &) {
            // the stack refused the account: the next failure is registered again
        }
    }
    const bool refused = !active && m_pEngine && m_pEngine->RegistrationRefused();
    const QString text =
        refused ? Strings::RegistrationRefused() : StackTextToWide(statusText.c_str()).left(kMaxStatusText);
    PostToUi([this, active, text, code] { HandleRegistrationState(active, text, code); });
}

void CTarvoRemoteAgentDlg::HandleRegistrationState(bool active, const QString &statusText, int code)
{
    if (active) {
        // A refresh or a re-registration while the agent is busy, or while a call is on screen or
        // waits for its report, leaves the state alone: "AGENTSTS=1" then would bring a second call.
        // Back from offline the agent is available, or busy again when the agent chose busy. A state
        // set while no text could go (the agent's choice, a call's end) reaches the dialer now, so
        // that the dialer and the screen agree again. Once quitting has begun the dialer has heard
        // "AGENTSTS=0" for good.
        const bool onCall = m_bCallInProgress || m_availableTimer.isActive();
        const int state = m_pSettings->GetAgentStatus();
        if (!m_bQuitting && state == AgentSettings::StatusOffline && !onCall)
            SetAgentStatus(m_bBusyChosen ? AgentSettings::StatusBusy : AgentSettings::StatusAvailable);
        else if (!m_bQuitting && state != m_nToldStatus)
            TellDialerStatus(state);
        setWindowTitle(Strings::MainTitlePrefix() + m_pSettings->GetSipUser());
        return;
    }
    // A registration removed on purpose (the account withdrawn, the program quitting) has nothing to
    // tell: its "OK" would read as a success, and the agent is offline already.
    const bool removed = code / 100 == 2;
    if (!removed)
        ShowStatus(m_statusLabel, kRed, statusText, kKeepIcon);
    if (!m_bQuitting && (!removed || m_pSettings->GetAgentStatus() != AgentSettings::StatusOffline))
        SetAgentStatus(AgentSettings::StatusOffline);
}

// Stack thread: the call takes the last record queued before it, so that a record announced for a
// later call is never shown with this one.
void CTarvoRemoteAgentDlg::OnIncomingCall(MyCall &call, const QString &caller)
{
    CallRecord record;
    bool popped = false;
    if (m_pQueue) {
        CallRecord next;
        while (m_pQueue->Pop(next)) {
            record = next;
            popped = true;
        }
    }
    if (!popped)
        record.phone = caller;
    const int callId = call.getId();
    PostToUi([this, record, callId] { HandleIncomingCall(record, callId); });
}

void CTarvoRemoteAgentDlg::HandleIncomingCall(const CallRecord &record, int callId)
{
    // Once quitting has begun the dialer has heard "AGENTSTS=0": a call now is left to the teardown.
    if (m_bQuitting)
        return;
    SetCallStateLabelText(Strings::Ringing());
    m_nTalkSeconds = 0;
    m_bCallInProgress = true;
    m_bCallConfirmed = false;
    SetAgentStatus(AgentSettings::StatusBusy);
    m_messageLabel.hide();
    if (m_callPanel) {
        m_callPanel->LoadCall(record, callId);
        m_callPanel->show();
    }
    BringForwardForCall();
    post(WM_RING, 0, 0);
}

void CTarvoRemoteAgentDlg::OnCallStateChanged(MyCall &, int state, int)
{
    PostToUi([this, state] { HandleCallState(state); });
}

void CTarvoRemoteAgentDlg::HandleCallState(int state)
{
    // The call on screen was reported as quitting began; its later course changes nothing.
    if (m_bQuitting)
        return;
    if (state >= 0 && state <= 4) {
        m_nTalkSeconds = 0;
        m_bReportSaved = false;
        if (m_callPanel)
            m_callPanel->SelectDisposition(kDispositionLoaded);
    } else if (state == 5) {
        m_talkTimer.start();
        m_nTalkSeconds = 0;
        m_bReportSaved = false;
        m_bCallConfirmed = true;
        if (m_callPanel)
            m_callPanel->SelectDisposition(kDispositionAnswered);
        StopRingTone();
    } else if (state == 6) {
        OnCallEnded();
    }
}

// Whether the call was confirmed decides, not its talk seconds: a call confirmed for less than one
// tick of the talk timer was answered all the same.
void CTarvoRemoteAgentDlg::OnCallEnded()
{
    m_talkTimer.stop();
    m_bCallInProgress = false;
    StopRingTone();  // a call that ends unanswered rings no longer
    if (m_bCallConfirmed)
        m_availableTimer.start();
    else
        EndCallBusy();
    ReportEndedCall();
}

void CTarvoRemoteAgentDlg::ReportEndedCall()
{
    if (!m_callPanel)
        return;
    m_callPanel->SelectDisposition(m_bCallConfirmed ? kDispositionEnded : kDispositionNotAnswered);
    m_callPanel->OnCallEnded(m_nTalkSeconds);
}

// The report goes before anything else the quit sends; the engine's teardown then hangs the call up.
void CTarvoRemoteAgentDlg::ReportCallAtQuit()
{
    if (!m_bCallInProgress)
        return;
    m_talkTimer.stop();
    m_bCallInProgress = false;
    StopRingTone();
    ReportEndedCall();
}

void CTarvoRemoteAgentDlg::OnTimer(int timerId)
{
    if (timerId == TIMER_TALK) {
        ++m_nTalkSeconds;
        SetCallStateLabelText(FormatTalkTime(m_nTalkSeconds));
    } else if (timerId == TIMER_AVAILABLE) {
        if (m_bReportSaved && !(m_pEngine && m_pEngine->HasActiveCall())) {
            m_bReportSaved = false;
            m_availableTimer.stop();
            EndCallBusy();
        }
    }
}

bool CTarvoRemoteAgentDlg::IsTimerRunning(int timerId) const
{
    if (timerId == TIMER_TALK)
        return m_talkTimer.isActive();
    if (timerId == TIMER_AVAILABLE)
        return m_availableTimer.isActive();
    return false;
}

void CTarvoRemoteAgentDlg::SetTimerPeriod(int milliseconds)
{
    m_talkTimer.setInterval(milliseconds);
    m_availableTimer.setInterval(milliseconds);
}

void CTarvoRemoteAgentDlg::OnCallSaved()
{
    m_bReportSaved = true;
    if (!(m_pEngine && m_pEngine->HasActiveCall()))
        ShowIdleView();
}

void CTarvoRemoteAgentDlg::ShowIdleView()
{
    m_messageLabel.show();
    SetCallStateLabelText(Strings::NoCallAvailable());
    if (m_callPanel)
        m_callPanel->hide();
}

void CTarvoRemoteAgentDlg::OnAgentStatusQuery()
{
    TellDialerStatus(m_pSettings ? m_pSettings->GetAgentStatus() : AgentSettings::StatusOffline);
}

// The call panel, hidden over the dialog's top-left corner below the menu bar, until a call comes.
void CTarvoRemoteAgentDlg::CreateCallPanel()
{
    m_callPanel = new CDlgDialingControl();
    m_callPanel->Create(this);
    m_callPanel->move(0, m_pMenuBar ? m_pMenuBar->height() : 0);
    m_callPanel->hide();
}
