// Folder, file and message-loop helpers of the desktop.
#pragma once

#include <QString>

// The user's data folder for the agent's files ($XDG_CONFIG_HOME/Tarvo/), ending with "/";
// empty when no such folder can be named.
QString GetDataFolder();

// True when an entry of that name exists (a folder counts).
bool IsFilePresent(const QString &path);

// Creates the folder and every missing folder above it. False when it already exists or cannot be
// created.
bool CreateFolderTree(const QString &path);

// The folder that holds the running executable, ending with "/"; false (folder untouched) when it
// cannot be read.
bool GetAppFolder(QString *folder);

// Lets the event loop dispatch whatever arrives for 500 ms of wall-clock time.
void PumpMessages();
