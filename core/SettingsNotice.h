// How the core tells the user that "config.xml" could not be read or written. The core never includes
// desktop headers: the desktop installs a hook at start-up, as it does for the port-owner notice.
//
// Contract for the desktop (the main dialog installs it before the first save):
// - SetSettingsNoticeHook(hook): hook(text, caption) shows text in a message box with that caption
//   ("Tarvo Remote Agent") and an OK button. It runs on the thread that saved the settings (the
//   user-interface thread: the settings dialogs' Apply), after the settings lock is released, so it
//   may open a modal box and may read the settings.
// - It is called once for a run of failed saves: at the first failure after start, or after a save
//   that succeeded, and not again until a save succeeds. Without a hook the text goes to standard
//   error.
#pragma once

#include <QString>
#include <functional>

using SettingsNoticeHook = std::function<void(const QString &text, const QString &caption)>;
void SetSettingsNoticeHook(SettingsNoticeHook hook);

// Called when "config.xml" at path could not be read and was kept as keptAs: the program goes on
// with the default settings. Told at once, through the same hook; the settings are opened once a run.
void ReportSettingsUnreadable(const QString &path, const QString &keptAs);

// Called by the settings save: a failed write of path (reason: the system's text) and a success.
void ReportSettingsSaveFailure(const QString &path, const QString &reason);
void ReportSettingsSaveSuccess();
