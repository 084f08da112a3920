// The call panel: its template, the buttons' states through a call, the reports it sends (edited
// fields, dispositions chosen by the course of the call, talk time), Do Not Call, preset notes, the
// call-back dialog, and what happens when a report cannot be handed on.
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include <functional>

#include "core/AgentMessages.h"
#include "core/AgentSettings.h"
#include "core/DialerProtocol.h"
#include "core/DispositionList.h"
#include "core/SipEngine.h"
#include "desktop/CallControl.h"
#include "desktop/DialerLink.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/DlgScheduleCallBack.h"
#include "desktop/MessageBox.h"
#include "desktop/res/resource.h"
#include "LabelGap.h"

namespace {

// The engine's side: what the panel asked for, in order.
class FakeCallControl : public CallControl {
public:
    // Each override only appends one "verb id" text to ops, so a test can compare the whole
    // ordered list of engine requests, for example {"answer 7", "hangup 7", "answer 8"}, without
    // any call ever reaching a SIP stack.
    void Answer(sipstack::CallId call) override { ops << QStringLiteral("answer %1").arg(call); }
    void Hangup(sipstack::CallId call) override { ops << QStringLiteral("hangup %1").arg(call); }
    void Mute(sipstack::CallId call) override { ops << QStringLiteral("mute %1").arg(call); }
    void Unmute(sipstack::CallId call) override { ops << QStringLiteral("unmute %1").arg(call); }
    // Cleared in init, so it holds one test's requests only; the panel is handed this object's
    // address through SetCallControl, and the object lives as long as the test object.
    QStringList ops;
};

// The main dialog's side: counts WM_CALL_SAVED.
class FakeMainDialog : public QWidget {
public:
    // Count of WM_CALL_SAVED events received; dispositionsFollowTheCourseOfTheCall resets it to 0
    // directly after flushing the previous call's notices through Saved().
    int saved = 0;

protected:
    // WM_CALL_SAVED is compared as a QEvent type; returning true marks it handled so it never
    // reaches QWidget::event, while every other event goes on to the base class.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Type(WM_CALL_SAVED)) {
            ++saved;
            return true;
        }
        return QWidget::event(e);
    }
};

// The nine dispositions the settings load creates when the file has none.
void FillDefaultDispositions()
{
    // The list is a shared instance that cleanup deletes, and RemoveAll clears it first so entries
    // from an earlier run cannot pile up before the nine are added.
    DispositionList *list = DispositionList::Instance();
    list->RemoveAll();
    const char *texts[] = {"DNC Number",
                           "Call Transfering",
                           "Answering Transfered Call",
                           "Call Transfer Successed",
                           "Call Transfer Failed",
                           "Call Distributing",
                           "Answering Distributed Call",
                           "Call Distribute Successed",
                           "Call Distribute Failed"};
    // Codes are the array positions 0..8, so code 6 is "Answering Distributed Call", as
    // controlsFollowTheTemplate checks through itemData(6); the bound 9 must match the number of
    // texts.
    for (int code = 0; code < 9; ++code)
        list->Add(code, QString::fromUtf8(texts[code]), QString());
}

// callType picks the disposition entries the panel uses: 0 gives the distributed texts, 1 the
// transferred ones, and 7 none at all. The Chinese names exercise UTF-8 through reports and glyph
// drawing, and notes "abc" is the base that edits and appends extend. extra16, extra18 and other
// come back as report markers 16, 18 and 19.
CallRecord SampleRecord(int callType = 0)
{
    CallRecord record;
    record.id = 0x2f;
    record.callType = callType;
    record.firstName = QStringLiteral("伟");
    record.lastName = QStringLiteral("王");
    record.phone = QStringLiteral("5551234");
    record.email = QStringLiteral("wei@example.com");
    record.company = QStringLiteral("Acme");
    record.notes = QStringLiteral("abc");
    record.extra16 = QStringLiteral("campaign-7");
    record.extra18 = QStringLiteral("list-3");
    record.other = QStringLiteral("VIP");
    return record;
}

// Reads one marker's value out of a report text. The tests below rely on 0 for the id, 1 for the
// first name, 14 for the notes, 15 for the disposition and 17 for the talk time.
QString Field(const QString &report, int marker) { return DialerMarkerValue(report, DialerMarker(marker)); }

// Keys for a menu once it is up.
void KeysToPopup(QList<Qt::Key> keys, int *itemCount = nullptr)
{
    // Armed before the click that opens a menu, because that click does not return until the menu
    // closes; the 50 ms timer fires inside the menu's own event loop. With no popup up, nothing is
    // pressed and *itemCount keeps its old value.
    QTimer::singleShot(50, [keys, itemCount] {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            return;
        if (itemCount)
            *itemCount = int(popup->actions().size());
        for (Qt::Key key : keys)
            QTest::keyClick(popup, key);
    });
}

}  // namespace

// Qt Test calls init before and cleanup after every slot, and feeds talkTimeWrapsAtADay the rows
// of its _data slot one at a time, so each test starts with a new panel, a new parent and a fresh
// disposition list.
class DialingControlTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlsFollowTheTemplate();
    void labelsAndCaptionsFitTheirControls();
    void baseUnitsFollowTheFont();
    void buttonsThroughTwoCalls();
    void reportCarriesTheEditedFields();
    void dispositionsFollowTheCourseOfTheCall();
    void recordWithoutIdIsReportedAsLoaded();
    void autoAnswerAnswersOnLoad();
    void muteTogglesAndANewCallStartsUnmuted();
    void newCallForgetsThePreviousDisposition();
    void reportThatCannotBeSentStaysPending();
    void doNotCallSendsTheRecordsPhone();
    void doNotCallThatCannotBeSentCanBeRepeated();
    void presetNotesAppendTheChosenPiece();
    void callBackAppendsTheTimeAndReportsWithoutSavingWhenTheCallEnds();
    void panelDeletedWhileTheCallBackDialogRuns();
    void engineSenderRefusesWithoutRegistration();
    void talkTimeWrapsAtADay_data();
    void talkTimeWrapsAtADay();

private:
    // Call id 7 is the default, so a test that loads once expects "answer 7"; tests that load a
    // second call pass 8 or 9 so the two calls can be told apart in ops.
    void Load(const CallRecord &record, sipstack::CallId call = 7) { m_panel->LoadCall(record, call); }
    QPushButton *Button(int id) { return GetDlgItemAs<QPushButton>(m_panel, id); }
    QLineEdit *Edit(int id) { return GetDlgItemAs<QLineEdit>(m_panel, id); }
    QPlainTextEdit *Notes() { return GetDlgItemAs<QPlainTextEdit>(m_panel, IDC_NOTES); }
    QComboBox *Dispositions() { return GetDlgItemAs<QComboBox>(m_panel, IDC_DISPOSITION); }
    // Enabled states of Answer, End Call, Mute, Do Not Call and Save, as "AEMDS" with "-" for disabled.
    QString States();
    // sendPostedEvents delivers any WM_CALL_SAVED the panel has posted but not yet delivered;
    // without it a notice would arrive only in some later event loop and the count would lag
    // behind the click that caused it.
    int Saved()
    {
        QCoreApplication::sendPostedEvents(m_main, QEvent::Type(WM_CALL_SAVED));
        return m_main->saved;
    }

    // Owns the panel as its child, so deleting it in cleanup (or in
    // panelDeletedWhileTheCallBackDialogRuns) also ends the panel; both pointers are then set to
    // null together.
    FakeMainDialog *m_main = nullptr;
    CDlgDialingControl *m_panel = nullptr;
    FakeCallControl m_calls;
    // Bodies the dialer sender accepted, in order; a refused send never lands here.
    QStringList m_sent;
    // While false, the sender installed in init refuses every body, which is how the tests make a
    // report or a Do Not Call request impossible to hand on.
    bool m_accept = true;
    // Texts of the message boxes the panel tried to show, caught by the hook instead of opening a
    // modal box.
    QStringList m_shown;
};

void DialingControlTest::init()
{
    // The dispositions must exist before the panel is created: controlsFollowTheTemplate finds
    // nine items in the combo box without loading any call.
    FillDefaultDispositions();
    // Auto answer off so that Load leaves a call ringing unless a test turns it on; notes emptied
    // so no preset notes carry over between tests.
    AgentSettings::Instance()->SetAutoAnswer(false);
    AgentSettings::Instance()->SetNotes(QString());
    m_sent.clear();
    m_shown.clear();
    m_accept = true;
    m_calls.ops.clear();
    SetDialerSender([this](const QString &target, const QString &body) {
        // Only the target "tarvo0001" is accepted; returning false stands for a send the link
        // could not hand on, and nothing is recorded.
        if (target != QStringLiteral("tarvo0001") || !m_accept)
            return false;
        m_sent << body;
        return true;
    });
    // Answers Ok at once so no modal box blocks the test, recording the text for tests that count
    // failure notices.
    SetMessageBoxHook(
        [this](QWidget *, const QString &text, const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) {
            m_shown << text;
            return int(QMessageBox::Ok);
        });
    m_main = new FakeMainDialog;
    m_panel = new CDlgDialingControl;
    // QVERIFY inside init aborts the current test when Create fails, so no slot runs against a
    // panel that was never built.
    QVERIFY(m_panel->Create(m_main));
    m_panel->SetCallControl(&m_calls);
}

void DialingControlTest::cleanup()
{
    delete m_main;  // the panel is its child
    m_main = nullptr;
    m_panel = nullptr;
    // Reset to empty functions so nothing later calls the lambdas that capture this test object
    // after its panel is gone.
    SetDialerSender({});
    SetMessageBoxHook({});
    // Deleting the instance makes the next init's FillDefaultDispositions start from a new list.
    DispositionList::DeleteInstance();
}

// Each button adds its letter when enabled and '-' otherwise, always in the same order; for
// example, right after Answer the result is "-EMDS".
QString DialingControlTest::States()
{
    QString s;
    const std::pair<int, char> buttons[] = {
        {IDC_ANSWER, 'A'}, {IDC_END_CALL, 'E'}, {IDC_MUTE, 'M'}, {IDC_DO_NOT_CALL, 'D'}, {IDC_SAVE, 'S'}};
    for (const auto &[id, letter] : buttons)
        s += Button(id)->isEnabled() ? QLatin1Char(letter) : QLatin1Char('-');
    return s;
}

void DialingControlTest::controlsFollowTheTemplate()
{
    QVERIFY(!m_panel->isVisible());
    QCOMPARE(m_panel->parentWidget(), m_main);
    QVERIFY(!m_panel->isWindow());
    const QSize base = DialogBaseUnits(m_panel->font(), m_panel);
    // Converts template rectangles in dialog units to pixels through the base units of the panel's
    // own font, so the geometry checks hold at any font size.
    const auto px = [&](int x, int y, int cx, int cy) { return MapDialogRect(base, QRect(x, y, cx, cy)); };
    // The whole panel must be exactly the template's 410 by 201 dialog units.
    QCOMPARE(m_panel->size(), px(0, 0, 410, 201).size());

    const struct {
        int id;
        const char *text;
        QRect dlu;
    } buttons[] = {
        {IDC_ANSWER, "Answer", {336, 13, 59, 23}},
        {IDC_END_CALL, "End Call", {336, 42, 59, 23}},
        {IDC_MUTE, "Mute", {336, 73, 59, 23}},
        {IDC_CALL_BACK, "Call Back", {336, 104, 59, 23}},
        {IDC_DO_NOT_CALL, "Do Not Call", {336, 135, 59, 23}},
        {IDC_SAVE, "Save", {336, 167, 59, 27}},
        {IDC_PRESET_NOTES, "Preset Notes\n<<", {254, 134, 51, 20}},
    };
    for (const auto &b : buttons) {
        QPushButton *button = Button(b.id);
        QVERIFY2(button, b.text);
        QCOMPARE(button->text(), QString::fromUtf8(b.text));
        QCOMPARE(button->geometry(), MapDialogRect(base, b.dlu));
        // Before any call every listed button is enabled, as the template creates them.
        QVERIFY(button->isEnabled());
    }
    const int edits[] = {IDC_FIRST_NAME, IDC_LAST_NAME, IDC_PHONE,   IDC_EMAIL, IDC_COMPANY, IDC_JOB_TITLE, IDC_ADDRESS,
                         IDC_CITY,       IDC_STATE,     IDC_COUNTRY, IDC_ZIP,   IDC_WEBSITE, IDC_FAX,       IDC_OTHER};
    for (int id : edits)
        QVERIFY2(Edit(id) && Edit(id)->isEnabled(), qPrintable(QString::number(id)));
    QCOMPARE(Edit(IDC_STATE)->geometry(), px(54, 82, 61, 12));
    QCOMPARE(Edit(IDC_OTHER)->geometry(), px(54, 116, 251, 12));
    QCOMPARE(Notes()->geometry(), px(54, 133, 194, 22));
    QCOMPARE(Notes()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The disposition box is the course of the call's: disabled, editable, unsorted, list order.
    QComboBox *combo = Dispositions();
    // currentIndex -1 below means no disposition is chosen until a call's course selects one.
    QVERIFY(combo && !combo->isEnabled() && combo->isEditable());
    QCOMPARE(combo->count(), 9);
    QCOMPARE(combo->itemText(6), QStringLiteral("Answering Distributed Call"));
    QCOMPARE(combo->itemData(6).toInt(), 6);
    QCOMPARE(combo->currentIndex(), -1);
    // Only the x position and width are compared against the template rectangle.
    QCOMPARE(combo->x(), px(72, 174, 231, 116).x());
    QCOMPARE(combo->width(), px(72, 174, 231, 116).width());

    // Labels: the left column at x 14; "Call disposition:" disabled; the greeting row hidden.
    QStringList labels;
    for (QLabel *label : m_panel->findChildren<QLabel *>()) {
        labels << label->text();
        if (label->text() == QStringLiteral("First name:"))
            QCOMPARE(label->x(), px(14, 0, 0, 0).x());
        if (label->text() == QStringLiteral("Call disposition:"))
            QVERIFY(!label->isEnabled());
    }
    for (const char *text :
         {"First name:", "Last name:", "Phone:", "Email:", "Company:", "Job title:", "Address:", "City:", "State:",
          "Country:", "ZIP:", "Website:", "Fax:", "Other:", "Notes:", "Call disposition:"})
        QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    QCOMPARE(m_panel->findChildren<QGroupBox *>().size(), 4);
    m_main->show();
    m_panel->show();
    // Checked after both widgets are shown, because before that every child reports invisible; now
    // a hidden result means the row itself is hidden.
    QVERIFY(!GetDlgItem(m_panel, IDC_GREETING)->isVisible());
    QVERIFY(!GetDlgItem(m_panel, IDC_PLAY_MSG)->isVisible());
    QVERIFY(Button(IDC_SAVE)->isVisible());

    Load(SampleRecord());
    QCOMPARE(Edit(IDC_EMAIL)->text(), QStringLiteral("wei@example.com"));
    QCOMPARE(Edit(IDC_EMAIL)->cursorPosition(), 0);  // a long text shows its beginning
}

// Run also with QT_FONT_DPI=192 and QT_SCALE_FACTOR=2 (see CMakeLists.txt): a larger font makes
// a larger dialog, never a clipped text.
void DialingControlTest::labelsAndCaptionsFitTheirControls()
{
    Load(SampleRecord());
    // Two horizontal dialog units at the panel's font, in pixels: the least gap allowed between a
    // label and the field it names.
    const int minGap = MapDialogRect(DialogBaseUnits(m_panel->font(), m_panel), QRect(0, 0, 2, 1)).width();
    for (QLabel *label : m_panel->findChildren<QLabel *>()) {
        // Clear of the field it names by two dialog units at least.
        const std::optional<QString> tooClose = LabelTooCloseToItsField(label, minGap);
        QVERIFY2(!tooClose, qPrintable(tooClose.value_or(QString())));
        const QFontMetrics fm(label->font(), label);
        // The label's text must fit its contents rectangle, so a larger font must have made a
        // larger label rather than a clipped one.
        QVERIFY2(fm.horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(QStringLiteral("%1: %2 > %3")
                                .arg(label->text())
                                .arg(fm.horizontalAdvance(label->text()))
                                .arg(label->contentsRect().width())));
        QVERIFY2(fm.height() <= label->contentsRect().height(), qPrintable(label->text()));
    }
    for (QPushButton *button : m_panel->findChildren<QPushButton *>()) {
        const QFontMetrics fm(button->font(), button);
        const QStringList lines = button->text().split(QLatin1Char('\n'));
        int widest = 0;
        for (const QString &line : lines)
            widest = qMax(widest, fm.horizontalAdvance(line));
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // The widest line of the caption plus the style's button margin must fit the width, and
        // the line count times the line spacing must fit the height; "Preset Notes\n<<" needs two
        // lines.
        QVERIFY2(widest + margin <= button->width(), qPrintable(button->text()));
        QVERIFY2(int(lines.size()) * fm.lineSpacing() <= button->height(), qPrintable(button->text()));
    }
    // A Chinese name is drawn with real glyphs: two different characters draw differently (a
    // missing glyph draws the same box for both).
    QLineEdit *first = Edit(IDC_FIRST_NAME);
    QCOMPARE(first->text(), QStringLiteral("伟"));
    // Draws one character, centered in black on a white 40 by 40 image, with the edit's font, so
    // two renderings can be compared pixel by pixel.
    const auto draw = [first](const QString &text) {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(first->font());
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    };
    QVERIFY(draw(QStringLiteral("伟")) != draw(QStringLiteral("王")));

    // The schedule call-back dialog, laid out by the same layer.
    CallRecord record = SampleRecord();
    QString out;
    // The dialog is only constructed, never shown; its labels are checked at the sizes it was
    // given when it was built.
    CDlgScheduleCallBack callBack(&record, &out);
    for (QLabel *label : callBack.findChildren<QLabel *>())
        QVERIFY2(QFontMetrics(label->font(), label).horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(label->text()));
}

void DialingControlTest::baseUnitsFollowTheFont()
{
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(11);
    QFont large = small;
    large.setPixelSize(22);
    const QSize a = DialogBaseUnits(small), b = DialogBaseUnits(large);
    const QFontMetrics fm(small);
    // The widths of the 52 letters, whose average should be the horizontal base unit.
    const int sum = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    QCOMPARE(a.height(), fm.height());
    // |width × 52 − sum| ≤ 26 means the width is within half a pixel of sum / 52, that is, the
    // average rounded to a whole pixel.
    QVERIFY(qAbs(a.width() * 52 - sum) <= 26);  // the average, rounded
    // Doubling the pixel size from 11 to 22 must double both base units, give or take one pixel of
    // rounding.
    QVERIFY(qAbs(b.width() - 2 * a.width()) <= 1);
    QVERIFY(qAbs(b.height() - 2 * a.height()) <= 1);
    // Edges are scaled on their own: controls that touch in dialog units touch in pixels.
    const QSize base(7, 15);
    // Each edge is mapped separately: the left rectangle's right edge is 3 + 5 = 8, which maps to
    // 14, the same pixel where the right rectangle's left edge (also 8) begins.
    const QRect left = MapDialogRect(base, QRect(3, 3, 5, 5)), right = MapDialogRect(base, QRect(8, 8, 5, 5));
    QCOMPARE(left.right() + 1, right.left());
    QCOMPARE(left.bottom() + 1, right.top());
    // Rect(4, 8, 8, 16): left 4·7/4 = 7, top 8·15/8 = 15, right edge 12·7/4 = 21 so width 14,
    // bottom edge 24·15/8 = 45 so height 30.
    QCOMPARE(MapDialogRect(base, QRect(4, 8, 8, 16)), QRect(7, 15, 14, 30));
}

void DialingControlTest::buttonsThroughTwoCalls()
{
    QCOMPARE(States(), QStringLiteral("AEMDS"));  // as the template makes them
    Load(SampleRecord());
    // On the first load Do Not Call is still enabled; on the second load below it waits for Answer
    // as well.
    QCOMPARE(States(), QStringLiteral("A--DS"));  // End Call and Mute wait for Answer, on every call
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    QCOMPARE(States(), QStringLiteral("-EMDS"));
    QVERIFY(m_panel->IsTalkTimerRunning());
    QTest::mouseClick(Button(IDC_DO_NOT_CALL), Qt::LeftButton);
    // Do Not Call disables itself once its request is handed on.
    QCOMPARE(States(), QStringLiteral("-EM-S"));
    QTest::mouseClick(Button(IDC_END_CALL), Qt::LeftButton);
    QCOMPARE(States(), QStringLiteral("-----"));
    QVERIFY(!m_panel->IsTalkTimerRunning());
    // A disconnection after End Call changes no button.
    m_panel->OnCallEnded(4);
    QCOMPARE(States(), QStringLiteral("-----"));

    Load(SampleRecord(), 8);
    QCOMPARE(States(), QStringLiteral("A---S"));  // End Call and Mute wait for Answer
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    QCOMPARE(States(), QStringLiteral("-EMDS"));
    // End Call asked for the hang-up of call 7; OnCallEnded itself sends no engine request.
    QCOMPARE(m_calls.ops, (QStringList{"answer 7", "hangup 7", "answer 8"}));
    QVERIFY(Button(IDC_CALL_BACK)->isEnabled());
    QVERIFY(Button(IDC_PRESET_NOTES)->isEnabled());
}

void DialingControlTest::reportCarriesTheEditedFields()
{
    Load(SampleRecord());
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    Edit(IDC_FIRST_NAME)->selectAll();
    QTest::keyClicks(Edit(IDC_FIRST_NAME), QStringLiteral("Wei"));
    Edit(IDC_ZIP)->setText(QStringLiteral("100000"));
    Notes()->moveCursor(QTextCursor::End);
    QTest::keyClicks(Notes(), QStringLiteral(" more"));
    // Three ticks of the panel's talk timer make the 00:00:03 of marker 17.
    for (int i = 0; i < 3; ++i)
        m_panel->OnTimer(TIMER_PANEL_TALK);
    m_panel->OnTimer(102);  // another id counts nothing
    QTest::mouseClick(Button(IDC_SAVE), Qt::LeftButton);

    QCOMPARE(m_sent.size(), 1);
    const QString report = m_sent[0];
    QVERIFY(report.startsWith(QStringLiteral("TARVOCALL=")));
    QCOMPARE(ParseDialerId(Field(report, 0)), 0x2f);
    QCOMPARE(Field(report, 1), QStringLiteral("Wei"));
    QCOMPARE(Field(report, 2), QStringLiteral("王"));
    QCOMPARE(Field(report, 13), QStringLiteral("100000"));
    QCOMPARE(Field(report, 14), QStringLiteral("abc more"));
    QCOMPARE(Field(report, 15), QStringLiteral("Answering Distributed Call"));
    QCOMPARE(Field(report, 16), QStringLiteral("campaign-7"));
    QCOMPARE(Field(report, 17), QStringLiteral("00:00:03"));
    QCOMPARE(Field(report, 18), QStringLiteral("list-3"));
    QCOMPARE(Field(report, 19), QStringLiteral("VIP"));
    // After a successful Save only Save is disabled; the call controls keep the state the call
    // gave them.
    QCOMPARE(States(), QStringLiteral("-EMD-"));
    QCOMPARE(Saved(), 1);
    QVERIFY(!m_panel->IsDirty());
    // The talk time stays out of the panel's record.
    QVERIFY(m_panel->Record().talkTime.isEmpty());
    QCOMPARE(m_panel->Record().firstName, QStringLiteral("Wei"));
}

// What the dialer hears about a call: each report's disposition and talk time, for the call
// types and the ways a call ends. The main dialog's own selections are made as it makes them.
void DialingControlTest::dispositionsFollowTheCourseOfTheCall()
{
    // The test plays the main dialog too: it selects the answered disposition when the call is
    // confirmed and the ended or not-answered one at the disconnection, as the main dialog does,
    // before calling OnCallEnded.
    enum Step { Answer, Tick, EndCall, CallerHangsUp };
    const struct Case {
        const char *name;
        int callType;
        bool firstCall;
        std::vector<Step> steps;
        QStringList expected;  // "disposition|talk time" of each report, in order
    } cases[] = {
        {"distributed, caller hangs up while ringing", 0, false, {CallerHangsUp}, {"Call Distribute Failed|00:00:00"}},
        {"transferred, caller hangs up while ringing", 1, false, {CallerHangsUp}, {"Call Transfer Failed|00:00:00"}},
        {"distributed, answered, caller hangs up",
         0,
         false,
         {Answer, Tick, Tick, CallerHangsUp},
         {"Call Distribute Successed|00:00:02"}},
        {"transferred, answered, caller hangs up",
         1,
         false,
         {Answer, Tick, CallerHangsUp},
         {"Call Transfer Successed|00:00:01"}},
        {"distributed, answered, End Call: two reports",
         0,
         false,
         {Answer, Tick, Tick, Tick, EndCall, CallerHangsUp},
         {"Call Distribute Successed|00:00:03", "Call Distribute Successed|00:00:03"}},
        // End Call is not offered while the first call rings either: a click reports nothing.
        {"first call, End Call while ringing", 0, true, {EndCall, CallerHangsUp}, {"Call Distribute Failed|00:00:00"}},
        {"another call type has no default entries", 7, false, {Answer, Tick, CallerHangsUp}, {"|00:00:01"}},
    };
    for (const Case &c : cases) {
        // Every case gets its own panel, sender and counters, as if it were a separate test.
        cleanup();
        init();
        // A loaded and ended call beforehand makes this call a later one; firstCall cases skip it.
        if (!c.firstCall) {  // a previous call leaves End Call disabled until Answer
            Load(SampleRecord(), 1);
            m_panel->OnCallEnded(0);
        }
        // Delivers and discards the earlier call's notices, so the counters below cover this
        // call's reports only.
        Saved();
        m_main->saved = 0;
        m_sent.clear();
        CallRecord record = SampleRecord(c.callType);
        Load(record);
        bool talked = false;
        for (Step step : c.steps) {
            switch (step) {
            case Answer:
                QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
                m_panel->SelectDisposition(kDispositionAnswered);  // the main dialog, at confirmation
                talked = true;
                break;
            case Tick:
                m_panel->OnTimer(TIMER_PANEL_TALK);
                break;
            case EndCall:
                QTest::mouseClick(Button(IDC_END_CALL), Qt::LeftButton);
                break;
            case CallerHangsUp:
                m_panel->SelectDisposition(talked ? kDispositionEnded : kDispositionNotAnswered);
                m_panel->OnCallEnded(talked ? 60 : 0);
                break;
            }
        }
        QStringList got;
        for (const QString &report : m_sent) {
            QCOMPARE(ParseDialerId(Field(report, 0)), record.id);
            got << Field(report, 15) + QLatin1Char('|') + Field(report, 17);
        }
        QVERIFY2(got == c.expected, qPrintable(QStringLiteral("%1: %2").arg(c.name, got.join(QLatin1String(", ")))));
        // Each report that went out posted exactly one WM_CALL_SAVED.
        QCOMPARE(Saved(), int(c.expected.size()));
        // Save ends disabled in every case once the reports are out.
        QCOMPARE(States().right(1), QStringLiteral("-"));
    }
}

void DialingControlTest::recordWithoutIdIsReportedAsLoaded()
{
    CallRecord record;
    record.phone = QStringLiteral("caller");
    // A record with id 0 and only a phone; the name "Ann" typed below is not in the report's
    // marker 1, and the report still leaves the panel clean.
    Load(record);
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    QTest::keyClicks(Edit(IDC_FIRST_NAME), QStringLiteral("Ann"));
    m_panel->OnTimer(TIMER_PANEL_TALK);
    QTest::mouseClick(Button(IDC_END_CALL), Qt::LeftButton);
    QCOMPARE(m_sent.size(), 1);
    QCOMPARE(ParseDialerId(Field(m_sent[0], 0)), 0);
    QCOMPARE(Field(m_sent[0], 1), QString());
    QCOMPARE(Field(m_sent[0], 3), QStringLiteral("caller"));
    QCOMPARE(Field(m_sent[0], 15), QString());
    QCOMPARE(Field(m_sent[0], 17), QStringLiteral("00:00:01"));
    QVERIFY(!m_panel->IsDirty());
}

void DialingControlTest::autoAnswerAnswersOnLoad()
{
    AgentSettings::Instance()->SetAutoAnswer(true);
    // Loading alone answers call 5 and picks the answered disposition, with no SelectDisposition
    // from the main dialog.
    Load(SampleRecord(), 5);
    QCOMPARE(m_calls.ops, QStringList{"answer 5"});
    QCOMPARE(States(), QStringLiteral("-EMDS"));
    QVERIFY(m_panel->IsTalkTimerRunning());
    QCOMPARE(m_panel->Disposition(), QStringLiteral("Answering Distributed Call"));
    // The settings are one shared instance, so the flag is turned off again for the tests that
    // follow.
    AgentSettings::Instance()->SetAutoAnswer(false);
}

void DialingControlTest::muteTogglesAndANewCallStartsUnmuted()
{
    Load(SampleRecord());
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    QTest::mouseClick(Button(IDC_MUTE), Qt::LeftButton);
    QCOMPARE(Button(IDC_MUTE)->text(), QStringLiteral("Unmute"));
    QVERIFY(m_panel->IsMuted());
    QTest::mouseClick(Button(IDC_MUTE), Qt::LeftButton);
    QCOMPARE(Button(IDC_MUTE)->text(), QStringLiteral("Mute"));
    // The third click mutes again, so the caller below hangs up while the call is muted.
    QTest::mouseClick(Button(IDC_MUTE), Qt::LeftButton);
    QCOMPARE(m_calls.ops, (QStringList{"answer 7", "mute 7", "unmute 7", "mute 7"}));

    // The caller hangs up while muted; the next call must not show "Unmute" over a live microphone.
    m_panel->OnCallEnded(3);
    QCOMPARE(Button(IDC_MUTE)->text(), QStringLiteral("Unmute"));
    Load(SampleRecord(), 9);
    QVERIFY(!m_panel->IsMuted());
    QCOMPARE(Button(IDC_MUTE)->text(), QStringLiteral("Mute"));
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    QTest::mouseClick(Button(IDC_MUTE), Qt::LeftButton);
    QCOMPARE(m_calls.ops.last(), QStringLiteral("mute 9"));

    // End Call also sets the caption back.
    QTest::mouseClick(Button(IDC_END_CALL), Qt::LeftButton);
    QCOMPARE(Button(IDC_MUTE)->text(), QStringLiteral("Mute"));
    QVERIFY(!m_panel->IsMuted());
}

// A call whose course selects no entry (a call type without entries) must not be reported with
// the disposition of the call before it.
void DialingControlTest::newCallForgetsThePreviousDisposition()
{
    // Call type 1, a transferred call: End Call reports "Call Transfer Successed".
    Load(SampleRecord(1));
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    QTest::mouseClick(Button(IDC_END_CALL), Qt::LeftButton);
    QCOMPARE(Field(m_sent.last(), 15), QStringLiteral("Call Transfer Successed"));

    // Call type 7 has no entries, so the combo box must be left with no selection and no text
    // rather than the previous call's.
    Load(SampleRecord(7), 8);
    QCOMPARE(m_panel->Disposition(), QString());
    QCOMPARE(Dispositions()->currentIndex(), -1);
    QCOMPARE(Dispositions()->currentText(), QString());
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    QTest::keyClicks(Edit(IDC_CITY), QStringLiteral("Xi'an"));
    QTest::mouseClick(Button(IDC_END_CALL), Qt::LeftButton);
    QCOMPARE(Field(m_sent.last(), 15), QString());
    QCOMPARE(Field(m_sent.last(), 10), QStringLiteral("Xi'an"));
}

void DialingControlTest::reportThatCannotBeSentStaysPending()
{
    Load(SampleRecord());
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    Edit(IDC_FIRST_NAME)->end(false);
    QTest::keyClicks(Edit(IDC_FIRST_NAME), QStringLiteral("!"));
    m_panel->OnTimer(TIMER_PANEL_TALK);
    // Both the End Call report and the disconnection report are refused from here on.
    m_accept = false;
    QTest::mouseClick(Button(IDC_END_CALL), Qt::LeftButton);
    m_panel->SelectDisposition(kDispositionEnded);
    m_panel->OnCallEnded(1);
    QVERIFY(m_panel->IsReportPending());
    QVERIFY(Button(IDC_SAVE)->isEnabled());
    QCOMPARE(Saved(), 0);  // the call view stays
    // QTRY waits because the notice may be shown from a later turn of the event loop; both
    // failures produce one notice only.
    QTRY_COMPARE(m_shown.size(), 1);  // one notice for both failures
    QVERIFY(m_shown[0].contains(QStringLiteral("not sent")));
    QVERIFY(m_sent.isEmpty());

    // Sent again, with the edits made before the failure.
    m_accept = true;
    // The pending report goes out on Save with the disposition chosen at the disconnection and the
    // talk time counted before it.
    QTest::mouseClick(Button(IDC_SAVE), Qt::LeftButton);
    QCOMPARE(m_sent.size(), 1);
    QCOMPARE(Field(m_sent[0], 1), QStringLiteral("伟!"));
    QCOMPARE(Field(m_sent[0], 15), QStringLiteral("Call Distribute Successed"));
    QCOMPARE(Field(m_sent[0], 17), QStringLiteral("00:00:01"));
    QVERIFY(!m_panel->IsReportPending());
    QVERIFY(!Button(IDC_SAVE)->isEnabled());
    QCOMPARE(Saved(), 1);
    QCOMPARE(m_shown.size(), 1);
}

void DialingControlTest::doNotCallSendsTheRecordsPhone()
{
    Load(SampleRecord());
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    Edit(IDC_PHONE)->setText(QStringLiteral("999"));
    QTest::mouseClick(Button(IDC_DO_NOT_CALL), Qt::LeftButton);
    // The request carries the phone as loaded, 5551234, not the unsaved edit 999.
    QCOMPARE(m_sent, QStringList{"TARVODNC=5551234"});
    QCOMPARE(m_panel->Disposition(), QStringLiteral("DNC Number"));
    QVERIFY(!Button(IDC_DO_NOT_CALL)->isEnabled());
    // After a report applied the edit, the request carries the applied phone.
    QTest::mouseClick(Button(IDC_SAVE), Qt::LeftButton);
    QCOMPARE(Field(m_sent.last(), 15), QStringLiteral("DNC Number"));
    // After Save, Record() holds the edited phone, so reloading it as call 8 makes the next
    // request send 999.
    Load(m_panel->Record(), 8);
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    QTest::mouseClick(Button(IDC_DO_NOT_CALL), Qt::LeftButton);
    QCOMPARE(m_sent.last(), QStringLiteral("TARVODNC=999"));
}

void DialingControlTest::doNotCallThatCannotBeSentCanBeRepeated()
{
    Load(SampleRecord());
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    m_accept = false;
    QTest::mouseClick(Button(IDC_DO_NOT_CALL), Qt::LeftButton);
    QVERIFY(m_panel->IsDoNotCallPending());
    QVERIFY(Button(IDC_DO_NOT_CALL)->isEnabled());
    // The disposition stays at the answered entry until a request is actually handed on.
    QCOMPARE(m_panel->Disposition(), QStringLiteral("Answering Distributed Call"));
    QTRY_COMPARE(m_shown.size(), 1);
    m_accept = true;
    QTest::mouseClick(Button(IDC_DO_NOT_CALL), Qt::LeftButton);
    QCOMPARE(m_sent, QStringList{"TARVODNC=5551234"});
    QVERIFY(!m_panel->IsDoNotCallPending());
    QVERIFY(!Button(IDC_DO_NOT_CALL)->isEnabled());
    QCOMPARE(m_panel->Disposition(), QStringLiteral("DNC Number"));
}

void DialingControlTest::presetNotesAppendTheChosenPiece()
{
    Load(SampleRecord());
    // Saving first makes the panel clean and disables Save, so any change below is visible as Save
    // becoming enabled.
    QTest::mouseClick(Button(IDC_SAVE), Qt::LeftButton);
    QVERIFY(!Button(IDC_SAVE)->isEnabled());

    // Only separators: no menu, but the panel counts as changed.
    AgentSettings::Instance()->SetNotes(QStringLiteral(";;;"));
    // No menu opens, yet the click marks the panel dirty without enabling Save.
    QTest::mouseClick(Button(IDC_PRESET_NOTES), Qt::LeftButton);
    QVERIFY(m_panel->IsDirty());
    QVERIFY(!Button(IDC_SAVE)->isEnabled());

    // Doubled and trailing separators give no items; the second item is appended as it stands.
    AgentSettings::Instance()->SetNotes(QStringLiteral("a;;xyz;"));
    int items = 0;
    // Two Downs then Return pick the second of the two items, "xyz", which is appended to "abc"
    // with no separator.
    KeysToPopup({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, &items);
    QTest::mouseClick(Button(IDC_PRESET_NOTES), Qt::LeftButton);
    QCOMPARE(items, 2);
    QCOMPARE(Notes()->toPlainText(), QStringLiteral("abcxyz"));
    QVERIFY(Button(IDC_SAVE)->isEnabled());
    QTest::mouseClick(Button(IDC_SAVE), Qt::LeftButton);
    QCOMPARE(Field(m_sent.last(), 14), QStringLiteral("abcxyz"));

    // Thirty pieces give twenty-four items; dismissing leaves the notes alone.
    QStringList pieces;
    for (int i = 1; i <= 30; ++i)
        pieces << QStringLiteral("n%1").arg(i);
    // Thirty pieces give n1..n30; the menu holds only the first twenty-four.
    AgentSettings::Instance()->SetNotes(pieces.join(QLatin1Char(';')));
    KeysToPopup({Qt::Key_Escape}, &items);
    QTest::mouseClick(Button(IDC_PRESET_NOTES), Qt::LeftButton);
    QCOMPARE(items, 24);
    QCOMPARE(Notes()->toPlainText(), QStringLiteral("abcxyz"));
    QVERIFY(!Button(IDC_SAVE)->isEnabled());
}

// The call-back dialog runs modally; the caller hangs up while it is open.
void DialingControlTest::callBackAppendsTheTimeAndReportsWithoutSavingWhenTheCallEnds()
{
    Load(SampleRecord());
    QTest::mouseClick(Button(IDC_ANSWER), Qt::LeftButton);
    m_panel->OnTimer(TIMER_PANEL_TALK);
    bool sawOpen = false;
    // Fires inside the modal dialog's loop: the disconnection arrives while the dialog is open,
    // then the dialog is filled in and accepted.
    QTimer::singleShot(50, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        sawOpen = m_panel->IsCallBackOpen();
        m_panel->SelectDisposition(kDispositionEnded);
        m_panel->OnCallEnded(1);  // the disconnection arrives meanwhile
        GetDlgItemAs<QDateEdit>(dialog, IDC_CALLBACK_DATE)->setDate(QDate(2030, 3, 5));
        GetDlgItemAs<QTimeEdit>(dialog, IDC_CALLBACK_TIME)->setTime(QTime(15, 30));
        QTest::mouseClick(GetDlgItemAs<QPushButton>(dialog, kAcceptButtonId), Qt::LeftButton);
    });
    QTest::mouseClick(Button(IDC_CALL_BACK), Qt::LeftButton);
    QVERIFY(sawOpen);
    QVERIFY(!m_panel->IsCallBackOpen());
    // The disconnection's report goes first, then the call-back request once the dialog is
    // accepted.
    QCOMPARE(m_sent.size(), 2);
    QVERIFY(m_sent[0].startsWith(QStringLiteral("TARVOCALL=")));  // the report at the disconnection
    QCOMPARE(Field(m_sent[0], 17), QStringLiteral("00:00:01"));
    QVERIFY(m_sent[1].startsWith(QStringLiteral("TARVOCBACK=")));
    QCOMPARE(Saved(), 0);  // no WM_CALL_SAVED while the dialog was open
    // The date and time are appended after a space with a 12-hour clock, "03:30 PM" for 15:30.
    QCOMPARE(Notes()->toPlainText(), QStringLiteral("abc Call Back at: 2030-03-05 03:30 PM"));
    QVERIFY(Button(IDC_SAVE)->isEnabled());
    QVERIFY(m_panel->IsDirty());
    QTest::mouseClick(Button(IDC_SAVE), Qt::LeftButton);
    QCOMPARE(Field(m_sent.last(), 14), QStringLiteral("abc Call Back at: 2030-03-05 03:30 PM"));
    QCOMPARE(Saved(), 1);

    // Cancelled: only the flag changes.
    const QString notes = Notes()->toPlainText();
    // Rejects the dialog from inside its loop, so the notes stay as they were and Save stays
    // disabled.
    QTimer::singleShot(50, this, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    QTest::mouseClick(Button(IDC_CALL_BACK), Qt::LeftButton);
    QVERIFY(!m_panel->IsCallBackOpen());
    QCOMPARE(Notes()->toPlainText(), notes);
    QVERIFY(!Button(IDC_SAVE)->isEnabled());
}

// The program ends while the agent schedules a call-back: the dialog goes with the panel.
void DialingControlTest::panelDeletedWhileTheCallBackDialogRuns()
{
    Load(SampleRecord());
    QPointer<QDialog> seen;
    bool opened = false;
    // Deletes the parent, and with it the panel and the modal dialog, from inside the dialog's
    // loop; QPointer becomes null once the dialog is destroyed.
    QTimer::singleShot(50, this, [&] {
        seen = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        opened = !seen.isNull();
        delete m_main;
        m_main = nullptr;
        m_panel = nullptr;
    });
    // A local copy, because the timer nulls m_panel; the panel is not touched after the call
    // returns.
    CDlgDialingControl *panel = m_panel;
    panel->OnBnClickedCallBack();  // returns once the dialog is gone; the panel is gone too
    QVERIFY(opened);
    QVERIFY(seen.isNull());
    QVERIFY(m_sent.isEmpty());
}

// The program's sender: nothing is handed on while the engine has no registration in force.
void DialingControlTest::engineSenderRefusesWithoutRegistration()
{
    // Replaces the test sender with the engine's; since no registration is in force, Save leaves
    // the report pending and posts no WM_CALL_SAVED.
    UseSipEngineForDialer();
    Load(SampleRecord());
    QTest::mouseClick(Button(IDC_SAVE), Qt::LeftButton);
    QVERIFY(m_panel->IsReportPending());
    QCOMPARE(Saved(), 0);
    // The engine instance is deleted so it does not outlive this test.
    SipEngine::DeleteInstance();
}

void DialingControlTest::talkTimeWrapsAtADay_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00:00");
    QTest::newRow("59 s") << qint64(59) << QStringLiteral("00:00:59");
    QTest::newRow("1 h 2 min 5 s") << qint64(3725) << QStringLiteral("01:02:05");
    // 86399 s is one second short of a day: 23 h, 59 min, 59 s.
    QTest::newRow("23:59:59") << qint64(86399) << QStringLiteral("23:59:59");
    // 86400 s is one full day, which the hours do not carry, so it shows as 00:00:00.
    QTest::newRow("a day wraps") << qint64(86400) << QStringLiteral("00:00:00");
    // 90061 = 86400 + 3600 + 60 + 1, so after the day wraps, 01:01:01 remains.
    QTest::newRow("1 d 1 h 1 min 1 s") << qint64(90061) << QStringLiteral("01:01:01");
}

void DialingControlTest::talkTimeWrapsAtADay()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatTalkTime(seconds), text);
}

// Creates the application object and runs the private slots in declaration order; the .moc include
// that follows is needed because the test class with Q_OBJECT is declared in this file.
QTEST_MAIN(DialingControlTest)
#include "test_dialing_control.moc"
