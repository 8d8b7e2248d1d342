#pragma once
// Resource ids of the dial pad, SMS, call history and start panes: the
// templates and controls carry the system's own numbers; the ids the system
// leaves open are in 32000-32999.

#define IDD_HP_NUMPAD 163
#define IDD_HP_HISTORY 165
#define IDD_HP_START 723
#define IDD_HP_SMS 854

// dial pad
#define IDC_HP_KEY_0 1003
#define IDC_HP_KEY_HASH 1014
#define IDC_HP_NUMPAD_INFO 1382

// call history
#define IDC_HP_HISTORY_LIST 1479

// SMS
#define IDC_HP_SMS_TEXT 1020
#define IDC_HP_SMS_CALLERID 1095
#define IDC_HP_SMS_NOW 1097
#define IDC_HP_SMS_LATER 1098
#define IDC_HP_SMS_PHONEBOOK 1099
#define IDC_HP_SMS_BUTTON1100 1100
#define IDC_HP_SMS_SEND 1482
#define IDC_HP_SMS_ST_RECIPIENT 1483
#define IDC_HP_SMS_ST_CALLERID 1484
#define IDC_HP_SMS_ST_TEXT 1485
#define IDC_HP_SMS_ST_TIMETOSEND 1488
#define IDC_HP_SMS_DATE 1490
#define IDC_HP_SMS_TIME 1491
#define IDC_HP_SMS_ST_NOW 1494
#define IDC_HP_SMS_ST_LATER 1496
#define IDC_HP_SMS_CHARSLEFT 1497
#define IDC_HP_SMS_RECIPIENTS 1498
#define IDC_HP_SMS_CURRENTTIME 1499
#define IDC_HP_SMS_FREE 1500
#define IDC_HP_SMS_MOREINFO 1501

// start page
#define IDC_HP_START_CREDIT 1249
#define IDC_HP_START_ACCOUNT 1250
#define IDC_HP_START_CONTACTS 1251
#define IDC_HP_START_LINK 1252
#define IDC_HP_START_BUY 1253
#define IDC_HP_START_COUNT 1254
#define IDC_HP_START_EXPIRATION 1255
