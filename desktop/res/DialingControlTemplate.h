// Template IDD_DIALING_CONTROL: the call panel, a child dialog of 410 x 201 dialog units created
// hidden, with the record's fifteen edits, the five call buttons, Save and the disposition row. The
// greeting row below the panel's height stays hidden.
#pragma once

#include "desktop/res/DialogTemplate.h"
#include "desktop/res/resource.h"

inline constexpr DlgItemTemplate kDialingControlItems[] = {
    // The record fields: labels left of their edits, at the edits' height, ending three units before
    // the edit (the longest texts need all of their 37 units in DejaVu Sans).
    {DlgItemKind::GroupBox, 0, "", 7, 4, 313, 158},
    {DlgItemKind::Static, 0, "First name:", 14, 16, 37, 8},
    {DlgItemKind::Edit, IDC_FIRST_NAME, "", 54, 14, 99, 12},
    {DlgItemKind::Static, 0, "Last name:", 166, 16, 37, 8},
    {DlgItemKind::Edit, IDC_LAST_NAME, "", 206, 14, 99, 12},
    {DlgItemKind::Static, 0, "Phone:", 14, 33, 37, 8},
    {DlgItemKind::Edit, IDC_PHONE, "", 54, 31, 99, 12},
    {DlgItemKind::Static, 0, "Email:", 166, 33, 37, 8},
    {DlgItemKind::Edit, IDC_EMAIL, "", 206, 31, 99, 12},
    {DlgItemKind::Static, 0, "Company:", 14, 50, 37, 8},
    {DlgItemKind::Edit, IDC_COMPANY, "", 54, 48, 99, 12},
    {DlgItemKind::Static, 0, "Job title:", 166, 50, 37, 8},
    {DlgItemKind::Edit, IDC_JOB_TITLE, "", 206, 48, 99, 12},
    {DlgItemKind::Static, 0, "Address:", 14, 67, 37, 8},
    {DlgItemKind::Edit, IDC_ADDRESS, "", 54, 65, 99, 12},
    {DlgItemKind::Static, 0, "City:", 166, 67, 37, 8},
    {DlgItemKind::Edit, IDC_CITY, "", 206, 65, 99, 12},
    {DlgItemKind::Static, 0, "State:", 14, 84, 37, 8},
    {DlgItemKind::Edit, IDC_STATE, "", 54, 82, 61, 12},
    {DlgItemKind::Static, 0, "Country:", 123, 84, 32, 8},
    {DlgItemKind::Edit, IDC_COUNTRY, "", 155, 82, 66, 12},
    {DlgItemKind::Static, 0, "ZIP:", 231, 84, 17, 8},
    {DlgItemKind::Edit, IDC_ZIP, "", 248, 82, 57, 12},
    {DlgItemKind::Static, 0, "Website:", 14, 101, 37, 8},
    {DlgItemKind::Edit, IDC_WEBSITE, "", 54, 99, 99, 12},
    {DlgItemKind::Static, 0, "Fax:", 166, 101, 37, 8},
    {DlgItemKind::Edit, IDC_FAX, "", 206, 99, 99, 12},
    {DlgItemKind::Static, 0, "Other:", 14, 118, 37, 8},
    {DlgItemKind::Edit, IDC_OTHER, "", 54, 116, 251, 12},
    {DlgItemKind::Static, 0, "Notes:", 14, 135, 37, 8},
    {DlgItemKind::MultiEdit, IDC_NOTES, "", 54, 133, 194, 22},
    {DlgItemKind::Button, IDC_PRESET_NOTES, "Preset Notes\n<<", 254, 134, 51, 20},
    // The call buttons.
    {DlgItemKind::GroupBox, 0, "", 328, 4, 73, 158},
    {DlgItemKind::Button, IDC_ANSWER, "Answer", 336, 13, 59, 23},
    {DlgItemKind::Button, IDC_END_CALL, "End Call", 336, 42, 59, 23},
    {DlgItemKind::Button, IDC_MUTE, "Mute", 336, 73, 59, 23},
    {DlgItemKind::Button, IDC_CALL_BACK, "Call Back", 336, 104, 59, 23},
    {DlgItemKind::Button, IDC_DO_NOT_CALL, "Do Not Call", 336, 135, 59, 23},
    // The disposition row: the agent cannot choose, the course of the call selects.
    {DlgItemKind::GroupBox, 0, "", 7, 165, 314, 29},
    {DlgItemKind::Static, 0, "Call disposition:", 17, 176, 55, 8, DlgItemStyle::Disabled},
    {DlgItemKind::DropDown, IDC_DISPOSITION, "", 72, 174, 231, 116, DlgItemStyle::Disabled},
    {DlgItemKind::Button, IDC_SAVE, "Save", 336, 167, 59, 27},
    // The greeting row, below the panel's height; never shown.
    {DlgItemKind::GroupBox, 0, "", 7, 198, 314, 28, DlgItemStyle::Hidden},
    {DlgItemKind::DropDownList, IDC_GREETING, "", 59, 207, 144, 133, DlgItemStyle::Hidden},
    {DlgItemKind::Button, IDC_PLAY_MSG, "Play Msg", 209, 206, 69, 15, DlgItemStyle::Hidden},
};

inline constexpr DlgTemplate kDialingControlTemplate = {
    IDD_DIALING_CONTROL,
    "",
    410,
    201,
    "MS Shell Dlg",
    8,
    kDialingControlItems,
    int(sizeof(kDialingControlItems) / sizeof(kDialingControlItems[0])),
};
