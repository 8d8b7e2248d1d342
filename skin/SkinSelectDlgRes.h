#pragma once
// Template and control ids of the skin selection dialog.
#define IDD_SELECT_SKIN 139
#define IDC_SKIN_PATH 1015
#define IDC_SKIN_BUILTIN 1016
#define IDC_SKIN_FROM_FILE 1017
#define IDC_SKIN_FROM_FOLDER 1018
#define IDC_SKIN_BROWSE_FILE 1047
#define IDC_SKIN_BROWSE_FOLDER 1048
#define IDC_SKIN_LIST 1095
#define IDC_SKIN_GROUP_SOURCE 1096
#define IDC_SKIN_GROUP_PATH 1097
