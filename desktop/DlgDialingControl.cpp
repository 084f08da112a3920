// CDlgDialingControl: the call panel.
#include "desktop/DlgDialingControl.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <vector>

#include "core/AgentMessages.h"
#include "core/AgentSettings.h"
#include "core/DialerProtocol.h"
#include "core/DispositionList.h"
#include "core/StringPairList.h"
#include "desktop/CallControl.h"
#include "desktop/DialerLink.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgScheduleCallBack.h"
#include "desktop/MessageBox.h"
#include "desktop/XPMenu.h"
#include "desktop/res/DialingControlTemplate.h"
#include "desktop/res/Strings.h"
#include "sipstack/StackLog.h"

namespace {

// The fifteen edits in the order of the panel's edit texts, with the record field each shows.
struct EditField {
    int id;
    QString CallRecord::*field;
};
constexpr EditField kEditFields[] = {
    {IDC_FIRST_NAME, &CallRecord::firstName},
    {IDC_LAST_NAME, &CallRecord::lastName},
    {IDC_PHONE, &CallRecord::phone},
    {IDC_EMAIL, &CallRecord::email},
    {IDC_COMPANY, &CallRecord::company},
    {IDC_JOB_TITLE, &CallRecord::jobTitle},
    {IDC_ADDRESS, &CallRecord::address},
    {IDC_CITY, &CallRecord::city},
    {IDC_STATE, &CallRecord::state},
    {IDC_COUNTRY, &CallRecord::country},
    {IDC_ZIP, &CallRecord::zip},
    {IDC_WEBSITE, &CallRecord::website},
    {IDC_FAX, &CallRecord::fax},
    {IDC_OTHER, &CallRecord::other},
    {IDC_NOTES, &CallRecord::notes},
};
constexpr int kNotesIndex = 14;

// The preset-notes menu holds at most this many items.
constexpr int kMaxPresetNotes = 24;

}  // namespace

QString FormatTalkTime(qint64 seconds)
{
    const qint64 hours = seconds / 3600 - 24 * (seconds / 86400);
    const qint64 minutes = seconds / 60 - 60 * (seconds / 3600);
    const qint64 secs = seconds - 60 * (seconds / 60);
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

CDlgDialingControl::CDlgDialingControl()
{
    m_talkTimer.setInterval(1000);
    connect(&m_talkTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_PANEL_TALK); });
}

CDlgDialingControl::~CDlgDialingControl() = default;

bool CDlgDialingControl::Create(QWidget *parent)
{
    setParent(parent, Qt::Widget);
    CreateDialogControls(this, kDialingControlTemplate);
    hide();
    return OnInitDialog();
}

void CDlgDialingControl::SetCallControl(CallControl *control) { m_pCallControl = control; }

CallControl &CDlgDialingControl::Calls() { return m_pCallControl ? *m_pCallControl : EngineCallControl(); }

bool CDlgDialingControl::OnInitDialog()
{
    for (int i = 0; i < kEditCount - 1; ++i) {
        m_edits[i] = GetDlgItemAs<QLineEdit>(this, kEditFields[i].id);
        connect(m_edits[i], &QLineEdit::textChanged, this, [this, i] { OnEditChanged(i); });
    }
    m_notesEdit = GetDlgItemAs<QPlainTextEdit>(this, IDC_NOTES);
    connect(m_notesEdit, &QPlainTextEdit::textChanged, this, [this] { OnEditChanged(kNotesIndex); });
    m_dispositionCombo = GetDlgItemAs<QComboBox>(this, IDC_DISPOSITION);
    m_greetingCombo = GetDlgItemAs<QComboBox>(this, IDC_GREETING);

    const struct {
        QPushButton **button;
        int id;
        void (CDlgDialingControl::*handler)();
    } buttons[] = {
        {&m_answerButton, IDC_ANSWER, &CDlgDialingControl::OnBnClickedAnswer},
        {&m_endCallButton, IDC_END_CALL, &CDlgDialingControl::OnBnClickedEndCall},
        {&m_muteButton, IDC_MUTE, &CDlgDialingControl::OnBnClickedMute},
        {&m_callBackButton, IDC_CALL_BACK, &CDlgDialingControl::OnBnClickedCallBack},
        {&m_doNotCallButton, IDC_DO_NOT_CALL, &CDlgDialingControl::OnBnClickedDoNotCall},
        {&m_presetNotesButton, IDC_PRESET_NOTES, &CDlgDialingControl::OnBnClickedPresetNotes},
        {&m_saveButton, IDC_SAVE, &CDlgDialingControl::OnBnClickedSave},
    };
    for (const auto &b : buttons) {
        *b.button = GetDlgItemAs<QPushButton>(this, b.id);
        connect(*b.button, &QPushButton::clicked, this, b.handler);
    }

    m_pGreetings = StringPairList::GreetingList();
    m_pDispositions = DispositionList::Instance();
    FillGreetings();
    FillDispositions();
    return true;
}

// Text = the entry's "fdesc", data = its index. A previous selection stays while it is valid, else
// the first entry is selected and becomes the greeting list's selected one.
void CDlgDialingControl::FillGreetings()
{
    m_greetingCombo->clear();
    const int count = m_pGreetings->GetCount();
    for (int i = 0; i < count; ++i)
        m_greetingCombo->addItem(m_pGreetings->GetEntry(i).first, i);
    if (count == 0)
        return;
    if (m_nGreeting < 0 || m_nGreeting >= count) {
        m_nGreeting = 0;
        m_pGreetings->SetSelected(m_greetingCombo->itemData(0).toInt());
    }
    m_greetingCombo->setCurrentIndex(m_nGreeting);
}

// Text = the entry's "sfield", data = its status code, in list order.
void CDlgDialingControl::FillDispositions()
{
    const int previous = m_dispositionCombo->currentIndex();
    m_dispositionCombo->clear();
    const int count = m_pDispositions->GetCount();
    for (int i = 0; i < count; ++i) {
        const DispositionEntry entry = m_pDispositions->GetEntry(i);
        m_dispositionCombo->addItem(entry.sfield, entry.status);
    }
    if (previous >= 0 && previous < count && count > 1)
        m_dispositionCombo->setCurrentIndex(previous);
    else {
        m_dispositionCombo->setCurrentIndex(-1);
        m_dispositionCombo->clearEditText();
    }
}

void CDlgDialingControl::LoadCall(const CallRecord &record, sipstack::CallId call)
{
    ++m_nLoadCount;
    m_bMuted = false;
    m_muteButton->setText(Strings::Mute());
    m_callId = call;
    for (int i = 0; i < kEditCount; ++i)
        m_editTexts[i] = record.*kEditFields[i].field;
    m_nCallType = record.callType;
    ShowEdits();
    m_record = record;
    m_nTalkSeconds = 0;
    m_bDirty = false;
    // Every call rings with only Answer to take it: End Call and Mute come with the answer.
    m_answerButton->setEnabled(true);
    m_endCallButton->setEnabled(false);
    m_muteButton->setEnabled(false);
    m_saveButton->setEnabled(true);
    m_bCallBackOpen = false;
    // The previous call's outcome and what it could not send belong to that call.
    m_bReportPending = false;
    m_bDoNotCallPending = false;
    m_strDisposition.clear();
    m_dispositionCombo->setCurrentIndex(-1);
    m_dispositionCombo->clearEditText();
    SelectDisposition(kDispositionLoaded);
    if (AgentSettings::Instance()->GetAutoAnswer())
        OnBnClickedAnswer();
}

// Puts the edit texts into the edits without counting them as the agent's changes.
void CDlgDialingControl::ShowEdits()
{
    m_bLoading = true;
    for (int i = 0; i < kEditCount - 1; ++i) {
        m_edits[i]->setText(m_editTexts[i]);
        m_edits[i]->setCursorPosition(0);  // a long text shows its beginning
    }
    if (m_notesEdit->toPlainText() != m_editTexts[kNotesIndex])
        m_notesEdit->setPlainText(m_editTexts[kNotesIndex]);
    m_bLoading = false;
}

void CDlgDialingControl::OnEditChanged(int index)
{
    if (m_bLoading)
        return;
    m_editTexts[index] = index == kNotesIndex ? m_notesEdit->toPlainText() : m_edits[index]->text();
    m_bDirty = true;
    m_saveButton->setEnabled(true);
}

void CDlgDialingControl::SetNotesText(const QString &text)
{
    m_editTexts[kNotesIndex] = text;
    m_bLoading = true;
    m_notesEdit->setPlainText(text);
    m_notesEdit->moveCursor(QTextCursor::End);
    m_bLoading = false;
    m_saveButton->setEnabled(true);
    m_bDirty = true;
}

void CDlgDialingControl::SelectDisposition(int code)
{
    if (code >= kDispositionLoaded && code <= kDispositionNotAnswered) {
        if (m_nCallType == 0)
            code -= 4;
        else if (m_nCallType == 1)
            code -= 8;
    }
    const int index = m_dispositionCombo->findData(code);
    if (index < 0)
        return;
    m_dispositionCombo->setCurrentIndex(index);
    m_strDisposition = m_dispositionCombo->itemText(index);
    m_bDirty = true;
    m_saveButton->setEnabled(true);
}

bool CDlgDialingControl::ApplyEditsToRecord(CallRecord &out)
{
    if (!m_bDirty)
        return false;
    m_bDirty = false;
    if (m_record.id == 0)
        return false;
    for (int i = 0; i < kEditCount; ++i)
        m_record.*kEditFields[i].field = m_editTexts[i];
    m_record.disposition = m_strDisposition;
    out = m_record;
    return true;
}

bool CDlgDialingControl::SendCallReport()
{
    CallRecord report;
    if (!ApplyEditsToRecord(report))
        report = m_record;
    report.talkTime = FormatTalkTime(m_nTalkSeconds);
    return SendToDialer(BuildDialerMessage(report, kCallReport));
}

// A report that was not handed on stays pending: Save stays enabled and the main dialog is not told
// that it was saved, so the call view stays until the agent sends it.
void CDlgDialingControl::OnBnClickedSave()
{
    m_bCallBackOpen = false;
    m_saveButton->setEnabled(false);
    if (!SendCallReport()) {
        m_bReportPending = true;
        m_saveButton->setEnabled(true);
        TellNotSent(Strings::ReportNotSent());
        return;
    }
    m_bReportPending = false;
    if (QWidget *parent = parentWidget())
        QCoreApplication::postEvent(parent, new QEvent(QEvent::Type(WM_CALL_SAVED)));
}

void CDlgDialingControl::OnBnClickedAnswer()
{
    Calls().Answer(m_callId);  // -1 answers nothing
    m_answerButton->setEnabled(false);
    m_endCallButton->setEnabled(true);
    m_muteButton->setEnabled(true);
    m_doNotCallButton->setEnabled(true);
    m_saveButton->setEnabled(true);
    SelectDisposition(kDispositionAnswered);
    m_bCallBackOpen = false;
    m_nTalkSeconds = 0;
    m_talkTimer.start();
}

void CDlgDialingControl::OnBnClickedEndCall()
{
    if (m_callId >= 0)  // -1 would end every call
        Calls().Hangup(m_callId);
    m_answerButton->setEnabled(false);
    m_endCallButton->setEnabled(false);
    m_muteButton->setEnabled(false);
    m_bMuted = false;
    m_muteButton->setText(Strings::Mute());
    SelectDisposition(kDispositionEnded);
    m_talkTimer.stop();
    OnBnClickedSave();
}

void CDlgDialingControl::OnBnClickedMute()
{
    m_bMuted = !m_bMuted;
    if (m_callId >= 0)  // -1 would pick the first listed call
        m_bMuted ? Calls().Mute(m_callId) : Calls().Unmute(m_callId);
    m_muteButton->setText(m_bMuted ? Strings::Unmute() : Strings::Mute());
}

void CDlgDialingControl::OnBnClickedCallBack()
{
    m_bCallBackOpen = true;
    QString text;
    const quint64 load = m_nLoadCount;
    QPointer<CDlgDialingControl> self(this);
    // On the heap: should the panel go while the dialog runs (the program ending), its child goes
    // with it and exec returns.
    auto *dialog = new CDlgScheduleCallBack(&m_record, &text, this);
    dialog->SetSameCallCheck([self, load] { return self && self->m_nLoadCount == load; });
    const int result = dialog->exec();
    if (!self)
        return;
    delete dialog;
    // A new call loaded meanwhile has notes of its own.
    if (result == QDialog::Accepted && m_nLoadCount == load)
        SetNotesText(m_editTexts[kNotesIndex] + Strings::CallBackAt() + text);
    m_bCallBackOpen = false;
}

// The request carries the record's phone, not the Phone edit's current text. One that was not
// handed on leaves Do Not Call enabled to send it again, and selects no disposition.
void CDlgDialingControl::OnBnClickedDoNotCall()
{
    if (!SendToDialer(QString::fromUtf16(kKeywordDoNotCall) + m_record.phone)) {
        m_bDoNotCallPending = true;
        TellNotSent(Strings::DoNotCallNotSent());
        return;
    }
    m_bDoNotCallPending = false;
    m_doNotCallButton->setEnabled(false);
    SelectDisposition(kDispositionDoNotCall);
}

void CDlgDialingControl::OnBnClickedPresetNotes()
{
    m_bDirty = true;
    const QString notes = AgentSettings::Instance()->GetNotes();
    if (notes.isEmpty())
        return;
    QStringList pieces = notes.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return;
    if (pieces.size() > kMaxPresetNotes)
        pieces.erase(pieces.begin() + kMaxPresetNotes, pieces.end());

    // The menu is the panel's child on the heap, so that a panel going while it runs takes it along.
    std::vector<XPMenuItemData> items(pieces.size());
    auto *menu = new CXPMenu(this);
    menu->CreatePopupMenu();
    for (int i = 0; i < pieces.size(); ++i) {
        items[i].strText = pieces[i];
        menu->AppendMenu(CXPMenu::ItemKind::OwnerDrawn, i + 1, &items[i]);
    }
    QPointer<CDlgDialingControl> self(this);
    const int chosen = menu->TrackPopupMenu(QCursor::pos());
    if (!self)
        return;
    delete menu;
    if (chosen < 1 || chosen > pieces.size())
        return;
    SetNotesText(m_editTexts[kNotesIndex] + pieces[chosen - 1]);
}

void CDlgDialingControl::OnCallEnded(int talkSeconds)
{
    m_talkTimer.stop();
    if (m_nTalkSeconds == 0)
        m_nTalkSeconds = talkSeconds;
    m_answerButton->setEnabled(false);
    m_endCallButton->setEnabled(false);
    m_muteButton->setEnabled(false);
    if (!m_bCallBackOpen) {
        OnBnClickedSave();
        return;
    }
    if (!SendCallReport()) {
        m_bReportPending = true;
        m_saveButton->setEnabled(true);
        TellNotSent(Strings::ReportNotSent());
    }
}

void CDlgDialingControl::OnTimer(int timerId)
{
    if (timerId == TIMER_PANEL_TALK)
        ++m_nTalkSeconds;
}

// The notice opens once the current operation has finished (it runs modally), and only one at a
// time: a call ended with End Call may fail twice in a row. Once the program quits no notice opens
// (nobody may be left to click it, and the quit would wait for ever): what was not sent is written to
// the program's log with its record id, the only part of the record that goes there.
void CDlgDialingControl::TellNotSent(const QString &text)
{
    const QString logLine = QStringLiteral("Not sent as the program quit (record %1): %2")
                                .arg(QString::number(quint32(m_record.id), 16), text);
    if (IsQuitBegun()) {
        sipstack::WriteProgramLogLine(logLine.toStdString());
        return;
    }
    if (m_bShowingNotSent)
        return;
    m_bShowingNotSent = true;
    QTimer::singleShot(0, this, [this, text, logLine] {
        if (IsQuitBegun())
            sipstack::WriteProgramLogLine(logLine.toStdString());
        else
            TarvoMessageBox(this, text, Strings::AppCaption(), QMessageBox::Warning);
        m_bShowingNotSent = false;
    });
}
