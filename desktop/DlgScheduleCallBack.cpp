// CDlgScheduleCallBack: the "Schedule Call Back" dialog.
#include "desktop/DlgScheduleCallBack.h"

#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "core/DialerProtocol.h"
#include "desktop/DialerLink.h"
#include "desktop/DialogUnits.h"
#include "desktop/MessageBox.h"
#include "desktop/res/ScheduleCallBackTemplate.h"
#include "desktop/res/Strings.h"

CDlgScheduleCallBack::CDlgScheduleCallBack(CallRecord *record, QString *outText, QWidget *parent)
    : QDialog(parent), m_pRecord(record), m_pOutText(outText)
{
    // Without a record the dialog starts from an empty one, so the phone is empty and Save refuses
    // until a phone is typed.
    if (m_pRecord)
        m_record = *m_pRecord;
    const QDateTime now = QDateTime::currentDateTime();
    m_date = now.date();
    // Seconds are dropped: 14:37:52 becomes 14:37, the precision the picker shows.
    m_time = QTime(now.time().hour(), now.time().minute());
    m_strPhone = m_record.phone;
    m_strFirstName = m_record.firstName;
    m_strLastName = m_record.lastName;
    m_strNotes = m_record.notes;

    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    CreateDialogControls(this, kScheduleCallBackTemplate);
    OnInitDialog();
}

CDlgScheduleCallBack::~CDlgScheduleCallBack() = default;

bool CDlgScheduleCallBack::OnInitDialog()
{
    m_datePicker = GetDlgItemAs<QDateEdit>(this, IDC_CALLBACK_DATE);
    m_timePicker = GetDlgItemAs<QTimeEdit>(this, IDC_CALLBACK_TIME);
    m_phoneEdit = GetDlgItemAs<QLineEdit>(this, IDC_CB_PHONE);
    m_firstNameEdit = GetDlgItemAs<QLineEdit>(this, IDC_CB_FIRST_NAME);
    m_lastNameEdit = GetDlgItemAs<QLineEdit>(this, IDC_CB_LAST_NAME);
    m_notesEdit = GetDlgItemAs<QPlainTextEdit>(this, IDC_CB_NOTES);
    Q_ASSERT(m_datePicker && m_timePicker && m_phoneEdit && m_firstNameEdit && m_lastNameEdit && m_notesEdit);

    // The 12-hour clock with its AM/PM mark (as the notes text gives it), in English whatever the
    // user's locale.
    m_timePicker->setLocale(QLocale::c());
    // "hh" together with "AP" gives the 12-hour form, so 15:30 shows as 03:30 PM.
    m_timePicker->setDisplayFormat(QStringLiteral("hh:mm AP"));
    UpdateData(false);

    // Any edit change copies all the controls back into the members, which keeps them current for
    // Save.
    for (QLineEdit *edit : {m_phoneEdit, m_firstNameEdit, m_lastNameEdit})
        connect(edit, &QLineEdit::textChanged, this, &CDlgScheduleCallBack::OnEditChanged);
    connect(m_notesEdit, &QPlainTextEdit::textChanged, this, &CDlgScheduleCallBack::OnEditChanged);
    if (auto *save = qobject_cast<QPushButton *>(GetDlgItem(this, kAcceptButtonId)))
        connect(save, &QPushButton::clicked, this, &CDlgScheduleCallBack::OnBnClickedSave);
    return true;
}

void CDlgScheduleCallBack::UpdateData(bool save)
{
    if (save) {
        m_date = m_datePicker->date();
        m_time = m_timePicker->time();
        m_strPhone = m_phoneEdit->text();
        m_strFirstName = m_firstNameEdit->text();
        m_strLastName = m_lastNameEdit->text();
        m_strNotes = m_notesEdit->toPlainText();
        return;
    }
    // Without the flag, setting the phone text would fire OnEditChanged and copy the name and
    // notes edits, which still hold their old text, over members that have not yet been written to
    // them.
    m_bUpdating = true;
    m_datePicker->setDate(m_date);
    m_timePicker->setTime(m_time);
    m_phoneEdit->setText(m_strPhone);
    m_firstNameEdit->setText(m_strFirstName);
    m_lastNameEdit->setText(m_strLastName);
    // setPlainText is skipped when the text already matches, because it clears the edit's undo
    // history and resets its cursor.
    if (m_notesEdit->toPlainText() != m_strNotes)
        m_notesEdit->setPlainText(m_strNotes);
    m_bUpdating = false;
}

void CDlgScheduleCallBack::OnEditChanged()
{
    if (!m_bUpdating)
        UpdateData(true);
}

QString CDlgScheduleCallBack::FormatOutText(const QDateTime &time)
{
    return time.isValid() ? QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd hh:mm AP")) : QString();
}

QString CDlgScheduleCallBack::FormatRecordTime(const QDateTime &time)
{
    // A time of 15:30 ends in "15:30:00" here and in "03:30 PM" in FormatOutText; an invalid time
    // gives an empty text in both.
    return time.isValid() ? QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Everything is checked before anything changes: an empty phone, a time that is no local time or a
// request that cannot be sent leaves the dialog open and the record as it was.
void CDlgScheduleCallBack::OnBnClickedSave()
{
    // No change signal of the date or time picker is connected, so this read is what brings their
    // values into the members.
    UpdateData(true);
    if (m_strPhone.isEmpty()) {
        TarvoMessageBox(this, Strings::SpecifyPhone(), Strings::AppCaption(), QMessageBox::Warning);
        return;
    }
    // The seconds are set to zero, so the request holds whole minutes; dates before 1900 are
    // refused as well as invalid ones.
    const QDateTime callBack(m_date, QTime(m_time.hour(), m_time.minute(), 0), Qt::LocalTime);
    if (!callBack.isValid() || m_date.year() < 1900) {
        TarvoMessageBox(this, Strings::BadCallBackTime(), Strings::AppCaption(), QMessageBox::Critical);
        return;
    }

    // The request is built from a copy, so a failed send leaves m_record as it was.
    CallRecord request = m_record;
    request.phone = m_strPhone;
    request.firstName = m_strFirstName;
    request.lastName = m_strLastName;
    request.notes = m_strNotes;
    request.callbackTime = FormatRecordTime(callBack);
    // The scheduling moment is the time of sending, in the same format as the call-back time.
    request.callbackScheduledAt = FormatRecordTime(QDateTime::currentDateTime());
    // A request that was not handed on is not lost silently: the dialog stays open to send it again.
    if (!SendToDialer(BuildDialerMessage(request, kCallBackRequest))) {
        TarvoMessageBox(this, Strings::CallBackNotSent(), Strings::AppCaption(), QMessageBox::Warning);
        return;
    }
    // Only a sent request updates the dialog's copy, the call-back seconds and the out text.
    m_record = request;
    m_tCallBack = callBack.toSecsSinceEpoch();
    const QString outText = FormatOutText(callBack);

    if (m_pOutText)
        *m_pOutText = outText;
    // Only these six fields are copied; the rest of the panel's record stays as the panel holds
    // it.
    if (m_pRecord && (!m_isSameCall || m_isSameCall())) {
        m_pRecord->phone = m_record.phone;
        m_pRecord->firstName = m_record.firstName;
        m_pRecord->lastName = m_record.lastName;
        m_pRecord->notes = m_record.notes;
        m_pRecord->callbackTime = m_record.callbackTime;
        m_pRecord->callbackScheduledAt = m_record.callbackScheduledAt;
    }
    UpdateData(true);
    accept();
}
