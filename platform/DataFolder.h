// The user's data folder for the agent's files ("config.xml"): $XDG_CONFIG_HOME/Tarvo/, or
// ~/.config/Tarvo/ when XDG_CONFIG_HOME is unset, empty or not absolute. Always ends with "/";
// empty when no home folder can be found. Creates nothing.
#pragma once

#include <QString>

QString GetUserDataFolder();
