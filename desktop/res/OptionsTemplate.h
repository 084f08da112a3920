// Templates of the "Options" dialog (IDD_OPTIONS, 316 x 182 dialog units) and of its "General" page
// (IDD_GENERAL_SETTINGS, 265 x 126 units, placed at 10,20 inside the dialog).
#pragma once

#include "desktop/res/DialogTemplate.h"
#include "desktop/res/resource.h"

inline constexpr DlgItemTemplate kOptionsItems[] = {
    {DlgItemKind::TabControl, IDC_OPTIONS_TAB, "", 7, 7, 302, 147},
    {DlgItemKind::DefButton, kAcceptButtonId, "Apply", 205, 161, 50, 14},
    {DlgItemKind::Button, kRejectButtonId, "Cancel", 259, 161, 50, 14},
};

inline constexpr DlgTemplate kOptionsTemplate = {
    IDD_OPTIONS,    "Options", 316,           182,
    "MS Shell Dlg", 8,         kOptionsItems, int(sizeof(kOptionsItems) / sizeof(kOptionsItems[0])),
};

// Where the pages lie inside the Options dialog, in dialog units.
inline constexpr int kOptionsPageX = 10;
inline constexpr int kOptionsPageY = 20;

inline constexpr DlgItemTemplate kGeneralSettingsItems[] = {
    {DlgItemKind::CheckBox, IDC_AUTOSTART, "Start when I log in", 7, 8, 222, 10},
    {DlgItemKind::CheckBox, IDC_AUTO_ANSWER, "Answer calls automatically", 7, 22, 199, 10},
    {DlgItemKind::CheckBox, IDC_PLAY_RINGTONE, "Play ringing tone when receive calls", 7, 37, 209, 10},
};

inline constexpr DlgTemplate kGeneralSettingsTemplate = {
    IDD_GENERAL_SETTINGS,
    "",
    265,
    126,
    "MS Shell Dlg",
    8,
    kGeneralSettingsItems,
    int(sizeof(kGeneralSettingsItems) / sizeof(kGeneralSettingsItems[0])),
};
