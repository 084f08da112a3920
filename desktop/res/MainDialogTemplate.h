// Template IDD_TARVOREMOTEAGENT_DIALOG: the main dialog, 410 x 220 dialog units, and its menu.
#pragma once

#include "desktop/res/DialogTemplate.h"
#include "desktop/res/resource.h"

// The three labels (painted by CLabelEx); the call panel covers the top of the dialog.
inline constexpr DlgItemTemplate kMainDialogItems[] = {
    {DlgItemKind::Static, IDC_STATUS_LABEL, "", 6, 206, 134, 12},
    {DlgItemKind::Static, IDC_CALL_STATE_LABEL, "", 305, 206, 97, 12},
    {DlgItemKind::Static, IDC_MESSAGE_LABEL, "", 18, 86, 374, 30},
};

inline constexpr DlgTemplate kMainDialogTemplate = {
    IDD_TARVOREMOTEAGENT_DIALOG,
    "Tarvo Remote Agent",
    410,
    220,
    "MS Shell Dlg",
    8,
    kMainDialogItems,
    int(sizeof(kMainDialogItems) / sizeof(kMainDialogItems[0])),
};

// Menu IDR_MAIN_MENU: each top-level menu with its one item.
struct MainMenuItem {
    const char *menu;
    const char *item;
    int command;
};
inline constexpr MainMenuItem kMainMenu[] = {
    {"File", "Quit", ID_FILE_QUIT},
    {"Tools", "Options", ID_TOOLS_OPTIONS},
    {"Help", "About", ID_HELP_ABOUT},
};
