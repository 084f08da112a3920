// CDlgScheduleCallBack: the modal "Schedule Call Back" dialog of the call panel. The agent picks a
// date and time and may correct the phone, names and notes; "Save" sends the call-back request
// "TARVOCBACK=" to the dialer, writes the values into the panel's record and hands the chosen time
// back as a text for the panel's notes.
#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <QTime>

#include <functional>

#include "core/CallRecord.h"

class QDateEdit;
class QTimeEdit;
class QLineEdit;
class QPlainTextEdit;

class CDlgScheduleCallBack : public QDialog {
    Q_OBJECT
public:
    // record: the panel's record, read now and written by a successful "Save"; outText receives the
    // call-back time ("2024-03-05 03:30 PM") on OK.
    CDlgScheduleCallBack(CallRecord *record, QString *outText, QWidget *parent = nullptr);
    ~CDlgScheduleCallBack() override;

    // "Save" writes into the record only while this says the same call is still loaded in the panel
    // (the dialog runs modally, and a new call may replace the panel's record meanwhile). The
    // request is sent in any case, from the dialog's own copy of the record.
    void SetSameCallCheck(std::function<bool()> check) { m_isSameCall = std::move(check); }

    // Moves the member values into the controls (save false) or the controls' values into the
    // members (save true).
    void UpdateData(bool save);

    // The time texts of the call-back request, always in these C-locale forms.
    static QString FormatOutText(const QDateTime &time);  // "yyyy-MM-dd hh:mm AP"
    static QString FormatRecordTime(const QDateTime &time);  // "yyyy-MM-dd HH:mm:ss"

    QDate m_date;
    QTime m_time;
    QString m_strPhone;
    QString m_strFirstName;
    QString m_strLastName;
    QString m_strNotes;
    CallRecord *m_pRecord;
    qint64 m_tCallBack = 0;  // seconds since 1970; 0 until "Save"
    QString *m_pOutText;
    QTimeEdit *m_timePicker = nullptr;

public slots:
    void OnBnClickedSave();

protected:
    bool OnInitDialog();
    void OnEditChanged();

private:
    CallRecord m_record;  // the dialog's own copy
    std::function<bool()> m_isSameCall;
    QDateEdit *m_datePicker = nullptr;
    QLineEdit *m_phoneEdit = nullptr;
    QLineEdit *m_firstNameEdit = nullptr;
    QLineEdit *m_lastNameEdit = nullptr;
    QPlainTextEdit *m_notesEdit = nullptr;
    bool m_bUpdating = false;
};
