#pragma once
// CSmsVcardDlg: asks for the telephone number a contact card goes to (the
// contacts pane's "send contact card"); Send keeps the typed number in
// m_number. Its template is in calls/SmsVcard.rc. Windows only.
#include "framework/DataExchange.h"
#include "framework/Dialog.h"

class CSmsVcardDlg : public CDialog
{
public:
    explicit CSmsVcardDlg(CWnd* parent = nullptr);

    CString m_number;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
