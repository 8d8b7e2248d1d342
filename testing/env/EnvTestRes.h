/*
 * Numbers by which the platform checks find their dialog, controls and picture.
 */
#pragma once
#define IDD_PROBE 100
#define IDC_PROBE_EDIT 1001
#define IDC_PROBE_LIST 1002
#define IDR_PROBE_PNG 200
