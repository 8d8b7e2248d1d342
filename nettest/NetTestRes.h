#pragma once
// Resource ids of the bandwidth-test page and its frame dialog.
#define IDD_BANDWIDTH_TEST_PAGE 1018
#define IDD_BANDWIDTH_TEST_FRAME 1036

#define IDC_BWT_UPLOAD_BAR 1628
#define IDC_BWT_DOWNLOAD_BAR 1040
#define IDC_BWT_VOICE_BAR 1630
#define IDC_BWT_DELAY 1618
#define IDC_BWT_LOST 1619
#define IDC_BWT_UPLOAD 1620
#define IDC_BWT_DOWNLOAD 1621
#define IDC_BWT_VOICE 1622
#define IDC_BWT_RATING_AREA 1636
#define IDC_BWT_LINK_AREA 1635
#define IDC_BWT_FRAME 1692
#define IDC_BWT_START 1541
#define IDC_BWT_ABORT 1047

// String-table ids of the page's texts.
#define IDS_BWT_CAPTION 845
#define IDS_BWT_FAILED 854
#define IDS_BWT_RATING_LINK 821
