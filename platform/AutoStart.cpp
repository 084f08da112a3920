// The XDG autostart entry that starts the agent at login.
#include "platform/AutoStart.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace {

constexpr char kEntryName[] = "TarvoRemoteAgent.desktop";

// An entry counts as present as soon as the name exists, also as a dangling link.
bool EntryExists(const QString &path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(QFile::encodeName(path).constData(), error));
}

// One argument of an Exec line: in double quotes, with '"', '`', '$' and '\' escaped by a backslash
// and '%' doubled (a lone '%' would be read as a field code).
QString QuoteExecArgument(const QString &arg)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// A value of the string type: backslashes and control characters escaped, as the format reads them
// back before it splits the Exec line into arguments.
QString EscapeStringValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

QString AutoStartEntryPath()
{
    const QString config = GetConfigFolder();
    if (config.isEmpty())
        return {};
    return config + QStringLiteral("autostart/") + QLatin1String(kEntryName);
}

QString AutoStartEntryText(const QString &programPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tarvo Remote Agent\n"
                          "Exec=%1\n"
                          "Terminal=false\n")
        .arg(EscapeStringValue(QuoteExecArgument(programPath)));
}

bool EnableAutoStart()
{
    const QString path = AutoStartEntryPath();
    if (path.isEmpty())
        return false;
    if (EntryExists(path))
        return true;
    const QString program = GetProgramPath();
    if (program.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written aside and renamed, so a crash never leaves half an entry behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(AutoStartEntryText(program).toUtf8());
    return file.commit();
}

bool DisableAutoStart()
{
    const QString path = AutoStartEntryPath();
    if (path.isEmpty() || !EntryExists(path))
        return false;
    std::error_code error;
    return std::filesystem::remove(QFile::encodeName(path).constData(), error) && !error;
}
