// Templates of the "SIP Settings" page (IDD_SIP_SETTINGS, 265 x 126 dialog units, a page of the
// Options dialog) and of the "Advanced Settings" dialog (IDD_SIP_ADVANCED, 286 x 274 units).
#pragma once

#include "desktop/res/DialogTemplate.h"
#include "desktop/res/resource.h"

// Labels right-aligned in the column 7 to 69; the "*" marks the required fields.
inline constexpr DlgItemTemplate kSipSettingsItems[] = {
    {DlgItemKind::RightStatic, 0, "User ID", 7, 14, 62, 8},
    {DlgItemKind::Edit, IDC_SIP_USER_ID, "", 80, 12, 118, 13},
    {DlgItemKind::Static, 0, "*", 202, 14, 8, 8},
    {DlgItemKind::RightStatic, 0, "Password", 7, 34, 62, 8},
    {DlgItemKind::PasswordEdit, IDC_SIP_PASSWORD, "", 80, 32, 118, 13},
    {DlgItemKind::Static, 0, "*", 202, 34, 8, 8},
    {DlgItemKind::RightStatic, 0, "Domain", 7, 53, 62, 8},
    {DlgItemKind::Edit, IDC_SIP_DOMAIN, "", 80, 51, 118, 13},
    {DlgItemKind::Static, 0, "*", 202, 53, 8, 8},
    {DlgItemKind::RightStatic, 0, "Proxy", 7, 73, 62, 8},
    {DlgItemKind::Edit, IDC_SIP_PROXY, "", 80, 71, 118, 13},
    {DlgItemKind::Button, IDC_ADVANCED_SETTINGS, "Advanced Settings", 79, 97, 118, 16},
};

// The SIP page's template: 265 x 126 units with an empty caption, since it is shown as a page
// inside the Options dialog's tab rather than as a window of its own. itemCount is worked out from
// the array's size, so it stays right (12 now) when items are added to or removed from
// kSipSettingsItems.
inline constexpr DlgTemplate kSipSettingsTemplate = {
    IDD_SIP_SETTINGS,
    "",
    265,
    126,
    "MS Shell Dlg",
    8,
    kSipSettingsItems,
    int(sizeof(kSipSettingsItems) / sizeof(kSipSettingsItems[0])),
};

// The two codec lists sit side by side, each 97 units wide. The left-right arrows lie between
// them, from 117 to 148: three units past the left list and four before the right one. The up-down
// arrows stand three units right of the enabled list. The drop-down lists' heights, 87 and 72,
// include their open lists. "(Default Port: 5060)" is only a label; the number edit left of it
// holds the port.
inline constexpr DlgItemTemplate kSipAdvancedItems[] = {
    {DlgItemKind::GroupBox, 0, "Voice Codecs", 7, 3, 271, 113},
    {DlgItemKind::Static, 0, "Available codecs", 17, 15, 97, 8},
    {DlgItemKind::ListView, IDC_AVAILABLE_CODECS, "", 17, 25, 97, 83},
    {DlgItemKind::HorzArrows, IDC_CODEC_MOVE, "", 117, 60, 31, 11},
    {DlgItemKind::Static, 0, "Enabled codecs", 152, 15, 97, 8},
    {DlgItemKind::ListView, IDC_ENABLED_CODECS, "", 152, 25, 97, 83},
    {DlgItemKind::VertArrows, IDC_CODEC_ORDER, "", 252, 52, 13, 28},
    {DlgItemKind::GroupBox, 0, "Audio Settings", 7, 119, 271, 52},
    {DlgItemKind::Static, 0, "Microphone", 15, 132, 53, 8},
    {DlgItemKind::DropDownList, IDC_MICROPHONE, "", 70, 130, 196, 87},
    {DlgItemKind::Static, 0, "Speaker", 15, 152, 53, 8},
    {DlgItemKind::DropDownList, IDC_SPEAKER, "", 70, 150, 196, 72},
    {DlgItemKind::GroupBox, 0, "NAT (For firewall traversal)", 7, 174, 271, 42},
    {DlgItemKind::Static, 0, "STUN Server", 15, 188, 53, 8},
    {DlgItemKind::Edit, IDC_STUN_SERVER, "", 70, 186, 196, 12},
    {DlgItemKind::CheckBox, IDC_ENABLE_ICE, "Enable ICE", 15, 202, 63, 10},
    {DlgItemKind::GroupBox, 0, "Port", 7, 218, 271, 28},
    {DlgItemKind::Static, 0, "SIP Port", 15, 230, 53, 8},
    {DlgItemKind::NumberEdit, IDC_SIP_PORT, "", 70, 228, 45, 12},
    {DlgItemKind::Static, 0, "(Default Port: 5060)", 121, 230, 100, 8},
    {DlgItemKind::DefButton, kAcceptButtonId, "Apply", 176, 253, 50, 14},
    {DlgItemKind::Button, kRejectButtonId, "Cancel", 229, 253, 50, 14},
};

// The dialog is 286 x 274 units. The Apply and Cancel row ends at 253 + 14 = 267, inside the
// client height. itemCount comes to 22 from the array's size.
inline constexpr DlgTemplate kSipAdvancedTemplate = {
    IDD_SIP_ADVANCED,
    "Advanced Settings",
    286,
    274,
    "MS Shell Dlg",
    8,
    kSipAdvancedItems,
    int(sizeof(kSipAdvancedItems) / sizeof(kSipAdvancedItems[0])),
};
