// Lookup of the user's data folder under the XDG configuration folder.
#include "platform/DataFolder.h"

#include <QDir>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {
// $HOME when it is set and non-empty; otherwise the home folder of the real user ID's entry in the
// password database; empty when neither names one.
QString HomeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return QString::fromLocal8Bit(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, and the buffer then falls back to 16384
    // bytes.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd *result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir && *result->pw_dir)
        return QString::fromLocal8Bit(result->pw_dir);
    return {};
}

// Adds "/" only when it is missing, so "/home/u" and "/home/u/" both give "/home/u/".
QString WithSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}
}  // namespace

QString GetUserDataFolder()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        const QString base = QString::fromLocal8Bit(xdg);
        // A relative XDG_CONFIG_HOME is ignored, and the lookup falls through to the home folder.
        if (QDir::isAbsolutePath(base))
            return WithSlash(base) + QStringLiteral("Tarvo/");
    }
    const QString home = HomeFolder();
    if (home.isEmpty())
        return {};
    return WithSlash(home) + QStringLiteral(".config/Tarvo/");
}
