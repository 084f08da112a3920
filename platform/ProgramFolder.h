// The folder of the running executable.
#pragma once

#include <QString>

// The folder that holds the running executable, ending with "/"; empty when it cannot be read.
QString GetProgramFolder();
