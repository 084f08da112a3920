// Template IDD_ABOUTBOX: the "About Tarvo Remote Agent" box, 170 x 62 dialog units: the application
// icon, the program's name and version, and OK.
#pragma once

#include "desktop/res/DialogTemplate.h"
#include "desktop/res/resource.h"

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDC_ABOUT_ICON = 1100;
inline constexpr int IDC_ABOUT_VERSION = 1101;

// The version text's "%1" is the program's version (the project's version, 1.0.0.2).
inline constexpr DlgItemTemplate kAboutItems[] = {
    {DlgItemKind::Static, IDC_ABOUT_VERSION, "TarvoRemoteAgent, Version %1", 42, 14, 123, 8},
    {DlgItemKind::DefButton, kAcceptButtonId, "OK", 113, 41, 50, 14},
};

// The icon's place (it is drawn by a label of its own).
inline constexpr int kAboutIconRect[4] = {14, 14, 20, 20};

inline constexpr DlgTemplate kAboutTemplate = {
    IDD_ABOUTBOX,
    "About Tarvo Remote Agent",
    170,
    62,
    "MS Shell Dlg",
    8,
    kAboutItems,
    int(sizeof(kAboutItems) / sizeof(kAboutItems[0])),
};
