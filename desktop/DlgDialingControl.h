// CDlgDialingControl: the call panel, a child dialog of the main dialog. It shows the called party's
// record of the current call in fifteen edits, carries the call buttons (Answer, End Call, Mute,
// Call Back, Do Not Call, Save), "Preset Notes" and the disposition box, counts the call's talk
// time and sends the call report ("TARVOCALL=") and the do-not-call request ("TARVODNC=") to the
// dialer. The main dialog drives it with LoadCall, SelectDisposition and OnCallEnded, on the
// user-interface thread; the panel posts WM_CALL_SAVED to its parent once a report was sent.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include "core/CallRecord.h"
#include "sipstack/StackTypes.h"

class CallControl;
class DispositionList;
class StringPairList;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The panel's talk-time timer, one tick a second from Answer until the call ends.
inline constexpr int TIMER_PANEL_TALK = 103;

// Disposition course codes: the panel and the main dialog select by these; SelectDisposition maps
// them by the loaded record's call type (0 distributed: 5..8, 1 transferred: 1..4).
enum DispositionCourse {
    kDispositionDoNotCall = 0,
    kDispositionLoaded = 9,
    kDispositionAnswered = 10,
    kDispositionEnded = 11,
    kDispositionNotAnswered = 12,
};

// Talk time as "%H:%M:%S"; the hours are those within the day (they wrap at 24).
QString FormatTalkTime(qint64 seconds);

class CDlgDialingControl : public QWidget {
    Q_OBJECT
public:
    // The panel without its controls; Create builds them.
    CDlgDialingControl();
    ~CDlgDialingControl() override;

    // Builds the controls from template IDD_DIALING_CONTROL as a hidden child of parent (the main
    // dialog, which receives WM_CALL_SAVED) and fills the disposition and greeting boxes from the
    // process-wide lists. Call once.
    bool Create(QWidget *parent);

    // The engine's call operations the panel uses; the process-wide engine's until replaced.
    // control is not owned and must outlive the panel's use of it.
    void SetCallControl(CallControl *control);

    // A new call: shows its record, enables Answer and Save (End Call and Mute wait for the answer),
    // selects the loaded disposition and answers at once when the "autoanswer" setting is on. The
    // previous call's disposition, mute caption and any report it could not send are forgotten.
    void LoadCall(const CallRecord &record, sipstack::CallId call);
    // Selects the disposition for a point in the call's course (DispositionCourse, or a code
    // 0..8 as it stands); a code without an entry changes nothing.
    void SelectDisposition(int code);
    // The call was disconnected; talkSeconds is the main dialog's count. Sends the report.
    void OnCallEnded(int talkSeconds);

    // A tick of the timer with this id (TIMER_PANEL_TALK counts a talk second).
    void OnTimer(int timerId);

    // State, for the main dialog and for tests.
    sipstack::CallId CurrentCall() const { return m_callId; }
    const CallRecord &Record() const { return m_record; }
    QString Disposition() const { return m_strDisposition; }
    int TalkSeconds() const { return m_nTalkSeconds; }
    bool IsDirty() const { return m_bDirty; }
    bool IsMuted() const { return m_bMuted; }
    bool IsCallBackOpen() const { return m_bCallBackOpen; }
    bool IsTalkTimerRunning() const { return m_talkTimer.isActive(); }
    // A report (or the do-not-call request) of the current call could not be handed on for
    // sending; Save (or Do Not Call) sends it again.
    bool IsReportPending() const { return m_bReportPending; }
    bool IsDoNotCallPending() const { return m_bDoNotCallPending; }

public slots:
    void OnBnClickedAnswer();
    void OnBnClickedEndCall();
    void OnBnClickedMute();
    void OnBnClickedCallBack();
    void OnBnClickedDoNotCall();
    void OnBnClickedPresetNotes();
    void OnBnClickedSave();

protected:
    bool OnInitDialog();

private:
    CallControl &Calls();
    bool ApplyEditsToRecord(CallRecord &out);
    bool SendCallReport();
    void OnEditChanged(int index);
    void ShowEdits();
    void FillDispositions();
    void FillGreetings();
    void SetNotesText(const QString &text);
    void TellNotSent(const QString &text);

    // The fifteen edit texts, in the template's order from IDC_FIRST_NAME to IDC_NOTES.
    static constexpr int kEditCount = 15;
    QString m_editTexts[kEditCount];
    bool m_bDirty = false;
    CallRecord m_record;
    sipstack::CallId m_callId = -1;  // the current call; kept after it ended until the next LoadCall
    bool m_bMuted = false;
    bool m_bCallBackOpen = false;
    QComboBox *m_greetingCombo = nullptr;
    StringPairList *m_pGreetings = nullptr;
    CallControl *m_pCallControl = nullptr;
    int m_nGreeting = -1;
    QComboBox *m_dispositionCombo = nullptr;
    DispositionList *m_pDispositions = nullptr;
    QString m_strDisposition;
    int m_nTalkSeconds = 0;
    int m_nCallType = 0;

    bool m_bReportPending = false;
    bool m_bDoNotCallPending = false;
    bool m_bShowingNotSent = false;  // a "not sent" notice is open; further failures add none
    bool m_bLoading = false;  // edits are being filled by LoadCall
    quint64 m_nLoadCount = 0;  // increases with every LoadCall (the call-back dialog checks it)
    QTimer m_talkTimer;
    QLineEdit *m_edits[kEditCount - 1] = {};  // the single-line edits, IDC_FIRST_NAME .. IDC_OTHER
    QPlainTextEdit *m_notesEdit = nullptr;  // IDC_NOTES, the fifteenth
    QPushButton *m_answerButton = nullptr;
    QPushButton *m_endCallButton = nullptr;
    QPushButton *m_muteButton = nullptr;
    QPushButton *m_callBackButton = nullptr;
    QPushButton *m_doNotCallButton = nullptr;
    QPushButton *m_presetNotesButton = nullptr;
    QPushButton *m_saveButton = nullptr;
};
