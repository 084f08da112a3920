// The running executable's file and folder, read from /proc/self/exe.
#include "platform/ProgramFolder.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace {
// The target of /proc/self/exe; an empty path when it cannot be read.
std::filesystem::path ExePath()
{
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe;
}
}  // namespace

QString GetProgramPath()
{
    const std::filesystem::path exe = ExePath();
    return exe.empty() ? QString() : QFile::decodeName(exe.c_str());
}

QString GetProgramFolder()
{
    const std::filesystem::path exe = ExePath();
    // "/usr/bin/agent" gives "/usr/bin/". For "/agent" the parent is "/", which already ends with
    // "/" and gets no second slash.
    if (exe.empty() || !exe.has_parent_path())
        return {};
    QString folder = QFile::decodeName(exe.parent_path().c_str());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
