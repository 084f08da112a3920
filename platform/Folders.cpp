// The agent's folders, from QStandardPaths and QCoreApplication.
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {
// $HOME, else the account's home folder from the password database; empty when neither names one.
QString HomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd *result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir && *result->pw_dir)
        return QString::fromLocal8Bit(result->pw_dir);
    return {};
}

QString AsFolder(const QString &path) { return path.isEmpty() ? QString() : QDir::cleanPath(path) + QLatin1Char('/'); }
}  // namespace

QString GetConfigFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Qt 6.4 passes a relative XDG_CONFIG_HOME through, which the XDG rules say to ignore, and without
    // HOME names "/.config". Then the home folder comes from the password database.
    const bool xdgAbsolute = QDir::isAbsolutePath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (!xdgAbsolute && (!QDir::isAbsolutePath(base) || qEnvironmentVariableIsEmpty("HOME"))) {
        const QString home = HomeFolder();
        if (home.isEmpty())
            return {};
        base = home + QStringLiteral("/.config");
    }
    return AsFolder(base);
}

QString GetUserDataFolder()
{
    const QString config = GetConfigFolder();
    return config.isEmpty() ? QString() : config + QStringLiteral("Tarvo/");
}

QString GetProgramPath() { return QCoreApplication::applicationFilePath(); }

QString GetProgramFolder() { return AsFolder(QCoreApplication::applicationDirPath()); }
