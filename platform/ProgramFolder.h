// The running executable's file and folder.
#pragma once

#include <QString>

// The full path of the running executable; empty when it cannot be read.
QString GetProgramPath();

// The folder that holds the running executable, ending with "/"; empty when it cannot be read.
QString GetProgramFolder();
