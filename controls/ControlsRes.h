#pragma once
// Resource ids of the common controls' own dialogs and pictures.
#define IDD_BUSY 175
#define IDC_BUSY_TEXT 1075
#define IDC_BUSY_ANIMATION 1076
#define IDC_BUSY_ABORT 1047
#define IDR_BUSY_AVI 177
#define IDD_ERROR_REPORT 146
#define IDC_ERROR_TEXT 1019
#define IDB_SPLASH 812
#define IDR_QUALITY_1 947
#define IDR_QUALITY_0 948
#define IDR_QUALITY_5 949
#define IDR_QUALITY_3 950
#define IDR_QUALITY_4 951
#define IDR_QUALITY_2 952
#define IDR_DIAL_1 1071
#define IDR_DIAL_2 1072
#define IDR_DIAL_3 1073
