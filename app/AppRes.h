#pragma once
// Resource ids of the program's own shell resources.
#define IDR_MAINFRAME 100 // the application icon
#define IDD_HIDDEN_MAIN 798
#define IDS_TOO_FEW_COLORS 195
#define IDD_PROBLEM_REPORT 751
#define IDC_CRASH_RESTART 1048
#define IDC_CRASH_DESCRIPTION 1020
#define IDC_CRASH_EXPLANATION 1289
#define IDS_CRASH_EXPLANATION 296
