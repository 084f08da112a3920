// CQuitSignals: turns SIGTERM and SIGINT (a logout, a service stop, Ctrl+C) into a Qt signal on the
// user-interface thread, so the program can end the way File > Quit ends it. The handler only writes
// one byte into a pipe (async-signal-safe); a socket notifier on the pipe's other end emits
// quitRequested() from the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

class CQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit CQuitSignals(QObject *parent = nullptr);
    ~CQuitSignals() override;  // restores the previous handlers

    // Installs the handlers; false (nothing installed) when the pipe cannot be made. One object at a
    // time per process.
    bool Install();

signals:
    // Once for each signal received; signo is SIGTERM or SIGINT.
    void quitRequested(int signo);

private:
    static void Handler(int signo);
    void OnReadable();

    QSocketNotifier *m_pNotifier = nullptr;
    bool m_bInstalled = false;
};
