// Folder, file and message-loop helpers of the desktop.
#include "desktop/ShellFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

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
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(5);
    }
}
