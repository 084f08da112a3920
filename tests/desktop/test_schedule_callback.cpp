// The call-back scheduling dialog: what it shows, what "Save" checks, sends and writes, the time
// texts under any locale, and leaving the panel's record alone when the panel moved on.
#include <QCalendarWidget>
#include <QDateEdit>
#include <QHeaderView>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QtTest>

#include "core/DialerProtocol.h"
#include "desktop/DialerLink.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgScheduleCallBack.h"
#include "desktop/MessageBox.h"
#include "desktop/res/resource.h"
#include "LabelGap.h"

namespace {

// One send the dialog made through the dialer hook, kept in order so a test can check both the
// target and the exact message body.
struct Sent {
    QString target;
    QString body;
};

// One message box the dialog asked for, captured by the hook in init instead of being shown, so
// tests can check its text, caption and icon without a modal box blocking.
struct Shown {
    QString text;
    QString caption;
    QMessageBox::Icon icon;
};

// Every test starts from this record; id 0x2f later appears as "2f" right after the first field
// marker of the sent body, and company has no control in the dialog, which lets a test prove that
// unedited fields survive Save.
CallRecord SampleRecord()
{
    CallRecord record;
    record.id = 0x2f;
    record.firstName = QStringLiteral("Ann");
    record.lastName = QStringLiteral("Lee");
    record.phone = QStringLiteral("5551234");
    record.notes = QStringLiteral("call after lunch");
    record.company = QStringLiteral("Acme");
    return record;
}

}  // namespace

// Each test drives the real dialog through its controls, looked up by resource id, while init
// swaps the dialer sender and message boxes for hooks that fill the members below.
class ScheduleCallBackTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutFollowsTheTemplate();
    void labelsStandApartFromTheirFields();
    void calendarShowsSixWholeWeeks();
    void opensWithNowAndTheRecordsFields();
    void emptyPhoneIsRefusedAndNothingChanges();
    void timeBefore1900IsRefusedAndNothingChanges();
    void halfPastThreeGivesTheFixedTimeTexts_data();
    void halfPastThreeGivesTheFixedTimeTexts();
    void recordIsLeftAloneWhenAnotherCallIsLoaded();
    void closingChangesNothing();
    void requestThatCannotBeSentKeepsTheDialogOpen();
    void editsReachTheMembersAsTyped();

private:
    void SetWhen(CDlgScheduleCallBack &dlg, QDate date, QTime time);
    void ClickSave(CDlgScheduleCallBack &dlg);

    // Holds only sends the hook accepted; a send refused while m_accept is false leaves no entry.
    QList<Sent> m_sent;
    // When false, the sender hook reports failure, as if the request could not go out.
    bool m_accept = true;
    QList<Shown> m_shown;
};

// QtTest runs this before each test function: captures are emptied and both hooks are installed,
// so no test sends for real or waits on a box.
void ScheduleCallBackTest::init()
{
    m_sent.clear();
    m_shown.clear();
    m_accept = true;
    SetDialerSender([this](const QString &target, const QString &body) {
        // A refused send returns before appending, so m_sent.size() counts successful sends only.
        if (!m_accept)
            return false;
        m_sent.append({target, body});
        return true;
    });
    SetMessageBoxHook([this](QWidget *, const QString &text, const QString &caption, QMessageBox::Icon icon,
                             QMessageBox::StandardButtons) {
        m_shown.append({text, caption, icon});
        // Answering Ok lets the dialog carry on at once, as if the user had pressed Ok.
        return int(QMessageBox::Ok);
    });
}

// Runs after each test; empty functions remove the hooks, and the default locale returns to C
// because the locale test changes it for the whole process.
void ScheduleCallBackTest::cleanup()
{
    SetDialerSender({});
    SetMessageBoxHook({});
    QLocale::setDefault(QLocale::c());
}

// Writes straight into the date and time editors, so Save reads exactly these values, as it would
// after a user's edits.
void ScheduleCallBackTest::SetWhen(CDlgScheduleCallBack &dlg, QDate date, QTime time)
{
    GetDlgItemAs<QDateEdit>(&dlg, IDC_CALLBACK_DATE)->setDate(date);
    GetDlgItemAs<QTimeEdit>(&dlg, IDC_CALLBACK_TIME)->setTime(time);
}

// Besides clicking, checks that the accept button exists and reads "Save"; a failed check marks
// the running test failed.
void ScheduleCallBackTest::ClickSave(CDlgScheduleCallBack &dlg)
{
    auto *save = qobject_cast<QPushButton *>(GetDlgItem(&dlg, kAcceptButtonId));
    QVERIFY(save);
    QCOMPARE(save->text(), QStringLiteral("Save"));
    QTest::mouseClick(save, Qt::LeftButton);
}

// Geometry is compared in dialog units converted with the dialog's own font, so the expected
// rectangles hold at any font size.
void ScheduleCallBackTest::layoutFollowsTheTemplate()
{
    CallRecord record = SampleRecord();
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Schedule Call Back"));
    // Dialog units of the dialog's own font.
    const QSize base = DialogBaseUnits(dlg.font(), &dlg);
    // Maps a rectangle in dialog units to pixels through base; px(0, 0, 316, 182).size() is the
    // size the dialog must have.
    const auto px = [&](int x, int y, int cx, int cy) { return MapDialogRect(base, QRect(x, y, cx, cy)); };
    QCOMPARE(dlg.size(), px(0, 0, 316, 182).size());
    QCOMPARE(GetDlgItem(&dlg, IDC_CALLBACK_DATE)->geometry(), px(64, 7, 100, 15));
    QCOMPARE(GetDlgItem(&dlg, IDC_CALLBACK_TIME)->geometry(), px(176, 7, 68, 15));
    QCOMPARE(GetDlgItem(&dlg, IDC_CB_PHONE)->geometry(), px(64, 32, 101, 14));
    QCOMPARE(GetDlgItem(&dlg, IDC_CB_NOTES)->geometry(), px(64, 104, 223, 43));
    QCOMPARE(GetDlgItem(&dlg, kAcceptButtonId)->geometry(), px(255, 160, 53, 16));
    // The accept button is the default, and there is no reject button; closing is left to Escape,
    // as closingChangesNothing checks.
    QVERIFY(qobject_cast<QPushButton *>(GetDlgItem(&dlg, kAcceptButtonId))->isDefault());
    QCOMPARE(GetDlgItem(&dlg, kRejectButtonId), nullptr);
}

// Each label's text fits its label and ends clear of the field it names (at least two dialog units
// of space), at any font size.
void ScheduleCallBackTest::labelsStandApartFromTheirFields()
{
    CallRecord record = SampleRecord();
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    const QSize base = DialogBaseUnits(dlg.font(), &dlg);
    // Width in pixels of two horizontal dialog units: the smallest space allowed between a label's
    // text and its field.
    const int minGap = MapDialogRect(base, QRect(0, 0, 2, 1)).width();
    const QList<QLabel *> labels = dlg.findChildren<QLabel *>();
    // Five labels are expected, so a label added or dropped fails here before any gap is measured.
    QCOMPARE(labels.size(), 5);
    for (QLabel *label : labels) {
        // Pixel x where the label's text ends: its left edge plus the text's advance in the
        // label's own font.
        const int textRight = label->x() + QFontMetrics(label->font(), label).horizontalAdvance(label->text());
        // right() is the last pixel inside the label, so the text may end at most one pixel past
        // it, on the label's outer edge.
        QVERIFY2(textRight <= label->geometry().right() + 1, qPrintable(label->text()));
        // Returns a description when the label ends closer than minGap to its field and nothing
        // otherwise; that description becomes the failure message.
        const std::optional<QString> tooClose = LabelTooCloseToItsField(label, minGap);
        QVERIFY2(!tooClose, qPrintable(tooClose.value_or(QString())));
    }
}

// The date picker's month opens with the day names and six whole weeks inside its window, their
// numbers as high as the font needs, at any font size and scale.
void ScheduleCallBackTest::calendarShowsSixWholeWeeks()
{
    CallRecord record = SampleRecord();
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto *date = GetDlgItemAs<QDateEdit>(&dlg, IDC_CALLBACK_DATE);
    date->setDate(QDate(2026, 3, 1));  // a Sunday: the month spans six weeks that begin on Monday
    // Clicking four pixels inside the right edge, at mid height, is what opens the calendar popup.
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 4, date->height() / 2));
    QCalendarWidget *calendar = date->calendarWidget();
    QVERIFY(calendar);
    QWidget *popup = calendar->window();
    QTRY_VERIFY(popup->isVisible());
    // The calendar's month grid is the first table view found among its children.
    auto *view = calendar->findChild<QTableView *>();
    QVERIFY(view);
    // Seven rows: one of day names and six of weeks.
    QCOMPARE(view->model()->rowCount(), 7);
    // The viewport's area in popup coordinates, clipped to the popup, so a row cut off by the
    // window's edge is not inside it.
    const QRect visible =
        QRect(view->viewport()->mapTo(popup, QPoint(0, 0)), view->viewport()->size()).intersected(popup->rect());
    const int textHeight = QFontMetrics(view->font(), view).height();
    for (int row = 0; row < 7; ++row) {
        // The row's full width from its top, mapped from viewport to popup coordinates so it can
        // be compared with visible.
        const QRect cell(view->viewport()->mapTo(popup, QPoint(0, view->rowViewportPosition(row))),
                         QSize(view->viewport()->width(), view->rowHeight(row)));
        QVERIFY2(visible.contains(cell), qPrintable(QStringLiteral("row %1 at %2..%3, visible %4..%5")
                                                        .arg(row)
                                                        .arg(cell.top())
                                                        .arg(cell.bottom())
                                                        .arg(visible.top())
                                                        .arg(visible.bottom())));
        // Each row must be at least one line of the view's font high, so day numbers are not
        // clipped.
        QVERIFY2(view->rowHeight(row) >= textHeight, qPrintable(QString::number(row)));
    }
    // Hiding the popup keeps it from outliving the dialog at the end of the test.
    popup->hide();
}

void ScheduleCallBackTest::opensWithNowAndTheRecordsFields()
{
    CallRecord record = SampleRecord();
    QString out;
    // before and after bracket construction; the time the dialog shows must fall between them.
    const QDateTime before = QDateTime::currentDateTime();
    CDlgScheduleCallBack dlg(&record, &out);
    const QDateTime after = QDateTime::currentDateTime();
    const QDate date = GetDlgItemAs<QDateEdit>(&dlg, IDC_CALLBACK_DATE)->date();
    const QTime time = GetDlgItemAs<QTimeEdit>(&dlg, IDC_CALLBACK_TIME)->time();
    const QDateTime shown(date, time);
    // The 60 second slack lets the shown value lie under a minute before before, for example
    // 10:15:00 shown against a before of 10:15:42.
    QVERIFY(shown >= before.addSecs(-60) && shown <= after);
    QCOMPARE(GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_PHONE)->text(), record.phone);
    QCOMPARE(GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_FIRST_NAME)->text(), record.firstName);
    QCOMPARE(GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_LAST_NAME)->text(), record.lastName);
    QCOMPARE(GetDlgItemAs<QPlainTextEdit>(&dlg, IDC_CB_NOTES)->toPlainText(), record.notes);
    // Hours in 12-hour form, minutes, then AM or PM.
    QCOMPARE(GetDlgItemAs<QTimeEdit>(&dlg, IDC_CALLBACK_TIME)->displayFormat(), QStringLiteral("hh:mm AP"));
}

void ScheduleCallBackTest::emptyPhoneIsRefusedAndNothingChanges()
{
    CallRecord record = SampleRecord();
    const CallRecord original = record;
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    dlg.show();
    // The phone is emptied and a name changed, so the check also proves that a refusal writes no
    // field at all.
    GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_PHONE)->clear();
    GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_FIRST_NAME)->setText(QStringLiteral("Changed"));
    ClickSave(dlg);

    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown[0].text, QStringLiteral("Please specify the phone number!"));
    QCOMPARE(m_shown[0].caption, QStringLiteral("Tarvo Remote Agent"));
    QCOMPARE(m_shown[0].icon, QMessageBox::Warning);
    QVERIFY(m_sent.isEmpty());
    QVERIFY(record == original);  // not even the names changed
    QVERIFY(out.isEmpty());
    QVERIFY(dlg.isVisible());
    // No accept happened, so the result is still Rejected and the dialog stays open.
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // The typed name stays in its control, so the user can fix the phone without retyping anything
    // else.
    QCOMPARE(GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_FIRST_NAME)->text(), QStringLiteral("Changed"));
}

void ScheduleCallBackTest::timeBefore1900IsRefusedAndNothingChanges()
{
    CallRecord record = SampleRecord();
    const CallRecord original = record;
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    dlg.show();
    // The last day before 1900, with a non-empty phone set next, so only the date can cause this
    // refusal.
    SetWhen(dlg, QDate(1899, 12, 31), QTime(10, 0));
    GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_PHONE)->setText(QStringLiteral("5550001"));
    ClickSave(dlg);

    QCOMPARE(m_shown.size(), 1);
    // Critical, unlike the Warning for an empty phone.
    QCOMPARE(m_shown[0].icon, QMessageBox::Critical);
    QVERIFY(m_sent.isEmpty());
    QVERIFY(record == original);  // validated before the phone, names and notes were written
    QVERIFY(out.isEmpty());
    QVERIFY(dlg.isVisible());
}

void ScheduleCallBackTest::halfPastThreeGivesTheFixedTimeTexts_data()
{
    // Each row runs the test once with that locale as the default.
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China);
}

void ScheduleCallBackTest::halfPastThreeGivesTheFixedTimeTexts()
{
    QFETCH(QLocale, locale);
    // Affects locales the dialog creates from here on; cleanup puts C back.
    QLocale::setDefault(locale);
    CallRecord record = SampleRecord();
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    dlg.show();
    // The seconds, 47, are dropped: callbackTime ends in 15:30:00 and m_tCallBack is the instant
    // of 15:30 sharp.
    SetWhen(dlg, QDate(2024, 3, 5), QTime(15, 30, 47));
    GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_PHONE)->setText(QStringLiteral("5559876"));
    GetDlgItemAs<QPlainTextEdit>(&dlg, IDC_CB_NOTES)->setPlainText(QStringLiteral("line 1\nline 2"));
    // Each locale row must give "03:30 PM", so the digits and the AM/PM marker do not follow the
    // locale.
    QCOMPARE(GetDlgItemAs<QTimeEdit>(&dlg, IDC_CALLBACK_TIME)->text(), QStringLiteral("03:30 PM"));
    // Only the year is checked, since the date text's format may vary by locale.
    QVERIFY(GetDlgItemAs<QDateEdit>(&dlg, IDC_CALLBACK_DATE)->text().contains(QStringLiteral("2024")));
    // Taken just before the click, so the callbackScheduledAt stamp written on Save can be checked
    // to within two seconds.
    const QDateTime before = QDateTime::currentDateTime();
    ClickSave(dlg);

    QVERIFY(m_shown.isEmpty());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // out pairs an ISO-style date with the 12-hour time as shown, while callbackTime holds the
    // 24-hour time with seconds.
    QCOMPARE(out, QStringLiteral("2024-03-05 03:30 PM"));
    QCOMPARE(record.callbackTime, QStringLiteral("2024-03-05 15:30:00"));
    // Seconds since the epoch of local 2024-03-05 15:30:00.
    QCOMPARE(dlg.m_tCallBack, QDateTime(QDate(2024, 3, 5), QTime(15, 30)).toSecsSinceEpoch());
    const QDateTime scheduled =
        QDateTime::fromString(record.callbackScheduledAt, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(scheduled.isValid(), qPrintable(record.callbackScheduledAt));
    QVERIFY(qAbs(scheduled.secsTo(before)) <= 2);
    QCOMPARE(record.phone, QStringLiteral("5559876"));
    QCOMPARE(record.firstName, QStringLiteral("Ann"));
    QCOMPARE(record.notes, QStringLiteral("line 1\nline 2"));
    QCOMPARE(record.company, QStringLiteral("Acme"));  // fields the dialog does not edit stay

    QCOMPARE(m_sent.size(), 1);
    QCOMPARE(m_sent[0].target, QStringLiteral("tarvo0001"));
    // The body equals a message built from the record as Save left it, so the sent text and the
    // stored record agree.
    QCOMPARE(m_sent[0].body, BuildDialerMessage(record, kCallBackRequest));
    // After the request prefix come the id in hex, the first name, the last name and the new
    // phone, each after its numbered marker.
    QVERIFY(m_sent[0].body.startsWith(QStringLiteral("TARVOCBACK=+|*0-2f+|*1-Ann+|*2-Lee+|*3-5559876")));
    // Field 20 carries the same text as callbackTime, and field 21 follows it.
    QVERIFY(m_sent[0].body.contains(QStringLiteral("+|*20-2024-03-05 15:30:00+|*21-")));
}

void ScheduleCallBackTest::recordIsLeftAloneWhenAnotherCallIsLoaded()
{
    CallRecord record = SampleRecord();
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    bool sameCall = true;
    // The dialog calls this on Save to learn whether the record still belongs to the call it was
    // opened for; sameCall flips to false below.
    dlg.SetSameCallCheck([&sameCall] { return sameCall; });
    dlg.show();
    SetWhen(dlg, QDate(2024, 3, 5), QTime(9, 5));
    GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_LAST_NAME)->setText(QStringLiteral("Lee-Smith"));

    // While the dialog ran, the panel loaded the next call's record into the same object.
    CallRecord next;
    next.id = 0x30;
    next.phone = QStringLiteral("5550000");
    // The record is overwritten in place, the way the panel loads the next call's record.
    record = next;
    sameCall = false;
    ClickSave(dlg);

    // The check reported another call, so the next call's record is left exactly as loaded.
    QVERIFY(record == next);
    QCOMPARE(m_sent.size(), 1);  // the request for the first call still goes out, with its own values
    // The body uses the dialog's own values: the edited last name and the phone 5551234 it opened
    // with, not the next record's 5550000.
    QVERIFY(m_sent[0].body.startsWith(QStringLiteral("TARVOCBACK=+|*0-2f+|*1-Ann+|*2-Lee-Smith+|*3-5551234")));
    QVERIFY(m_sent[0].body.contains(QStringLiteral("+|*20-2024-03-05 09:05:00")));
    // out is filled even though the record is left alone.
    QCOMPARE(out, QStringLiteral("2024-03-05 09:05 AM"));
}

void ScheduleCallBackTest::requestThatCannotBeSentKeepsTheDialogOpen()
{
    CallRecord record = SampleRecord();
    const CallRecord original = record;
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    dlg.show();
    SetWhen(dlg, QDate(2024, 3, 5), QTime(15, 30));
    GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_PHONE)->setText(QStringLiteral("5559876"));
    // The sender hook now refuses, so Save's send fails.
    m_accept = false;
    ClickSave(dlg);

    QCOMPARE(m_shown.size(), 1);
    QVERIFY(m_shown[0].text.contains(QStringLiteral("not sent")));
    QVERIFY(record == original);
    QVERIFY(out.isEmpty());
    // m_tCallBack stays 0 after a failed send, alongside the unchanged record and out.
    QCOMPARE(dlg.m_tCallBack, qint64(0));
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));

    // A second Save with the sender accepting succeeds, showing the failed attempt left the dialog
    // usable.
    m_accept = true;
    ClickSave(dlg);
    // Only one entry, since the refused attempt was never recorded.
    QCOMPARE(m_sent.size(), 1);
    QVERIFY(m_sent[0].body.startsWith(QStringLiteral("TARVOCBACK=+|*0-2f+|*1-Ann+|*2-Lee+|*3-5559876")));
    QCOMPARE(record.phone, QStringLiteral("5559876"));
    QCOMPARE(out, QStringLiteral("2024-03-05 03:30 PM"));
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void ScheduleCallBackTest::closingChangesNothing()
{
    CallRecord record = SampleRecord();
    const CallRecord original = record;
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    dlg.show();
    GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_PHONE)->setText(QStringLiteral("123"));
    // Escape rejects and closes the dialog, discarding the typed phone "123".
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!dlg.isVisible());
    QVERIFY(record == original);
    QVERIFY(out.isEmpty());
    QVERIFY(m_sent.isEmpty());
}

void ScheduleCallBackTest::editsReachTheMembersAsTyped()
{
    CallRecord record = SampleRecord();
    QString out;
    CDlgScheduleCallBack dlg(&record, &out);
    dlg.show();
    auto *phone = GetDlgItemAs<QLineEdit>(&dlg, IDC_CB_PHONE);
    phone->clear();
    QTest::keyClicks(phone, QStringLiteral("777"));
    // The member follows the control on each keystroke, not only on Save.
    QCOMPARE(dlg.m_strPhone, QStringLiteral("777"));
    auto *notes = GetDlgItemAs<QPlainTextEdit>(&dlg, IDC_CB_NOTES);
    notes->setFocus();
    notes->moveCursor(QTextCursor::End);
    QTest::keyClick(notes, Qt::Key_Return);  // Enter breaks the line, it does not save
    QTest::keyClicks(notes, QStringLiteral("more"));
    // The notes member keeps the line break between the old text and the new.
    QCOMPARE(dlg.m_strNotes, QStringLiteral("call after lunch\nmore"));
    // No send, confirming Enter in the notes did not trigger the default Save button.
    QVERIFY(m_sent.isEmpty());
    QVERIFY(dlg.isVisible());
}

// QTEST_MAIN creates an application object with widget support, which the dialog and its popup
// need.
QTEST_MAIN(ScheduleCallBackTest)
#include "test_schedule_callback.moc"
