// The upgrade offer: shown on the user-interface thread, owned by the main window, only for a
// different version; OK opens the upgrade page with the desktop's URL opener; an offer still queued
// when its owner is gone is dropped.
#include <QDesktopServices>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <thread>

#include "desktop/AutoUpdater.h"
#include "desktop/LocalHttpServer.h"
#include "desktop/MessageBox.h"
#include "desktop/UpdateCheck.h"
#include "desktop/res/Strings.h"

namespace {

// Filled in by the message-box hook: count is how many boxes were asked for, the other fields keep
// the last call, and onUiThread is whether that call ran on the application's thread.
struct OfferSeen {
    int count = 0;
    QWidget *parent = nullptr;
    QString text, caption;
    QMessageBox::StandardButtons buttons;
    bool onUiThread = false;
};

}  // namespace

// Registered in init() as the handler for http URLs, so an opened upgrade page is recorded here
// rather than reaching a browser; setUrlHandler finds the slot by the name "open".
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class UpdateOfferTest : public QObject {
    Q_OBJECT
private:
    UrlCatcher m_urls;
    OfferSeen m_seen;
    // Button the hook reports as the user's choice; init() resets it to Ok, and cancelOpensNothing
    // sets Cancel.
    int m_answer = QMessageBox::Ok;

    // Runs the check thread to its end against a server answering body, then lets queued events run.
    int RunCheck(const std::string &body, QWidget *owner)
    {
        // If the local server cannot start, -1 comes back, and that fails any comparison with a
        // check result.
        LocalHttpServer server(LocalHttpServer::Response(200, "OK", "text/plain", body));
        if (!server.ok())
            return -1;
        CAutoUpdater updater(QString::fromStdString(server.base()));
        // Take the connection as up and start at once, so the check does not wait before asking
        // the server.
        updater.m_isConnected = [] { return true; };
        updater.m_nStartDelayMs = 0;
        int result = -1;
        // The check runs on a thread other than the UI thread, so any offer it makes has to be
        // queued back; after the join, processEvents delivers that queued offer to the hook.
        std::thread check([&] { result = RunUpdateCheck(updater, owner); });
        check.join();
        QCoreApplication::processEvents();
        return result;
    }

private slots:
    void init()
    {
        m_seen = OfferSeen{};
        m_urls.opened.clear();
        m_answer = QMessageBox::Ok;
        // The hook replaces the real box: it records the call and answers with m_answer, so no
        // dialog waits for a click.
        SetMessageBoxHook([this](QWidget *parent, const QString &text, const QString &caption, QMessageBox::Icon,
                                 QMessageBox::StandardButtons buttons) {
            ++m_seen.count;
            m_seen.parent = parent;
            m_seen.text = text;
            m_seen.caption = caption;
            m_seen.buttons = buttons;
            m_seen.onUiThread = QThread::currentThread() == qApp->thread();
            return m_answer;
        });
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
    }
    void cleanup()
    {
        // Clear the hook and the URL handler, so that nothing still calls into this object after
        // the test.
        SetMessageBoxHook({});
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    void offerShowsOnlyForAnotherVersion_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("offered");
        // The server's body is taken as the latest version: 1001 counts as up to date, so no offer
        // is made.
        QTest::newRow("1001") << QByteArray("1001") << int(CAutoUpdater::kUpToDate) << false;
        QTest::newRow("1002") << QByteArray("1002") << int(CAutoUpdater::kNewVersion) << true;
        // The body is compared as given: with a trailing line break it differs from 1001 and
        // counts as another version.
        QTest::newRow("1001 and a line break") << QByteArray("1001\n") << int(CAutoUpdater::kNewVersion) << true;
        QTest::newRow("html") << QByteArray("<html></html>") << int(CAutoUpdater::kNoVersionText) << false;
    }
    void offerShowsOnlyForAnotherVersion()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, result);
        QFETCH(bool, offered);
        QWidget owner;
        QCOMPARE(RunCheck(body.toStdString(), &owner), result);
        QCOMPARE(m_seen.count, offered ? 1 : 0);
        if (!offered)
            return;
        QVERIFY(m_seen.onUiThread);
        QCOMPARE(m_seen.parent, &owner);
        QCOMPARE(m_seen.text, QStringLiteral("New version Tarvo Remote Agent is available! Click 'OK' to update Now!"));
        QCOMPARE(m_seen.caption, QStringLiteral("Tarvo Remote Agent"));
        QCOMPARE(m_seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(m_urls.opened.size(), 1);
        // The upgrade page is built from the base the updater was given, so it points at the local
        // server's host.
        QVERIFY(m_urls.opened.first().toString().endsWith(QStringLiteral("/upgrade.html")));
        QCOMPARE(m_urls.opened.first().host(), QStringLiteral("127.0.0.1"));
    }

    void cancelOpensNothing()
    {
        m_answer = QMessageBox::Cancel;
        QWidget owner;
        QCOMPARE(RunCheck("1002", &owner), int(CAutoUpdater::kNewVersion));
        QCOMPARE(m_seen.count, 1);
        QVERIFY(m_urls.opened.isEmpty());
    }

    void offerQueuedForADeletedOwnerIsDropped()
    {
        LocalHttpServer server(LocalHttpServer::Response(200, "OK", "text/plain", "1002"));
        QVERIFY(server.ok());
        CAutoUpdater updater(QString::fromStdString(server.base()));
        updater.m_isConnected = [] { return true; };
        updater.m_nStartDelayMs = 0;
        auto owner = std::make_unique<QWidget>();
        std::thread check([&] { RunUpdateCheck(updater, owner.get()); });
        check.join();
        owner.reset();  // the window goes before the user-interface thread sees the offer
        QCoreApplication::processEvents();
        // The owner was deleted while the offer was still queued, so neither a box nor a URL may
        // appear.
        QCOMPARE(m_seen.count, 0);
        QVERIFY(m_urls.opened.isEmpty());
    }
};

QTEST_MAIN(UpdateOfferTest)
#include "test_update_offer.moc"
