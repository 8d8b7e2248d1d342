#pragma once
// The dialog in which the contacts pane asks for the number a contact card
// is sent to.
#define IDD_SMS_VCARD 1017
#define IDC_SMS_VCARD_NUMBER 1627
