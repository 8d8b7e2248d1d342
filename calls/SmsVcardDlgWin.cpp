/*
 * Ties the dialog's number field to m_number, so DDX_Text copies it either way.
 */
#include "calls/SmsVcardDlg.h"

#include "calls/SmsVcardRes.h"

CSmsVcardDlg::CSmsVcardDlg(CWnd* parent) : CDialog(IDD_SMS_VCARD, parent) {}

void CSmsVcardDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_SMS_VCARD_NUMBER, m_number);
}
