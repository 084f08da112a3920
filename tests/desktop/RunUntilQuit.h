// Test helper: runs the application's event loop from a trigger until something quits it, for the
// tests of the program's ways to quit (menus, tray, signals).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the loop, calling trigger once it runs, until something quits it; returns the wall-clock time
// from the trigger. *loopResult is the loop's result: 1 when nothing quit it within 10 s (a quit that
// never comes fails the callers' timing checks).
inline qint64 RunEventLoopUntilQuit(const std::function<void()> &trigger, int *loopResult)
{
    QElapsedTimer elapsed;
    QTimer::singleShot(0, [&] {
        elapsed.start();
        trigger();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    *loopResult = QApplication::exec();
    return elapsed.elapsed();
}
