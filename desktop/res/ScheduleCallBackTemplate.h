// Template IDD_SCHEDULE_CALLBACK: the "Schedule Call Back" dialog, 316 x 182 dialog units. The
// fields stand 4 units right of where the labels end, so that "Call Back Time:" keeps clear of its
// date box.
#pragma once

#include "desktop/res/DialogTemplate.h"
#include "desktop/res/resource.h"

inline constexpr DlgItemTemplate kScheduleCallBackItems[] = {
    {DlgItemKind::Static, 0, "Call Back Time:", 9, 9, 51, 8},
    {DlgItemKind::DatePicker, IDC_CALLBACK_DATE, "", 64, 7, 100, 15},
    {DlgItemKind::TimePicker, IDC_CALLBACK_TIME, "", 176, 7, 68, 15},
    {DlgItemKind::Static, 0, "Phone:", 9, 34, 48, 8},
    {DlgItemKind::Edit, IDC_CB_PHONE, "", 64, 32, 101, 14},
    {DlgItemKind::Static, 0, "First name:", 9, 58, 48, 8},
    {DlgItemKind::Edit, IDC_CB_FIRST_NAME, "", 64, 56, 101, 14},
    {DlgItemKind::Static, 0, "Last name:", 9, 82, 48, 8},
    {DlgItemKind::Edit, IDC_CB_LAST_NAME, "", 64, 80, 101, 14},
    {DlgItemKind::Static, 0, "Notes:", 9, 106, 48, 8},
    {DlgItemKind::MultiEdit, IDC_CB_NOTES, "", 64, 104, 223, 43},
    {DlgItemKind::DefButton, kAcceptButtonId, "Save", 255, 160, 53, 16},
};

inline constexpr DlgTemplate kScheduleCallBackTemplate = {
    IDD_SCHEDULE_CALLBACK,
    "Schedule Call Back",
    316,
    182,
    "MS Shell Dlg",
    8,
    kScheduleCallBackItems,
    int(sizeof(kScheduleCallBackItems) / sizeof(kScheduleCallBackItems[0])),
};
