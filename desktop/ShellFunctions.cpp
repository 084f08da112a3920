// Folder, file and message-loop helpers of the desktop.
#include "desktop/ShellFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <chrono>

#include "platform/Folders.h"

QString GetDataFolder() { return GetUserDataFolder(); }

bool IsFilePresent(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool CreateFolderTree(const QString &path)
{
    if (path.isEmpty() || QFileInfo(path).exists())
        return false;
    return QDir().mkpath(path);
}

bool GetAppFolder(QString *folder)
{
    const QString found = GetProgramFolder();
    if (found.isEmpty() || !folder)
        return false;
    *folder = found;
    return true;
}

void PumpMessages()
{
    // A nested event loop that a precise timer ends; the loop runs again should the timer end it
    // early, so the pump always lasts the full 500 ms.
    constexpr qint64 kPumpMs = 500;
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (qint64 left = kPumpMs; left > 0; left = kPumpMs - elapsed.elapsed()) {
        timer.start(std::chrono::milliseconds(left));
        loop.exec();
    }
}
