// Resource ids of the desktop: dialog templates, controls, bitmaps and menu commands.
#pragma once

// Dialog templates
#define IDD_SIP_SETTINGS 130
#define IDD_DIALING_CONTROL 132
#define IDD_TARVOREMOTEAGENT_DIALOG 102
#define IDD_SCHEDULE_CALLBACK 133
#define IDD_GENERAL_SETTINGS 136
#define IDD_OPTIONS 137
#define IDD_SIP_ADVANCED 138

// Icons, menus and strings of the main dialog
#define IDR_MAINFRAME 128
#define IDR_MAIN_MENU 131
#define IDS_ABOUTBOX 101
#define IDM_ABOUTBOX 16

// Controls of IDD_TARVOREMOTEAGENT_DIALOG
#define IDC_STATUS_LABEL 1000
#define IDC_CALL_STATE_LABEL 1032
#define IDC_MESSAGE_LABEL 1033

// Commands of IDR_MAIN_MENU
#define ID_FILE_QUIT 32771
#define ID_TOOLS_OPTIONS 32772
#define ID_HELP_ABOUT 32773

// Menu IDR_TRAY_MENU (the notification-area icon's) and its commands besides ID_FILE_QUIT
#define IDR_TRAY_MENU 134
#define ID_STATUS_BUSY 32774
#define ID_STATUS_AVAILABLE 32776

// Commands of the status label's menu
#define ID_STATUSMENU_BUSY 4097
#define ID_STATUSMENU_AVAILABLE 4098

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

// Controls of IDD_SIP_SETTINGS
#define IDC_SIP_DOMAIN 1026
#define IDC_SIP_USER_ID 1027
#define IDC_SIP_PASSWORD 1028
#define IDC_SIP_PROXY 1029
#define IDC_ADVANCED_SETTINGS 1050

// Controls of IDD_OPTIONS
#define IDC_OPTIONS_TAB 1040

// Controls of IDD_SIP_ADVANCED
#define IDC_AVAILABLE_CODECS 1041
#define IDC_CODEC_MOVE 1042
#define IDC_ENABLED_CODECS 1043
#define IDC_CODEC_ORDER 1044
#define IDC_MICROPHONE 1045
#define IDC_SPEAKER 1046
#define IDC_STUN_SERVER 1047
#define IDC_ENABLE_ICE 1048
#define IDC_SIP_PORT 1049

// Controls of IDD_GENERAL_SETTINGS
#define IDC_AUTOSTART 1051
#define IDC_AUTO_ANSWER 1052
#define IDC_PLAY_RINGTONE 1053
// Controls of IDD_DIALING_CONTROL
#define IDC_ANSWER 1001
#define IDC_END_CALL 1002
#define IDC_CALL_BACK 1003
#define IDC_MUTE 1004
#define IDC_DO_NOT_CALL 1005
#define IDC_FIRST_NAME 1006
#define IDC_LAST_NAME 1007
#define IDC_EMAIL 1008
#define IDC_WEBSITE 1009
#define IDC_FAX 1010
#define IDC_COMPANY 1011
#define IDC_CITY 1014
#define IDC_STATE 1015
#define IDC_COUNTRY 1016
#define IDC_ZIP 1017
#define IDC_PHONE 1018
#define IDC_JOB_TITLE 1019
#define IDC_ADDRESS 1020
#define IDC_OTHER 1021
#define IDC_NOTES 1022
#define IDC_PRESET_NOTES 1023
#define IDC_DISPOSITION 1024
#define IDC_SAVE 1025
#define IDC_PLAY_MSG 1030
#define IDC_GREETING 1031

// A dialog's accept button (OK, Save, Apply) and reject button (Cancel), in every template.
inline constexpr int kAcceptButtonId = 1;
inline constexpr int kRejectButtonId = 2;
