// The folder of the running executable, read from /proc/self/exe.
#include "platform/ProgramFolder.h"

#include <filesystem>
#include <system_error>

QString GetProgramFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty() || !exe.has_parent_path())
        return {};
    QString folder = QString::fromStdString(exe.parent_path().string());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
