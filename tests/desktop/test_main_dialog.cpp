// The main dialog over the fake SIP stack: start-up, registration, the dialer's status query, the
// ring tone and the main dialog's side of the call flow. The stack raises its events on its own
// thread, as the real one does; what reaches the dialer is checked in order.
#include "MainDialogFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <tuple>

#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "core/DispositionList.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/DlgOptions.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/res/resource.h"
#include "sipstack/Endpoint.h"
#include "support/WaitUntil.h"

using namespace sipstack;

namespace {
const QString kOffline = QStringLiteral("AGENTSTS=0");
const QString kAvailable = QStringLiteral("AGENTSTS=1");
const QString kBusy = QStringLiteral("AGENTSTS=2");
}  // namespace

// ---- start-up ----

TEST_F(MainDialogTest, StartWithAccountRegistersAndShowsTheIdleView)
{
    auto *existing = DispositionList::Instance();  // made by an earlier settings load
    Open();
    EXPECT_EQ(m_dlg->m_pDispositions, existing);
    ASSERT_EQ(Accounts().size(), 1u);
    EXPECT_EQ(Accounts()[0].idUri, "sip:agent7@example.test");
    EXPECT_EQ(m_dlg->m_messageLabel.text(), QStringLiteral("No Call Available"));
    EXPECT_FALSE(m_dlg->m_messageLabel.isHidden());
    EXPECT_EQ(m_dlg->m_callStateLabel.text(), QStringLiteral("No Call Available"));
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Connecting ..."));
    EXPECT_EQ(m_dlg->m_statusLabel.m_nIconIndex, 0);
    ASSERT_NE(m_dlg->m_callPanel, nullptr);
    EXPECT_TRUE(m_dlg->m_callPanel->isHidden());
    EXPECT_FALSE(m_dlg->IsTimerRunning(TIMER_TALK));
    EXPECT_FALSE(m_dlg->IsTimerRunning(TIMER_AVAILABLE));
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(TakeSent().isEmpty());
}

// A settings file that cannot be written is told to the agent once, not at every save.
TEST_F(MainDialogTest, SettingsThatCannotBeSavedAreToldOnce)
{
    Open();
    const QString path = m_dlg->m_pSettings->GetConfigPath();
    m_dlg->m_pSettings->Save();  // a good save ends any earlier run of failures
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));  // a folder where the file should be: every save fails
    m_dlg->m_pSettings->Save();
    m_dlg->m_pSettings->Save();
    Settle();
    ASSERT_EQ(m_boxes.size(), 1) << m_boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_boxes[0].contains(QStringLiteral("could not be saved"))) << m_boxes[0].toStdString();
}

// A settings file that cannot be read is kept aside and the program runs on the defaults: the agent
// is told so once, with where the file was kept, before the options dialog asks for an account.
TEST_F(MainDialogTest, UnreadableSettingsAreToldOnceWithWhereTheFileWasKept)
{
    QStringList boxesBeforeOptions;
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            boxesBeforeOptions = m_boxes;
            static_cast<QDialog *>(modal)->reject();
        }
    });
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<dialer><conf><sipdomain>example.test</sip";
    m_rawConfig = broken;
    Open({.account = false});
    const QString path = m_dlg->m_pSettings->GetConfigPath();
    const QString kept = path + QStringLiteral(".bad");
    ASSERT_EQ(boxesBeforeOptions.size(), 1) << m_boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(boxesBeforeOptions[0].contains(QStringLiteral("could not be read"))) << m_boxes[0].toStdString();
    EXPECT_TRUE(boxesBeforeOptions[0].contains(QStringLiteral("\"") + kept + QStringLiteral("\"")))
        << m_boxes[0].toStdString();
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), broken);
    // The defaults saved afterwards tell nothing more.
    EXPECT_TRUE(m_dlg->m_pSettings->Save());
    Settle();
    EXPECT_EQ(m_boxes.size(), 1) << m_boxes.join(QLatin1Char('\n')).toStdString();
}

// A settings file without the user (or without the domain) opens the options dialog during the
// set-up; cancelled, nothing is registered and the message line keeps asking for an account.
TEST_F(MainDialogTest, StartWithoutAccountAsksForOneAndRegistersNothing)
{
    QString seenMessage;
    QString optionsTitle;
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            optionsTitle = modal->windowTitle();
            seenMessage = m_dlg ? m_dlg->m_messageLabel.text() : QString();
            static_cast<QDialog *>(modal)->reject();
        }
    });
    Open({.account = false, .domainOnly = true});
    EXPECT_EQ(optionsTitle, QStringLiteral("Options"));
    EXPECT_EQ(seenMessage, QStringLiteral("Please config your SIP Account!"));
    EXPECT_EQ(m_dlg->m_messageLabel.text(), QStringLiteral("Please config your SIP Account!"));
    EXPECT_EQ(Endpoint::instance().libGetState(), kLibNull);
    EXPECT_TRUE(Accounts().empty());
}

// The account given later through Tools > Options is registered, and the message line stops asking.
TEST_F(MainDialogTest, AccountGivenThroughOptionsRegistersAndEndsThePrompt)
{
    QTimer::singleShot(0, [] {
        if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            modal->reject();
    });
    Open({.account = false});
    ASSERT_EQ(m_dlg->m_messageLabel.text(), QStringLiteral("Please config your SIP Account!"));

    bool applied = false;
    QTimer::singleShot(0, [&] {
        auto *options = qobject_cast<CDlgOptions *>(QApplication::activeModalWidget());
        if (!options)
            return;
        GetDlgItemAs<QLineEdit>(&options->m_sipPage, IDC_SIP_DOMAIN)->setText(QStringLiteral("example.test"));
        GetDlgItemAs<QLineEdit>(&options->m_sipPage, IDC_SIP_USER_ID)->setText(QStringLiteral("agent7"));
        static_cast<QPushButton *>(GetDlgItem(options, kAcceptButtonId))->click();  // "Apply"
        applied = true;
    });
    m_dlg->OnMenuCommand(ID_TOOLS_OPTIONS);
    ASSERT_TRUE(applied);
    ASSERT_EQ(Accounts().size(), 1u);
    EXPECT_EQ(Accounts()[0].idUri, "sip:agent7@example.test");
    EXPECT_EQ(m_dlg->m_messageLabel.text(), QStringLiteral("No Call Available"));
}

namespace {
// Runs Tools > Options, lets edit change the SIP page and presses Apply.
void ApplyOptions(CTarvoRemoteAgentDlg &dlg, const std::function<void(CDlgSipSettings &)> &edit)
{
    bool applied = false;
    QTimer::singleShot(0, [&] {
        auto *options = qobject_cast<CDlgOptions *>(QApplication::activeModalWidget());
        if (!options)
            return;
        edit(options->m_sipPage);
        static_cast<QPushButton *>(GetDlgItem(options, kAcceptButtonId))->click();  // "Apply"
        applied = true;
    });
    dlg.OnMenuCommand(ID_TOOLS_OPTIONS);
    ASSERT_TRUE(applied);
}

struct IncompleteAccountCase {
    const char *name;
    int field;  // the field emptied: IDC_SIP_DOMAIN or IDC_SIP_USER_ID
};
void PrintTo(const IncompleteAccountCase &c, std::ostream *out) { *out << c.name; }
class IncompleteAccountTest : public MainDialogTest, public ::testing::WithParamInterface<IncompleteAccountCase> {};
}  // namespace

// An account applied without its domain or user is stored as typed, and then handled as at start
// without one: the message line asks for it, the agent is offline, the registration in force is
// removed (its "OK" is not shown as a status) and a later failure registers nothing, until a
// complete account is applied.
TEST_P(IncompleteAccountTest, WithdrawsTheRegistrationAndAsksForTheAccount)
{
    Open();
    Registered(200);
    ASSERT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Available"));
    const size_t accounts = Accounts().size();
    size_t messages = 0;
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        messages = m_fake.shared.messages.size();
    }

    ApplyOptions(*m_dlg, [&](CDlgSipSettings &page) { GetDlgItemAs<QLineEdit>(&page, GetParam().field)->clear(); });
    Settle();
    QFile config(m_dlg->m_pSettings->GetConfigPath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray xml = config.readAll();
    EXPECT_TRUE(xml.contains(GetParam().field == IDC_SIP_DOMAIN ? "<sipdomain/>" : "<sipauthoruser/>"))
        << xml.toStdString();
    EXPECT_EQ(m_dlg->m_messageLabel.text(), QStringLiteral("Please config your SIP Account!"));
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Connecting ..."));
    EXPECT_EQ(m_dlg->m_statusLabel.m_nIconIndex, 0);
    EXPECT_EQ(m_dlg->m_pSettings->GetAgentStatus(), 0);
    EXPECT_EQ(CountInLog("unregister"), 1);
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        ASSERT_EQ(m_fake.shared.messages.size(), messages + 1);
        EXPECT_EQ(m_fake.shared.messages.back().second, "AGENTSTS=0") << "before the registration went";
    }

    Registered(408);  // a late failure: the dialog's own re-registration registers nothing
    EXPECT_EQ(Accounts().size(), accounts);
    EXPECT_EQ(m_dlg->m_messageLabel.text(), QStringLiteral("Please config your SIP Account!"));

    ApplyOptions(*m_dlg, [](CDlgSipSettings &page) {
        GetDlgItemAs<QLineEdit>(&page, IDC_SIP_DOMAIN)->setText(QStringLiteral("example.test"));
        GetDlgItemAs<QLineEdit>(&page, IDC_SIP_USER_ID)->setText(QStringLiteral("agent7"));
    });
    ASSERT_EQ(Accounts().size(), accounts + 1);
    EXPECT_EQ(Accounts().back().idUri, "sip:agent7@example.test");
    EXPECT_EQ(m_dlg->m_messageLabel.text(), QStringLiteral("No Call Available"));
    Registered(200);
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Available"));
}

// A call that ends after the account was withdrawn leaves the agent offline: no state reaches the
// screen or the dialer until a complete account is registered.
TEST_P(IncompleteAccountTest, ACallEndingAfterwardsLeavesTheAgentOffline)
{
    Open();
    Registered(200);
    const sipstack::CallId call = CallArrives();
    ASSERT_EQ(m_dlg->m_pSettings->GetAgentStatus(), AgentSettings::StatusBusy);
    ApplyOptions(*m_dlg, [&](CDlgSipSettings &page) { GetDlgItemAs<QLineEdit>(&page, GetParam().field)->clear(); });
    Settle();
    ASSERT_EQ(m_dlg->m_pSettings->GetAgentStatus(), AgentSettings::StatusOffline);
    size_t before = 0;
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        before = m_fake.shared.messages.size();
    }
    CallerHangsUp(call);
    EXPECT_EQ(m_dlg->m_pSettings->GetAgentStatus(), AgentSettings::StatusOffline);
    EXPECT_EQ(m_dlg->m_statusLabel.m_nIconIndex, 0);
    // (Without a domain the call's report has no address to go to; it waits for the agent's Save.)
    std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
    for (size_t i = before; i < m_fake.shared.messages.size(); ++i)
        EXPECT_NE(m_fake.shared.messages[i].second.rfind("AGENTSTS", 0), 0u) << m_fake.shared.messages[i].second;
}

INSTANTIATE_TEST_SUITE_P(Applied, IncompleteAccountTest,
                         ::testing::Values(IncompleteAccountCase{"without_domain", IDC_SIP_DOMAIN},
                                           IncompleteAccountCase{"without_user", IDC_SIP_USER_ID}),
                         [](const ::testing::TestParamInfo<IncompleteAccountCase> &info) {
                             return std::string(info.param.name);
                         });

// A call that brings the hidden window forward leaves the keyboard out of the record: what the agent
// goes on typing reaches no field and no button of the window.
TEST_F(MainDialogTest, IncomingCallKeepsTheKeyboardOutOfTheRecord)
{
    Open();
    Registered(200);
    CloseToTray();
    CallArrives();
    ASSERT_TRUE(m_dlg->isVisible());
    ASSERT_FALSE(m_dlg->m_callPanel->isHidden());
    // A window manager may activate the window all the same.
    QApplication::setActiveWindow(m_dlg.get());
    Settle();
    ASSERT_TRUE(m_dlg->isActiveWindow());
    // Where the window's keys go: the application's focus, else the window's own focus widget.
    QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : m_dlg->focusWidget();
    if (keys) {
        EXPECT_EQ(qobject_cast<QLineEdit *>(keys), nullptr) << keys->metaObject()->className();
        EXPECT_EQ(qobject_cast<QPlainTextEdit *>(keys), nullptr) << keys->metaObject()->className();
        EXPECT_EQ(qobject_cast<QAbstractButton *>(keys), nullptr) << keys->metaObject()->className();
    }
    QWidget *target = keys ? keys : m_dlg.get();
    for (const QChar c : QStringLiteral("hello world")) {
        const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
    Settle();
    for (QLineEdit *edit : m_dlg->m_callPanel->findChildren<QLineEdit *>())
        EXPECT_FALSE(edit->text().contains(QStringLiteral("hello"))) << edit->text().toStdString();
    for (QPlainTextEdit *edit : m_dlg->m_callPanel->findChildren<QPlainTextEdit *>())
        EXPECT_FALSE(edit->toPlainText().contains(QStringLiteral("hello"))) << edit->toPlainText().toStdString();
    EXPECT_EQ(CountInLog("answer"), 0);
    EXPECT_EQ(CountInLog("hangup"), 0);
}

// A window manager may activate the window a call brought forward. Until the agent clicks into it,
// no key changes anything: no field, disposition, button, window or call state, and nothing goes to
// the dialer or the stack; whether the call still rings or was answered at once. The click then
// works as ever and the keys reach the field clicked.
struct HeldKeysCase {
    const char *name;
    QList<QPair<Qt::Key, Qt::KeyboardModifiers>> keys;
};

void PrintTo(const HeldKeysCase &c, std::ostream *out) { *out << c.name; }

QList<QPair<Qt::Key, Qt::KeyboardModifiers>> Keys(std::initializer_list<Qt::Key> keys, int times = 1,
                                                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QList<QPair<Qt::Key, Qt::KeyboardModifiers>> out;
    for (int i = 0; i < times; ++i)
        for (Qt::Key key : keys)
            out.append({key, modifiers});
    return out;
}

class HeldKeysTest : public MainDialogTest, public ::testing::WithParamInterface<std::tuple<HeldKeysCase, bool>> {
protected:
    // What a key could change, one line per control and state.
    QStringList State()
    {
        QStringList state;
        for (QWidget *w : m_dlg->findChildren<QWidget *>()) {
            const QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
            if (auto *edit = qobject_cast<QLineEdit *>(w))
                state << name + QStringLiteral(": ") + edit->text();
            else if (auto *notes = qobject_cast<QPlainTextEdit *>(w))
                state << name + QStringLiteral(": ") + notes->toPlainText();
            else if (auto *combo = qobject_cast<QComboBox *>(w))
                state << name + QStringLiteral(": ") + combo->currentText();
            else if (auto *button = qobject_cast<QAbstractButton *>(w))
                state << name + QStringLiteral(": ") + button->text() +
                             (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        QWidget *focus = m_dlg->focusWidget();
        state << QStringLiteral("focus: ") + (focus ? QString::fromLatin1(focus->metaObject()->className()) +
                                                          QLatin1Char(' ') + focus->objectName()
                                                    : QString());
        state << QStringLiteral("window: ") + QString::number(m_dlg->isVisible()) + QLatin1Char(' ') +
                     QString::number(int(m_dlg->windowState()));
        state << QStringLiteral("call: ") + m_dlg->m_callStateLabel.text() + QLatin1Char(' ') +
                     m_dlg->m_statusLabel.text() + QLatin1Char(' ') + m_dlg->m_callPanel->Disposition() +
                     QLatin1Char(' ') + QString::number(m_dlg->m_bCallInProgress) +
                     QString::number(m_dlg->m_callPanel->IsMuted()) +
                     QString::number(m_dlg->m_callPanel->IsCallBackOpen());
        for (const std::string &line : StackLog())
            state << QStringLiteral("stack: ") + QString::fromStdString(line);
        state << m_opened;
        return state;
    }
    QStringList m_opened;  // boxes and menus the keys opened (closed again at once)
};

TEST_P(HeldKeysTest, KeysBeforeTheAgentClicksChangeNothing)
{
    const auto &[keys, autoanswer] = GetParam();
    Open({.autoanswer = autoanswer});
    Registered(200);
    DialerSays("TARVOACDCALL=+|*0-1a+|*1-First+|*2-Last+|*3-555+|*");
    CloseToTray();
    CallArrives();
    ASSERT_TRUE(m_dlg->isVisible());
    ASSERT_EQ(CountInLog("answer"), autoanswer ? 1 : 0);
    QApplication::setActiveWindow(m_dlg.get());
    Settle();
    ASSERT_TRUE(m_dlg->isActiveWindow());
    TakeSent();
    // A key that got through might open a box or a menu: it is noted and closed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [this] {
        for (QWidget *w : {QApplication::activePopupWidget(), QApplication::activeModalWidget()})
            if (w) {
                m_opened << QStringLiteral("opened: ") + QString::fromLatin1(w->metaObject()->className());
                w->close();
            }
    });
    closer.start(50);
    const QStringList before = State();

    for (const auto &[key, modifiers] : keys.keys) {
        QTest::keyClick(m_dlg->windowHandle(), key, modifiers);
        Settle();
    }
    EXPECT_EQ(State(), before);
    EXPECT_EQ(Sent(), QStringList());

    // The agent clicks into a field: the keys reach it.
    auto *firstName = qobject_cast<QLineEdit *>(GetDlgItem(m_dlg->m_callPanel, IDC_FIRST_NAME));
    ASSERT_TRUE(firstName);
    QTest::mouseClick(firstName, Qt::LeftButton, {}, QPoint(firstName->width() - 4, firstName->height() / 2));
    QTest::keyClick(m_dlg->windowHandle(), Qt::Key_Z);
    Settle();
    EXPECT_EQ(firstName->text(), QStringLiteral("Firstz"));
}

const HeldKeysCase kHeldKeysCases[] = {
    {"letters", Keys({Qt::Key_H, Qt::Key_E, Qt::Key_L, Qt::Key_L, Qt::Key_O})},
    {"tab_then_letters", Keys({Qt::Key_Tab, Qt::Key_A, Qt::Key_B, Qt::Key_C})},
    {"backtab_then_letters", Keys({Qt::Key_Backtab, Qt::Key_X, Qt::Key_Y}, 1, Qt::ShiftModifier)},
    {"enter_escape_space", Keys({Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space})},
    // Every control in turn: a letter and a space each (a field takes them, a button is pressed).
    {"tab_through_everything", Keys({Qt::Key_Tab, Qt::Key_Q, Qt::Key_Space}, 40)},
    {"backtab_through_everything", Keys({Qt::Key_Backtab, Qt::Key_Q, Qt::Key_Space}, 40)},
};

INSTANTIATE_TEST_SUITE_P(Keys, HeldKeysTest, ::testing::Combine(::testing::ValuesIn(kHeldKeysCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<HeldKeysCase, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_answered_at_once" : "_ringing");
                         });

// The keys are the agent's where the agent brought the window up from the notification area after
// the call came, or was working in the window, or in a dialog over it, as the call came.
enum class AgentAt { ShownFromTray, Window, DialogOverIt };
const char *const kAgentAtNames[] = {"shown_from_the_tray_after_the_call_came", "in_the_window_as_the_call_came",
                                     "in_a_dialog_over_it_as_the_call_came"};
void PrintTo(AgentAt at, std::ostream *out) { *out << kAgentAtNames[int(at)]; }

class AgentsWindowKeysTest : public MainDialogTest, public ::testing::WithParamInterface<AgentAt> {};

TEST_P(AgentsWindowKeysTest, KeysReachTheRecord)
{
    Open();
    Registered(200);
    DialerSays("TARVOACDCALL=+|*0-1a+|*1-First+|*2-Last+|*3-555+|*");
    m_dlg->show();
    Settle();
    switch (GetParam()) {
    case AgentAt::ShownFromTray:
        m_dlg->hide();
        Settle();
        CallArrives();
        m_dlg->ShowFromTray();
        break;
    case AgentAt::Window:
        QApplication::setActiveWindow(m_dlg.get());
        Settle();
        ASSERT_TRUE(m_dlg->isActiveWindow());
        CallArrives();
        break;
    case AgentAt::DialogOverIt:
        // The About box is open and active as the call comes; the agent then closes it.
        QTimer::singleShot(0, [this] {
            QWidget *about = QApplication::activeModalWidget();
            if (!about)
                return;
            QApplication::setActiveWindow(about);
            Settle();
            CallArrives();
            about->close();
        });
        m_dlg->OnHelpAbout();
        ASSERT_EQ(CountInLog("incoming"), 1);
        break;
    }
    QApplication::setActiveWindow(m_dlg.get());
    Settle();
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Z}) {
        QTest::keyClick(m_dlg->windowHandle(), key);
        Settle();
    }
    EXPECT_EQ(GetDlgItemAs<QLineEdit>(m_dlg->m_callPanel, IDC_FIRST_NAME)->text(), QStringLiteral("z"));
}

INSTANTIATE_TEST_SUITE_P(Ways, AgentsWindowKeysTest,
                         ::testing::Values(AgentAt::ShownFromTray, AgentAt::Window, AgentAt::DialogOverIt),
                         [](const ::testing::TestParamInfo<AgentAt> &info) {
                             return std::string(kAgentAtNames[int(info.param)]);
                         });

// ---- registration ----

struct RegistrationCase {
    const char *name;
    int before;  // agent state before the answer: 0 offline, 1 available (registered), 2 busy by hand
    int code;  // the registration answer
    bool quitting;
    QStringList sent;
    const char *statusText;
    int icon;
    int reRegisters;  // registrations started again at once (by the dialog, or the engine for others)
};

class RegistrationTest : public MainDialogTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, AnswerSetsTheAgentState)
{
    const RegistrationCase &c = GetParam();
    Open();
    if (c.before >= 1) {
        Registered(200);
        if (c.before == 2)
            m_dlg->SetAgentStatus(2);
    }
    TakeSent();
    m_dlg->m_bQuitting = c.quitting;
    const size_t accountsBefore = Accounts().size();

    Registered(c.code);

    EXPECT_EQ(TakeSent(), c.sent);
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QString::fromUtf8(c.statusText));
    EXPECT_EQ(m_dlg->m_statusLabel.m_nIconIndex, c.icon);
    const std::vector<AccountConfig> accounts = Accounts();
    ASSERT_EQ(accounts.size() - accountsBefore, size_t(c.reRegisters));
    if (c.reRegisters) {  // 407 goes through the outbound proxy, 408 as before
        EXPECT_EQ(accounts.back().sipConfig.proxies.empty(), c.code != 407);
    }
    // The title names the user from the first registration on; a failure leaves it.
    const bool named = c.code == 200 || c.before > 0;
    EXPECT_EQ(m_dlg->windowTitle(),
              named ? QStringLiteral("Tarvo Remote Agent - agent7") : QStringLiteral("Tarvo Remote Agent"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistrationTest,
    ::testing::Values(RegistrationCase{"active", 0, 200, false, {kAvailable}, "Available", 1, 0},
                      RegistrationCase{"refresh_available", 1, 200, false, {}, "Available", 1, 0},
                      RegistrationCase{"refresh_busy", 2, 200, false, {}, "Busy", 2, 0},
                      RegistrationCase{"proxy_auth_407", 0, 407, false, {kOffline}, "Unauthorized", 0, 1},
                      RegistrationCase{"timeout_408", 1, 408, false, {kOffline}, "Unauthorized", 0, 1},
                      RegistrationCase{"forbidden_403", 1, 403, false, {kOffline}, "Unauthorized", 0, 1},
                      RegistrationCase{"failure_while_quitting", 1, 403, true, {}, "Unauthorized", 1, 0},
                      RegistrationCase{"timeout_while_quitting", 1, 408, true, {}, "Unauthorized", 1, 0}),
    [](const ::testing::TestParamInfo<RegistrationCase> &info) { return std::string(info.param.name); });

// A registrar that keeps refusing the account: after the sixth refusal nothing asks again, and the
// status line says the account is refused, in full within its label, until the account is applied
// again; from then on the registrar's own texts are shown again.
TEST_F(MainDialogTest, RefusalsEndReRegisteringAndTheStatusSaysSo)
{
    Open();
    Registered(200);
    const size_t accounts = Accounts().size();
    for (int refusal = 1; refusal <= 6; ++refusal)
        Registered(403);
    const QString refused = QStringLiteral("Refused: see Tools > Options");
    EXPECT_EQ(m_dlg->m_statusLabel.text(), refused);
    EXPECT_EQ(m_dlg->m_statusLabel.m_crText, QColor(0xC0, 0, 0));
    EXPECT_EQ(m_dlg->m_statusLabel.m_nIconIndex, 0);
    // The label draws its text after the 16-pixel icon, 20 pixels in, on one line.
    EXPECT_LE(m_dlg->m_statusLabel.fontMetrics().horizontalAdvance(refused) + 20, m_dlg->m_statusLabel.width());
    // So does the stack's reason when its socket could not be screened.
    EXPECT_LE(m_dlg->m_statusLabel.fontMetrics().horizontalAdvance(QString::fromUtf8(kUnscreenedReason)) + 20,
              m_dlg->m_statusLabel.width());
    EXPECT_EQ(Accounts().size(), accounts + 1) << "the first refusal was registered again at once, the rest wait";
    EXPECT_GE(CountInLog("pause registration"), 1) << "the stack's own asking again is held too";
    Registered(403);  // the stack's own answer, if any: still refused, nothing asks again
    EXPECT_EQ(m_dlg->m_statusLabel.text(), refused);
    EXPECT_EQ(Accounts().size(), accounts + 1);

    ApplyOptions(*m_dlg, [](CDlgSipSettings &) {});
    EXPECT_EQ(Accounts().size(), accounts + 2);
    Registered(403);
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Unauthorized")) << "the fake stack's text for a failure";
    EXPECT_EQ(Accounts().size(), accounts + 3) << "afresh: registered again at once";
}

// A registration lost and won back during a call: the dialer hears "offline" at the loss, but not
// "available" before the call has ended and been reported.
TEST_F(MainDialogTest, RegistrationBackDuringACallSendsNothing)
{
    Open();
    Registered(200);
    const CallId id = CallArrives();
    TakeSent();
    Registered(408);
    EXPECT_EQ(TakeSent(), QStringList{kOffline});
    Registered(200);
    EXPECT_EQ(TakeSent(), QStringList{});
    CallerHangsUp(id);
    EXPECT_EQ(TakeSent().value(0), kAvailable);
}

// No port at all for the stack (the port and the six after it taken, TCP and TLS too): the stack is
// not started, and the agent sees it as the failed registration it is.
TEST_F(MainDialogTest, NoPortForTheStackIsShownAsAFailedRegistration)
{
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        for (unsigned port = 5099; port <= 5105; ++port)
            m_fake.shared.busyPorts.insert({kTransportUdp, port});
        m_fake.shared.busyPorts.insert({kTransportTcp, 5105});
        m_fake.shared.busyPorts.insert({kTransportTls, 5105});
    }
    Open();
    EXPECT_EQ(Endpoint::instance().libGetState(), kLibNull);
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("No SIP port could be opened"));
    EXPECT_EQ(m_dlg->m_statusLabel.m_crText, QColor(0xC0, 0, 0));
    EXPECT_EQ(m_dlg->m_statusLabel.m_nIconIndex, 0);
    EXPECT_EQ(m_dlg->m_pSettings->GetAgentStatus(), 0);
    EXPECT_TRUE(TakeSent().isEmpty()) << "no stack: nothing can go";
}

// ---- the dialer's status query ----

TEST_F(MainDialogTest, StatusQueryIsAnsweredWithTheStoredState)
{
    Open();
    const QString before = m_dlg->m_statusLabel.text();
    DialerSays("AGENTSTS=");
    EXPECT_EQ(TakeSent(), QStringList{kOffline});
    EXPECT_EQ(m_dlg->m_statusLabel.text(), before);

    Registered(200);
    TakeSent();
    DialerSays("AGENTSTS=");
    EXPECT_EQ(TakeSent(), QStringList{kAvailable});

    CallArrives();
    TakeSent();
    DialerSays("AGENTSTS=");
    EXPECT_EQ(TakeSent(), QStringList{kBusy});
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Busy"));
}

// ---- ring tone ----

// The tone rings as long as the call does, wherever in the file it is: it stops when the call is
// answered, when the caller gives up and when the agent ends the call (End Call hangs up).
enum class RingEnd { Answered, CallerGivesUp, AgentHangsUp };

class RingStopTest : public MainDialogTest, public ::testing::WithParamInterface<RingEnd> {
protected:
    // Waits for the fake output to have taken n chunks (the feeder thread writes them).
    bool WaitForChunks(int n)
    {
        return testsupport::WaitUntil([&] { return m_output->ChunkCount() >= n; }, std::chrono::seconds(20));
    }
};

TEST_P(RingStopTest, ToneStopsMidFile)
{
    m_output->credits = 2;  // two chunks play, the third waits in the device: the tone is sounding
    Open();
    Registered(200);
    const CallId id = CallArrives();
    ASSERT_EQ(m_output->opens, 1);
    ASSERT_TRUE(WaitForChunks(2));
    ASSERT_TRUE(m_dlg->m_waveOut.IsPlaying());
    const unsigned resets = m_output->Resets();
    switch (GetParam()) {
    case RingEnd::Answered:
        AnswerFromUi(id);
        break;
    case RingEnd::CallerGivesUp:
        CallerHangsUp(id);
        break;
    case RingEnd::AgentHangsUp:
        HangupFromUi(id);
        break;
    }
    EXPECT_GT(m_output->Resets(), resets) << "the tone is stopped";
    EXPECT_FALSE(m_dlg->m_waveOut.IsPlaying());
    m_output->Grant(-1);
    const qsizetype whole = qsizetype(m_dlg->m_waveOut.GetWave().m_samples.GetByteCount());
    EXPECT_EQ(m_output->Played().size(), 2 * qsizetype(CWaveOut::kChunkSize));
    EXPECT_LT(m_output->Played().size(), whole);
}

std::string RingEndName(const ::testing::TestParamInfo<RingEnd> &info)
{
    switch (info.param) {
    case RingEnd::Answered:
        return "answered";
    case RingEnd::CallerGivesUp:
        return "caller_gives_up";
    case RingEnd::AgentHangsUp:
        return "agent_hangs_up";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Ends, RingStopTest,
                         ::testing::Values(RingEnd::Answered, RingEnd::CallerGivesUp, RingEnd::AgentHangsUp),
                         RingEndName);

// A call that ended before its ring was handled does not ring at all.
TEST_F(MainDialogTest, CallGoneBeforeTheRingDoesNotRing)
{
    Open();
    Registered(200);
    Stack([](FakeStack &s) { s.RemoteHangup(s.IncomingCall(kCallerUri)); });
    EXPECT_EQ(m_output->opens, 0);
    EXPECT_FALSE(m_dlg->m_waveOut.IsPlaying());
}

// With automatic answering the call can be confirmed before its ring is handled: no tone then.
TEST_F(MainDialogTest, CallConfirmedBeforeTheRingDoesNotRing)
{
    Open();
    Registered(200);
    Stack([](FakeStack &s) {
        const CallId id = s.IncomingCall(kCallerUri);
        s.answerCall(id, CallOpParam(true));
    });
    EXPECT_EQ(m_output->opens, 0);
    EXPECT_TRUE(m_dlg->IsTimerRunning(TIMER_TALK));
}

TEST_F(MainDialogTest, RingingOffOpensNoDevice)
{
    Open({.ringing = false});
    Registered(200);
    CallArrives();
    EXPECT_EQ(m_output->opens, 0);
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(MainDialogTest, RingThatCannotPlayShowsOneBoxPerRing)
{
    m_output->openError = -5;
    Open();
    Registered(200);
    CallerHangsUp(CallArrives());
    CallerHangsUp(CallArrives());
    ASSERT_EQ(m_boxes.size(), 2);
    EXPECT_EQ(m_boxes[0], QStringLiteral("fake output error -5"));
}

// ---- the main dialog's side of the call flow ----

TEST_F(MainDialogTest, TalkedCallBecomesAvailableOnlyOnceReportedAndIdle)
{
    Open();
    Registered(200);
    TakeSent();
    const CallId id = CallArrives();
    EXPECT_EQ(TakeSent().value(0), kBusy);
    EXPECT_EQ(m_dlg->m_callStateLabel.text(), QStringLiteral("Ringing..."));
    EXPECT_TRUE(m_dlg->m_messageLabel.isHidden());
    EXPECT_FALSE(m_dlg->m_callPanel->isHidden());

    AnswerFromUi(id);
    EXPECT_TRUE(m_dlg->IsTimerRunning(TIMER_TALK));
    for (int i = 0; i < 3; ++i)
        m_dlg->OnTimer(TIMER_TALK);
    EXPECT_EQ(m_dlg->m_callStateLabel.text(), QStringLiteral("00:00:03"));

    CallerHangsUp(id);
    EXPECT_FALSE(m_dlg->IsTimerRunning(TIMER_TALK));
    EXPECT_TRUE(m_dlg->IsTimerRunning(TIMER_AVAILABLE));
    EXPECT_FALSE(TakeSent().contains(kAvailable));
    EXPECT_EQ(m_dlg->m_statusLabel.text(), QStringLiteral("Busy"));
}

TEST_F(MainDialogTest, TalkTimeHoursWrapAtADay)
{
    Open();
    m_dlg->m_nTalkSeconds = 25 * 3600 - 1;
    m_dlg->OnTimer(TIMER_TALK);
    EXPECT_EQ(m_dlg->m_callStateLabel.text(), QStringLiteral("01:00:00"));
}
