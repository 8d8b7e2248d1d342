#include "framework/Dialog.h"

#include "framework/WinThread.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

namespace {

// A template placed at (0, 0) without a centring style is centred on its
// owner, as dialogs of the framework are.
bool WantsCentring(LPCDLGTEMPLATE t)
{
    if (!t)
        return false;
    DWORD style;
    short x, y;
    const auto* words = reinterpret_cast<const WORD*>(t);
    if (words[0] == 1 && words[1] == 0xFFFF) { // DLGTEMPLATEEX
        const BYTE* p = reinterpret_cast<const BYTE*>(t);
        style = *reinterpret_cast<const DWORD*>(p + 12);
        x = *reinterpret_cast<const short*>(p + 18);
        y = *reinterpret_cast<const short*>(p + 20);
    } else {
        style = t->style;
        x = t->x;
        y = t->y;
    }
    if (style & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN | WS_CHILD))
        return false;
    return x == 0 && y == 0;
}

} // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEA(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd)
{
}

LPCDLGTEMPLATE CDialog::FindTemplate(LPCSTR name) const
{
    HINSTANCE inst = AfxGetResourceHandle();
    HRSRC res = ::FindResourceA(inst, name, MAKEINTRESOURCEA(5)); // RT_DIALOG
    if (!res)
        return nullptr;
    HGLOBAL data = ::LoadResource(inst, res);
    return data ? static_cast<LPCDLGTEMPLATE>(::LockResource(data)) : nullptr;
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE lpDialogTemplate, HWND hWndParent, HINSTANCE hInst)
{
    if (!lpDialogTemplate || m_hWnd)
        return FALSE;
    AfxInitCommonControls();
    m_creatingTemplate = lpDialogTemplate;
    AfxHookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamA(hInst, lpDialogTemplate, hWndParent, AfxDlgProc, 0);
    AfxUnhookWindowCreate();
    m_creatingTemplate = nullptr;
    if (!hWnd)
        return FALSE;
    if (m_hWnd != hWnd) {
        ::DestroyWindow(hWnd); // made but never bound: the object would not see it
        return FALSE;
    }
    m_bCreated = true;
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDHelp = nIDTemplate;
    return Create(MAKEINTRESOURCEA(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCSTR lpszTemplateName, CWnd* pParentWnd)
{
    m_lpszTemplateName = lpszTemplateName;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    return CreateIndirect(FindTemplate(lpszTemplateName), m_pParentWnd);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd)
{
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    HWND parent = HwndOf(m_pParentWnd);
    if (!parent && AfxGetMainWnd())
        parent = AfxGetMainWnd()->m_hWnd;
    return CreateDlgIndirect(lpDialogTemplate, parent, AfxGetResourceHandle());
}

HWND CDialog::PreModal()
{
    HWND owner = HwndOf(m_pParentWnd);
    const bool explicitOwner = owner != nullptr;
    if (!owner && AfxGetMainWnd())
        owner = AfxGetMainWnd()->m_hWnd;
    // a popup cannot be owned by a child window
    while (owner && (::GetWindowLongPtrA(owner, GWL_STYLE) & WS_CHILD))
        owner = ::GetParent(owner);
    if (!explicitOwner && owner)
        owner = ::GetLastActivePopup(owner);
    return owner;
}

INT_PTR CDialog::DoModal()
{
    LPCDLGTEMPLATE tmpl = m_lpszTemplateName ? FindTemplate(m_lpszTemplateName) : m_lpDialogTemplate;
    if (!tmpl)
        return -1;
    HWND owner = PreModal();
    bool enableOwner = false;
    if (owner && owner != ::GetDesktopWindow() && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        enableOwner = true;
    }
    m_nModalResult = -1;
    m_bContinueModal = true;
    // EndDialog in OnInitDialog ends the dialog before the loop starts
    if (CreateDlgIndirect(tmpl, owner, AfxGetResourceHandle()) && ContinueModal())
        RunModalLoop(MLF_SHOWONIDLE);
    m_bContinueModal = false;
    // The owner is enabled again before the dialog goes, so that the system
    // hands the activation back to it. The dialog is not hidden first: under
    // Wine's X11 driver every hide of a top-level window waits for a window
    // manager (two seconds without one).
    if (enableOwner)
        ::EnableWindow(owner, TRUE);
    DestroyWindow();
    if (owner && ::IsWindow(owner) && !::GetActiveWindow())
        ::SetActiveWindow(owner);
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    if (ContinueModal()) {
        EndModalLoop(nResult); // DoModal destroys the window
        return;
    }
    m_nModalResult = nResult;
    ::EndDialog(m_hWnd, nResult); // a modeless dialog is hidden
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    if (WantsCentring(m_creatingTemplate))
        CenterWindow();
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE; // the focus goes to the first control
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return; // the user has been told; the dialog stays
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    const bool keyboard = pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST;
    const bool mouse = pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST;
    if (!keyboard && !mouse)
        return FALSE;
    return ::IsDialogMessageA(m_hWnd, pMsg);
}
