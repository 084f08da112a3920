// The call flow as a table of scenarios: the main dialog and the call panel over the fake SIP stack,
// whose events come from the stack thread, with the program's own sender. Each scenario lists what
// the dialer, the registrar, the agent and the clock do, then the exact texts handed to the stack for
// the dialer in order (states; reports as id, disposition and talk time), the view, the panel's
// buttons, the timers that still run and the agent state shown. In every scenario the state the
// dialer heard last is the one on screen.
#include "MainDialogFixture.h"
#include "MenuKeys.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "core/DialerProtocol.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/res/resource.h"

using namespace sipstack;

namespace {

enum class Step {
    RecordA,  // the dialer announces a distributed call: id 1a, "First"
    RecordB,  // another distributed call: id 2b, "Second"
    RecordT,  // a transferred call: id 3c
    Call,  // the dialer's call arrives
    Answer,  // the agent presses Answer
    Tick,  // one second: the main dialog's and the panel's talk timers tick
    EndCall,  // the agent presses End Call
    CallerHangsUp,
    CallBackOpenAtHangUp,  // the agent opens Call Back; the caller hangs up meanwhile; the agent cancels
    AvailableTick,  // a tick of the timer that makes the agent available again
    ChooseBusy,  // the agent picks "Online Status: Busy" in the status label's menu
    ChooseAvailable,  // ... "Online Status: Available" there
    ChooseBusyInTray,  // the agent picks "Online Status" > "Busy" in the tray menu
    Save,  // the agent presses Save
    RegistrationRefused,  // the registrar answers 403
    RegistrationTimesOut,  // no answer from the registrar: 408
    RegistrationBack,  // the registrar answers 200 again
};

// Buttons of the panel, in this order: Answer, End Call, Mute, Do Not Call, Save ('1' enabled).
struct FlowCase {
    const char *name;
    bool autoanswer;
    std::vector<Step> steps;
    QStringList sent;  // "AGENTSTS=n" or "REPORT <id> <disposition>|<talk time>"
    bool idle;  // the idle view is back (message line shown, panel hidden)
    const char *buttons;
    bool talkTimer, availableTimer, panelTimer;
    const char *disposition;  // the panel's disposition at the end
    int state = AgentSettings::StatusAvailable;  // the agent state stored and shown at the end
    bool registerFirst = true;  // the registration succeeds ("AGENTSTS=1") before the steps
};

QString Report(const char *id, const char *disposition, const char *talk)
{
    return QStringLiteral("REPORT %1 %2|%3")
        .arg(QLatin1String(id), QString::fromUtf8(disposition), QLatin1String(talk));
}

// A report reduced to what the table states: its id, disposition and talk time.
QString Compact(const QString &text)
{
    if (!text.startsWith(QString::fromUtf16(kKeywordCallReport)))
        return text;
    return QStringLiteral("REPORT %1 %2|%3")
        .arg(DialerMarkerValue(text, DialerMarker(0)), DialerMarkerValue(text, DialerMarker(15)),
             DialerMarkerValue(text, DialerMarker(17)));
}

const QString kBusy = QStringLiteral("AGENTSTS=2");
const QString kAvailable = QStringLiteral("AGENTSTS=1");
const QString kOffline = QStringLiteral("AGENTSTS=0");

class CallFlowTest : public MainDialogTest, public ::testing::WithParamInterface<FlowCase> {
protected:
    CDlgDialingControl &Panel() { return *m_dlg->m_callPanel; }
    QString Buttons()
    {
        QString out;
        for (int id : {IDC_ANSWER, IDC_END_CALL, IDC_MUTE, IDC_DO_NOT_CALL, IDC_SAVE})
            out += GetDlgItem(&Panel(), id)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }
    void Run(Step step)
    {
        switch (step) {
        case Step::RecordA:
            DialerSays("TARVOACDCALL=+|*0-1a+|*1-First+|*2-Last+|*3-555+|*");
            break;
        case Step::RecordB:
            DialerSays("TARVOACDCALL=+|*0-2b+|*1-Second+|*3-666+|*");
            break;
        case Step::RecordT:
            DialerSays("TARVOTFCALL=+|*0-3c+|*1-Moved+|*3-777+|*");
            break;
        case Step::Call:
            m_call = CallArrives();
            break;
        case Step::Answer:
            Click(IDC_ANSWER);
            break;
        case Step::Tick:
            m_dlg->OnTimer(TIMER_TALK);
            Panel().OnTimer(TIMER_PANEL_TALK);
            break;
        case Step::EndCall:
            Click(IDC_END_CALL);
            break;
        case Step::CallerHangsUp:
            CallerHangsUp(m_call);
            break;
        case Step::CallBackOpenAtHangUp:
            QTimer::singleShot(0, [this] {
                CallerHangsUp(m_call);
                if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    modal->reject();
            });
            Panel().OnBnClickedCallBack();
            Settle();
            break;
        case Step::AvailableTick:
            m_dlg->OnTimer(TIMER_AVAILABLE);
            Settle();
            break;
        case Step::ChooseBusy:
            KeysToMenus({Qt::Key_Down, Qt::Key_Return});
            QTest::mouseClick(&m_dlg->m_statusLabel, Qt::LeftButton, {}, m_dlg->m_statusLabel.rect().center());
            Settle();
            break;
        case Step::ChooseAvailable:
            KeysToMenus({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
            QTest::mouseClick(&m_dlg->m_statusLabel, Qt::LeftButton, {}, m_dlg->m_statusLabel.rect().center());
            Settle();
            break;
        case Step::ChooseBusyInTray:
            KeysToMenus({Qt::Key_Down, Qt::Key_Right, Qt::Key_Return});
            m_dlg->ShowTrayMenu();
            Settle();
            break;
        case Step::Save:
            Panel().OnBnClickedSave();
            Settle();
            break;
        case Step::RegistrationRefused:
            Registered(403);
            break;
        case Step::RegistrationTimesOut:
            Registered(408);
            break;
        case Step::RegistrationBack:
            Registered(200);
            break;
        }
    }
    // As the agent clicks: a disabled button does nothing.
    void Click(int id)
    {
        static_cast<QPushButton *>(GetDlgItem(&Panel(), id))->click();
        Settle();
    }
    CallId m_call = -1;
};

}  // namespace

TEST_P(CallFlowTest, Scenario)
{
    const FlowCase &c = GetParam();
    Open({.autoanswer = c.autoanswer});
    QString heard;  // the agent state the dialer heard last
    if (c.registerFirst) {
        Registered(200);
        ASSERT_EQ(TakeSent(), QStringList{kAvailable});
        heard = kAvailable;
    }
    for (Step step : c.steps)
        Run(step);

    QStringList sent;
    for (const QString &text : TakeSent()) {
        sent << Compact(text);
        if (text.startsWith(QStringLiteral("AGENTSTS=")))
            heard = text;
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(heard, QStringLiteral("AGENTSTS=%1").arg(c.state)) << "the dialer and the screen disagree";
    EXPECT_EQ(!m_dlg->m_messageLabel.isHidden() && Panel().isHidden(), c.idle);
    EXPECT_EQ(Buttons(), QLatin1String(c.buttons));
    EXPECT_EQ(m_dlg->IsTimerRunning(TIMER_TALK), c.talkTimer);
    EXPECT_EQ(m_dlg->IsTimerRunning(TIMER_AVAILABLE), c.availableTimer);
    EXPECT_EQ(Panel().IsTalkTimerRunning(), c.panelTimer);
    EXPECT_EQ(Panel().Disposition(), QString::fromUtf8(c.disposition));
    EXPECT_EQ(AgentSettings::Instance()->GetAgentStatus(), c.state);
    EXPECT_EQ(m_dlg->m_statusLabel.m_nIconIndex, c.state);
    if (c.state != AgentSettings::StatusOffline) {  // offline keeps the registration's text
        EXPECT_EQ(m_dlg->m_statusLabel.text(),
                  c.state == AgentSettings::StatusBusy ? QStringLiteral("Busy") : QStringLiteral("Available"));
    }
    CallRecord left;
    EXPECT_FALSE(CallRecordQueue::Instance()->Pop(left)) << "a record stayed queued";
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Table, CallFlowTest,
    ::testing::Values(
        // End Call reports, and the disconnection reports again with the disposition it selects;
        // the agent is available once a report is saved and no call is active.
        FlowCase{"answered_and_ended_by_agent",
                 false,
                 {S::RecordA, S::Call, S::Answer, S::Tick, S::Tick, S::Tick, S::EndCall, S::AvailableTick},
                 {kBusy, Report("1a", "Call Distribute Successed", "00:00:03"),
                  Report("1a", "Call Distribute Successed", "00:00:03"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed"},
        FlowCase{"ended_by_caller",
                 false,
                 {S::RecordA, S::Call, S::Answer, S::Tick, S::Tick, S::CallerHangsUp, S::AvailableTick},
                 {kBusy, Report("1a", "Call Distribute Successed", "00:00:02"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed"},
        // Never talked on: available at once, the report says the call was not answered.
        FlowCase{"caller_gives_up_while_ringing",
                 false,
                 {S::RecordA, S::Call, S::CallerHangsUp},
                 {kBusy, kAvailable, Report("1a", "Call Distribute Failed", "00:00:00")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Failed"},
        // The first call rings as every call does: only Answer takes it, End Call is not offered.
        FlowCase{"end_call_not_offered_while_the_first_call_rings",
                 false,
                 {S::RecordA, S::Call, S::EndCall},
                 {kBusy},
                 false,
                 "10011",
                 false,
                 false,
                 false,
                 "Call Distributing",
                 AgentSettings::StatusBusy},
        // The call-back dialog is open at the disconnection: the report goes without "saved", so the
        // call view stays and the agent is not made available.
        FlowCase{"call_back_dialog_open_at_disconnect",
                 false,
                 {S::RecordA, S::Call, S::Answer, S::Tick, S::CallBackOpenAtHangUp, S::AvailableTick},
                 {kBusy, Report("1a", "Call Distribute Successed", "00:00:01")},
                 false,
                 "00011",
                 false,
                 true,
                 false,
                 "Call Distribute Successed",
                 AgentSettings::StatusBusy},
        // No record came: the report carries the record as loaded (no id, no disposition).
        FlowCase{"record_with_id_0",
                 false,
                 {S::Call, S::Answer, S::Tick, S::CallerHangsUp, S::AvailableTick},
                 {kBusy, Report("0", "", "00:00:01"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed"},
        // The last record queued before the call is the call's; the queue is left empty.
        FlowCase{"two_records_queued_before_one_call",
                 false,
                 {S::RecordA, S::RecordB, S::Call, S::CallerHangsUp},
                 {kBusy, kAvailable, Report("2b", "Call Distribute Failed", "00:00:00")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Failed"},
        // Transferred calls use the codes 1..4.
        FlowCase{"transferred_loaded",
                 false,
                 {S::RecordT, S::Call},
                 {kBusy},
                 false,
                 "10011",
                 false,
                 false,
                 false,
                 "Call Transfering",
                 AgentSettings::StatusBusy},
        FlowCase{"transferred_answered",
                 false,
                 {S::RecordT, S::Call, S::Answer},
                 {kBusy},
                 false,
                 "01111",
                 true,
                 false,
                 true,
                 "Answering Transfered Call",
                 AgentSettings::StatusBusy},
        FlowCase{"transferred_ended",
                 false,
                 {S::RecordT, S::Call, S::Answer, S::Tick, S::CallerHangsUp, S::AvailableTick},
                 {kBusy, Report("3c", "Call Transfer Successed", "00:00:01"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Transfer Successed"},
        FlowCase{"transferred_not_answered",
                 false,
                 {S::RecordT, S::Call, S::CallerHangsUp},
                 {kBusy, kAvailable, Report("3c", "Call Transfer Failed", "00:00:00")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Transfer Failed"},
        // Automatic answering: the panel answers as it loads the call.
        FlowCase{"automatic_answering",
                 true,
                 {S::RecordA, S::Call, S::Tick, S::Tick, S::CallerHangsUp, S::AvailableTick},
                 {kBusy, Report("1a", "Call Distribute Successed", "00:00:02"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed"},
        // A call confirmed for less than one tick of the talk timer was answered: it is reported as
        // such, with talk time 00:00:00, and the agent is available once the report is saved.
        FlowCase{"answered_and_hung_up_before_a_tick",
                 false,
                 {S::RecordA, S::Call, S::Answer, S::CallerHangsUp, S::AvailableTick},
                 {kBusy, Report("1a", "Call Distribute Successed", "00:00:00"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed"},
        FlowCase{"auto_answered_and_hung_up_before_a_tick",
                 true,
                 {S::RecordA, S::Call, S::CallerHangsUp, S::AvailableTick},
                 {kBusy, Report("1a", "Call Distribute Successed", "00:00:00"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed"},
        FlowCase{"answered_and_ended_by_agent_before_a_tick",
                 false,
                 {S::RecordA, S::Call, S::Answer, S::EndCall, S::AvailableTick},
                 {kBusy, Report("1a", "Call Distribute Successed", "00:00:00"),
                  Report("1a", "Call Distribute Successed", "00:00:00"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed"},
        FlowCase{"transferred_answered_and_hung_up_before_a_tick",
                 false,
                 {S::RecordT, S::Call, S::Answer, S::CallerHangsUp, S::AvailableTick},
                 {kBusy, Report("3c", "Call Transfer Successed", "00:00:00"), kAvailable},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Transfer Successed"},
        // Busy chosen by the agent stands through a call, answered or not: no "AGENTSTS=1" after it.
        FlowCase{"busy_chosen_then_call_rings_out",
                 false,
                 {S::ChooseBusy, S::RecordA, S::Call, S::CallerHangsUp, S::AvailableTick},
                 {kBusy, kBusy, Report("1a", "Call Distribute Failed", "00:00:00")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Failed",
                 AgentSettings::StatusBusy},
        FlowCase{"busy_chosen_in_tray_then_call_answered_and_ended",
                 false,
                 {S::ChooseBusyInTray, S::RecordA, S::Call, S::Answer, S::Tick, S::CallerHangsUp,
                  S::AvailableTick},
                 {kBusy, kBusy, Report("1a", "Call Distribute Successed", "00:00:01")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed",
                 AgentSettings::StatusBusy},
        FlowCase{"busy_chosen_during_the_call",
                 true,
                 {S::RecordA, S::Call, S::Tick, S::ChooseBusy, S::EndCall, S::AvailableTick},
                 {kBusy, kBusy, Report("1a", "Call Distribute Successed", "00:00:01"),
                  Report("1a", "Call Distribute Successed", "00:00:01")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed",
                 AgentSettings::StatusBusy},
        // Available chosen again: calls make the agent available after them as before.
        FlowCase{"busy_chosen_then_available_again",
                 false,
                 {S::ChooseBusy, S::ChooseAvailable, S::RecordA, S::Call, S::CallerHangsUp},
                 {kBusy, kAvailable, kBusy, kAvailable, Report("1a", "Call Distribute Failed", "00:00:00")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Failed"},
        // A failed registration sends the offline state, although no registration is in force: the
        // stack hands it on, as far as the registrar lets it go. A 408 re-registers, and its failure
        // sends it again.
        FlowCase{"registration_refused",
                 false,
                 {S::RegistrationRefused},
                 {kOffline},
                 true,
                 "11111",
                 false,
                 false,
                 false,
                 "",
                 AgentSettings::StatusOffline},
        FlowCase{"registration_times_out_twice",
                 false,
                 {S::RegistrationTimesOut, S::RegistrationTimesOut},
                 {kOffline, kOffline},
                 true,
                 "11111",
                 false,
                 false,
                 false,
                 "",
                 AgentSettings::StatusOffline},
        // The caller gives up while the registration is lost: neither "available" nor the report can
        // go. The registration's return sends the state; the report waits for Save.
        FlowCase{"registration_lost_while_ringing_then_back",
                 false,
                 {S::RecordA, S::Call, S::RegistrationTimesOut, S::CallerHangsUp, S::RegistrationBack, S::Save},
                 {kBusy, kOffline, kAvailable, Report("1a", "Call Distribute Failed", "00:00:00")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Failed"},
        // Busy picked while the registration is lost reaches the dialer when it is back; so does a
        // Busy picked before it was lost.
        FlowCase{"busy_chosen_while_registration_lost",
                 false,
                 {S::RegistrationRefused, S::ChooseBusy, S::RegistrationBack},
                 {kOffline, kBusy},
                 true,
                 "11111",
                 false,
                 false,
                 false,
                 "",
                 AgentSettings::StatusBusy},
        FlowCase{"busy_chosen_then_registration_lost_and_back",
                 false,
                 {S::ChooseBusy, S::RegistrationTimesOut, S::RegistrationBack},
                 {kBusy, kOffline, kBusy},
                 true,
                 "11111",
                 false,
                 false,
                 false,
                 "",
                 AgentSettings::StatusBusy},
        // Busy chosen, then the registration lost during a call (the state stored as offline) and back
        // before the call ends: the agent is busy again at the call's end, on screen and at the
        // dialer, not offline until the next refresh. Answered (the end waits for the report) or not.
        FlowCase{"busy_chosen_then_registration_lost_during_an_answered_call",
                 false,
                 {S::ChooseBusy, S::RecordA, S::Call, S::Answer, S::Tick, S::RegistrationTimesOut, S::RegistrationBack,
                  S::CallerHangsUp, S::AvailableTick},
                 {kBusy, kBusy, kOffline, Report("1a", "Call Distribute Successed", "00:00:01"), kBusy},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Successed",
                 AgentSettings::StatusBusy},
        FlowCase{"busy_chosen_then_registration_lost_while_ringing",
                 false,
                 {S::ChooseBusy, S::RecordA, S::Call, S::RegistrationTimesOut, S::RegistrationBack, S::CallerHangsUp},
                 {kBusy, kBusy, kOffline, kBusy, Report("1a", "Call Distribute Failed", "00:00:00")},
                 true,
                 "00010",
                 false,
                 false,
                 false,
                 "Call Distribute Failed",
                 AgentSettings::StatusBusy},
        // Busy picked before the first registration has answered: the first success tells the dialer.
        FlowCase{"busy_chosen_before_the_first_registration",
                 false,
                 {S::ChooseBusy, S::RegistrationBack},
                 {kBusy},
                 true,
                 "11111",
                 false,
                 false,
                 false,
                 "",
                 AgentSettings::StatusBusy,
                 false}),
    [](const ::testing::TestParamInfo<FlowCase> &info) { return std::string(info.param.name); });
