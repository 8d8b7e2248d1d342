#pragma once
// Resource ids of the program's own shell resources.
#define IDR_MAINFRAME 100 // the application icon
#define IDD_HIDDEN_MAIN 798
#define IDS_TOO_FEW_COLORS 195
