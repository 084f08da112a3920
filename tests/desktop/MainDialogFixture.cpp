// The main dialog over the fake SIP stack.
#include "MainDialogFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include "desktop/DialerLink.h"
#include "core/SipEngine.h"
#include "core/TextConversion.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "sipstack/Endpoint.h"

using namespace sipstack;

// MainDialogBoxes.cpp (kept apart: the core's port-owner hook has the message-box hook's name).
void RecordMessageBoxes(QStringList *boxes);

namespace {
// Makes one QApplication on the first call and keeps it for the whole process. argc and argv are
// static because QApplication needs them to stay valid as long as it exists.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "desktop_main_dialog_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        auto *a = new QApplication(argc, argv);
        // Hiding the dialog, as CloseToTray does, therefore does not quit the application.
        QApplication::setQuitOnLastWindowClosed(false);
        // The Fusion style draws group boxes from large cached pixmaps, which Qt converts on threads
        // of its own; ThreadSanitizer (Qt is not instrumented) reports those as races. The plain
        // Windows style draws them directly.
        QApplication::setStyle(QStringLiteral("Windows"));
        return a;
    }();
    return *app;
}
}  // namespace

void MainDialogTest::SetUp()
{
    App();
    ASSERT_TRUE(m_dir.isValid());
    // The program's configuration is then looked up under the temporary directory, where Open
    // writes Tarvo/config.xml.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    RecordMessageBoxes(&m_boxes);
}

void MainDialogTest::TearDown()
{
    // The hooks are cleared only after this, so message boxes shown while the dialog shuts down
    // are still recorded in m_boxes.
    m_dlg.reset();  // shuts the engine down and deletes the process-wide objects
    SetDialerSender({});
    RecordMessageBoxes(nullptr);
}

void MainDialogTest::Open(const MainDialogConfig &config)
{
    auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // account takes precedence over domainOnly; with both false, no account elements are written.
    const QString account = config.account      ? QStringLiteral("<sipdomain>example.test</sipdomain>"
                                                                      "<sipauthoruser>agent7</sipauthoruser>"
                                                                      "<sippsd>secret</sippsd>")
                            : config.domainOnly ? QStringLiteral("<sipdomain>example.test</sipdomain>")
                                                : QString();
    // For example, the defaults give <autoanswer>false</autoanswer><ringing>true</ringing>
    // followed by the domain, user and password elements.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dialer><conf>"
                                       "<autoanswer>%1</autoanswer><ringing>%2</ringing>%3"
                                       "<sipport>5099</sipport></conf></dialer>\n")
                            .arg(flag(config.autoanswer), flag(config.ringing), account);
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Tarvo")));
    QFile file(m_dir.path() + QStringLiteral("/Tarvo/config.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(m_rawConfig.isEmpty() ? xml.toUtf8() : m_rawConfig);
    file.close();

    // Each output the dialog creates writes into the test's shared log, so its counts cover every
    // output across reopenings.
    auto output = m_output;
    m_dlg = std::make_unique<CTarvoRemoteAgentDlg>(
        nullptr, [output]() -> std::unique_ptr<AudioOutput> { return std::make_unique<FakeAudioOutput>(output); });
    // With a period of an hour the timer does not fire during a test, so ticks happen only when a
    // test gives them.
    m_dlg->SetTimerPeriod(3600 * 1000);
    if (m_beforeInit)
        m_beforeInit(*m_dlg);
    m_dlg->OnInitDialog();  // installs the program's sender
    Settle();
}

void MainDialogTest::Stack(const std::function<void(FakeStack &)> &step)
{
    Endpoint &ep = Endpoint::instance();
    ASSERT_NE(ep.libGetState(), kLibNull) << "the stack is not running";
    // The dynamic_cast to a reference throws std::bad_cast if the backend is not a FakeStack.
    ep.run([&] { step(dynamic_cast<FakeStack &>(ep.backend())); });
    Settle();
}

void MainDialogTest::Settle()
{
    // Handling one event may post another, so each round delivers what the previous round posted.
    // Chains deeper than five rounds are left pending.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void MainDialogTest::CloseToTray()
{
    m_dlg->show();
    Settle();
    m_dlg->hide();
    Settle();
}

void MainDialogTest::Registered(int code)
{
    Stack([code](FakeStack &s) { s.Registration(code); });
}

void MainDialogTest::DialerSays(const std::string &text)
{
    Stack([text](FakeStack &s) { s.Message(kDialerUri, text); });
}

void MainDialogTest::DialerSaysBytes(const QByteArray &body)
{
    const std::string text = body.toStdString();
    Stack([text](FakeStack &s) { s.Message(kDialerUri, text); });
}

CallId MainDialogTest::CallArrives(const std::string &from)
{
    // Written on the stack thread; reading it after Stack returns relies on Stack having waited
    // for step.
    CallId id = -1;
    Stack([&](FakeStack &s) { id = s.IncomingCall(from); });
    return id;
}

void MainDialogTest::CallerHangsUp(CallId id)
{
    Stack([id](FakeStack &s) { s.RemoteHangup(id); });
}

void MainDialogTest::AnswerFromUi(CallId id)
{
    SipEngine::Instance()->Answer(id);
    Settle();
}

void MainDialogTest::HangupFromUi(CallId id)
{
    SipEngine::Instance()->Hangup(id);
    Settle();
}

QStringList MainDialogTest::Sent()
{
    Settle();
    std::vector<std::pair<std::string, std::string>> messages;
    {
        std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
        messages = m_fake.shared.messages;
    }
    QStringList sent;
    // Starts after the messages TakeSent has already returned. Each message must have gone to the
    // dialer's URI, and its body is decoded the way the program decodes received text.
    for (size_t i = m_sentTaken; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].first, "sip:tarvo0001@example.test");
        sent << DecodeReceivedText(messages[i].second.data(), messages[i].second.size());
    }
    return sent;
}

QStringList MainDialogTest::TakeSent()
{
    // Only the cursor m_sentTaken moves, by the number of texts returned; the stack's own record
    // is never cleared.
    const QStringList sent = Sent();
    m_sentTaken += sent.size();
    return sent;
}

std::vector<std::string> MainDialogTest::StackLog()
{
    std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
    return m_fake.shared.log;
}

int MainDialogTest::CountInLog(const std::string &prefix)
{
    int n = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test. For example,
    // "answer" counts the line "answer 100 200".
    for (const std::string &line : StackLog())
        if (line.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

std::vector<AccountConfig> MainDialogTest::Accounts()
{
    // Copies under the lock, because the stack thread appends to the same record.
    std::lock_guard<std::mutex> lock(m_fake.shared.mutex);
    return m_fake.shared.accounts;
}
