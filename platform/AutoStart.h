// Starting the agent when the user logs in: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/TarvoRemoteAgent.desktop (~/.config/autostart/ by default), whose Exec
// line starts the running program by its full path. An entry that exists already, whatever it holds
// (for example one that starts the program from an older location), is the user's and is left as it
// is; disabling removes it.
#pragma once

#include <QString>

// The entry's path; empty when no configuration folder can be named.
QString AutoStartEntryPath();

// The entry's text for a program at programPath. Its Exec line is the path in double quotes, with
// the escapes the desktop-entry format asks for.
QString AutoStartEntryText(const QString &programPath);

// Writes the entry for the running program unless one exists. True when an entry exists afterwards
// (the one found or the one written); false when it could not be written.
bool EnableAutoStart();

// Removes the entry. False when that fails, also when there was none.
bool DisableAutoStart();
