// Resource ids of the desktop: dialog templates, controls, bitmaps and menu commands.
#pragma once

// Dialog templates
#define IDD_SCHEDULE_CALLBACK 133

// Bitmaps and cursors
#define IDC_HAND_CURSOR 129
#define IDB_STATUS_ICONS 135

// Controls of IDD_SCHEDULE_CALLBACK
#define IDC_CALLBACK_DATE 1034
#define IDC_CALLBACK_TIME 1035
#define IDC_CB_FIRST_NAME 1036
#define IDC_CB_LAST_NAME 1037
#define IDC_CB_NOTES 1038
#define IDC_CB_PHONE 1039

// Standard command ids
#define IDOK 1
#define IDCANCEL 2
