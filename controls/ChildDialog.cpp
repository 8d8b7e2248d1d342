#include "controls/ChildDialog.h"

#include "framework/Dc.h"

BEGIN_MESSAGE_MAP(CChildDialog, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CChildDialog::CChildDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

void CChildDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

bool CChildDialog::CanLeavePage(bool)
{
    return true;
}

HBRUSH CChildDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return brush;
}
