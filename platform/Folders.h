// The agent's folders: the user's data folder for its files ("config.xml") and the running program's
// file and folder. A folder's path always ends with "/"; a path that cannot be found is empty.
// Nothing is created.
#pragma once

#include <QString>

// The user's configuration folder: $XDG_CONFIG_HOME/, or ~/.config/ when XDG_CONFIG_HOME is unset,
// empty or not absolute; empty when no home folder can be found.
QString GetConfigFolder();

// $XDG_CONFIG_HOME/Tarvo/, or ~/.config/Tarvo/ when XDG_CONFIG_HOME is unset, empty or not absolute
// (QStandardPaths' generic configuration folder); empty when no home folder can be found.
QString GetUserDataFolder();

// The full path of the running executable (QCoreApplication::applicationFilePath: the application
// object must exist).
QString GetProgramPath();

// The folder that holds the running executable (QCoreApplication::applicationDirPath).
QString GetProgramFolder();
