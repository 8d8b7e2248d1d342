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

void CChildDialog::OnCancel()
{
    // the dialog manager gives Escape to the page that has the focus, as the
    // page's frame is no dialog; the host's Cancel is the way out
    HWND host = ::GetAncestor(m_hWnd, GA_ROOT);
    if (host != nullptr && host != m_hWnd)
        ::PostMessageA(host, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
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
