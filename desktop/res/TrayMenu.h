// Menu IDR_TRAY_MENU (the notification-area icon's menu) and the status label's menu.
#pragma once

#include "desktop/res/resource.h"

// The icon's menu: "Online Status" > "Busy" / "Available", a separator, "Quit".
inline constexpr char kTrayOnlineStatus[] = "Online Status";
struct TrayMenuItem {
    const char *text;
    int command;
};
inline constexpr TrayMenuItem kTrayStatusItems[] = {
    {"Busy", ID_STATUS_BUSY},
    {"Available", ID_STATUS_AVAILABLE},
};
inline constexpr TrayMenuItem kTrayQuitItem = {"Quit", ID_FILE_QUIT};

// The status label's owner-drawn menu.
inline constexpr TrayMenuItem kStatusMenuItems[] = {
    {"Online Status: Busy", ID_STATUSMENU_BUSY},
    {"Online Status: Available", ID_STATUSMENU_AVAILABLE},
};
