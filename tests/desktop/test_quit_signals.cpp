// CQuitSignals: SIGTERM and SIGINT reach the event loop as quitRequested, once per signal, and the
// previous handlers come back when the object goes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>

#include "desktop/QuitSignals.h"

class QuitSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void signalsArriveInTheEventLoop()
    {
        CQuitSignals quitSignals;
        QVERIFY(quitSignals.Install());
        QVERIFY(!CQuitSignals().Install());  // one object at a time
        QList<int> received;
        connect(&quitSignals, &CQuitSignals::quitRequested, [&](int signo) { received << signo; });
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        QTRY_COMPARE(received, (QList<int>{SIGTERM, SIGINT, SIGTERM}));
    }

    void previousHandlersComeBack()
    {
        static volatile sig_atomic_t seen = 0;
        auto *previous = std::signal(SIGTERM, [](int) { seen = 1; });
        {
            CQuitSignals quitSignals;
            QVERIFY(quitSignals.Install());
        }
        ::raise(SIGTERM);
        QCOMPARE(int(seen), 1);
        std::signal(SIGTERM, previous);
    }
};

QTEST_GUILESS_MAIN(QuitSignalsTest)
#include "test_quit_signals.moc"
