// The settings-file notices: an unreadable file kept aside, and one message per run of failed saves,
// through the desktop's hook.
#include "core/SettingsNotice.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex s_mutex;
SettingsNoticeHook s_hook;
bool s_told = false;  // the current run of failures has been reported
}  // namespace

void SetSettingsNoticeHook(SettingsNoticeHook hook)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_hook = std::move(hook);
}

namespace {
void Tell(const QString &text)
{
    SettingsNoticeHook hook;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        hook = s_hook;
    }
    if (hook)
        hook(text, QStringLiteral("Tarvo Remote Agent"));
    else
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}
}  // namespace

void ReportSettingsUnreadable(const QString &path, const QString &keptAs)
{
    Tell(QStringLiteral("The settings in \"%1\" could not be read. The file was kept as \"%2\", and the program "
                        "runs with the default settings.")
             .arg(path, keptAs));
}

void ReportSettingsSaveFailure(const QString &path, const QString &reason)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_told)
            return;
        s_told = true;
    }
    Tell(QStringLiteral("The settings could not be saved to \"%1\": %2. Your changes are kept until the program ends.")
             .arg(path, reason.isEmpty() ? QStringLiteral("unknown error") : reason));
}

void ReportSettingsSaveSuccess()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_told = false;
}
