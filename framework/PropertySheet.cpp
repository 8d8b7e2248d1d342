/*
 * Wraps the system property sheet so that its pages and frame are bound to CPropertyPage and
 * CPropertySheet objects. CreateSheet turns the page list into the system's descriptors and
 * creates the sheet; PageCallback then binds each page window as it is made. From there the
 * sheet's PSN_ notices reach CPropertyPage::OnNotify, which calls the matching virtual method and
 * translates its answer. DoModal and Create both make a modeless system sheet; DoModal adds its
 * own message loop, which ContinueModal ends once the sheet reports no current page.
 */
#include "framework/PropertySheet.h"

#include "framework/CommonCtrls.h"
#include "framework/WinThread.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {

// The system creates a page's window on first show; this binds it to its object.
UINT CALLBACK PageCallback(HWND, UINT message, LPPROPSHEETPAGEA ppsp)
{
    // Sent just before the page window is created; a zero answer here would stop the creation.
    // lParam carries the object pointer that CreateSheet stored in the descriptor.
    if (message == PSPCB_CREATE) {
        auto* page = reinterpret_cast<CPropertyPage*>(ppsp->lParam);
        if (page && !page->m_hWnd)
            AfxHookWindowCreate(page);
        return TRUE;
    }
    return 0;
}

CString CaptionText(UINT nIDCaption)
{
    CString text;
    if (nIDCaption)
        text.LoadString(nIDCaption);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// CPropertyPage

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption)
    : CDialog(nIDTemplate), m_strCaption(CaptionText(nIDCaption))
{
}

CPropertyPage::CPropertyPage(LPCSTR lpszTemplateName, UINT nIDCaption)
    : CDialog(lpszTemplateName), m_strCaption(CaptionText(nIDCaption))
{
}

// Null when the parent window is not bound to a CPropertySheet.
CPropertySheet* CPropertyPage::GetParentSheet() const
{
    return DYNAMIC_DOWNCAST(CPropertySheet, FromHandlePermanent(::GetParent(m_hWnd)));
}

BOOL CPropertyPage::OnSetActive()
{
    // the first activation follows OnInitDialog, which loaded the controls
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

// FALSE from UpdateData keeps the user on this page, since OnNotify turns it into the TRUE that
// refuses the change.
BOOL CPropertyPage::OnKillActive()
{
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply()
{
    return TRUE;
}

void CPropertyPage::OnReset() {}

BOOL CPropertyPage::OnQueryCancel()
{
    return TRUE;
}

LRESULT CPropertyPage::OnWizardBack()
{
    return 0;
}

LRESULT CPropertyPage::OnWizardNext()
{
    return 0;
}

BOOL CPropertyPage::OnWizardFinish()
{
    return TRUE;
}

BOOL CPropertyPage::PreTranslateMessage(MSG*)
{
    // the sheet's dialog handling spans every page; leave the keys to it
    return FALSE;
}

// Answers notices sent by the sheet itself; those from the page's own controls go to CDialog. The
// virtual methods say TRUE for "go on", but several notices expect nonzero for "refuse", so those
// answers are inverted.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
    if (nmhdr->hwndFrom != ::GetParent(m_hWnd))
        return CDialog::OnNotify(wParam, lParam, pResult);
    switch (nmhdr->code) {
    case PSN_SETACTIVE:
        *pResult = OnSetActive() ? 0 : -1;
        return TRUE;
    case PSN_KILLACTIVE:
        *pResult = OnKillActive() ? FALSE : TRUE;
        return TRUE;
    // The refusal leaves the sheet open with the same page in front.
    case PSN_APPLY:
        *pResult = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        return TRUE;
    case PSN_RESET:
        OnReset();
        return TRUE;
    case PSN_QUERYCANCEL:
        *pResult = OnQueryCancel() ? FALSE : TRUE;
        return TRUE;
    // Passed on unchanged for Back and Next: 0 moves on, -1 stays, and another value names the
    // page to go to by its template resource.
    case PSN_WIZBACK:
        *pResult = OnWizardBack();
        return TRUE;
    case PSN_WIZNEXT:
        *pResult = OnWizardNext();
        return TRUE;
    case PSN_WIZFINISH:
        *pResult = OnWizardFinish() ? FALSE : TRUE;
        return TRUE;
    default:
        return CDialog::OnNotify(wParam, lParam, pResult);
    }
}

// ---------------------------------------------------------------------------
// CPropertySheet

CPropertySheet::CPropertySheet()
{
    CommonConstruct(nullptr, 0);
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
{
    m_strCaption = CaptionText(nIDCaption);
    CommonConstruct(pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
{
    m_strCaption = pszCaption;
    CommonConstruct(pParentWnd, iSelectPage);
}

void CPropertySheet::CommonConstruct(CWnd* pParentWnd, UINT iSelectPage)
{
    m_pParentWnd = pParentWnd;
    // version-1 sizes are understood by every comctl32
    m_psh.dwSize = PROPSHEETHEADERA_V1_SIZE;
    // Makes the system read the descriptors at ppsp instead of an array of page handles.
    m_psh.dwFlags = PSH_PROPSHEETPAGE;
    m_psh.nStartPage = iSelectPage;
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const
{
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<size_t>(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const
{
    auto it = std::find(m_pages.begin(), m_pages.end(), pPage);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    // Before the window exists the start page counts as the active one, the same value that
    // SetActivePage changes then.
    if (!m_hWnd)
        return GetPage(static_cast<int>(m_psh.nStartPage));
    auto page = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
    return DYNAMIC_DOWNCAST(CPropertyPage, FromHandlePermanent(page));
}

int CPropertySheet::GetActiveIndex() const
{
    if (!m_hWnd)
        return static_cast<int>(m_psh.nStartPage);
    return GetPageIndex(GetActivePage());
}

BOOL CPropertySheet::SetActivePage(int nPage)
{
    if (nPage < 0 || nPage >= GetPageCount())
        return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    return static_cast<BOOL>(::SendMessageA(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0));
}

void CPropertySheet::SetTitle(LPCSTR lpszText, UINT nStyle)
{
    m_strCaption = lpszText;
    // Only the PSH_PROPTITLE bit is taken from nStyle, so a caller cannot disturb the other header
    // flags. Without a window the text waits in m_strCaption for CreateSheet.
    m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (nStyle & PSH_PROPTITLE);
    if (m_hWnd)
        ::SendMessageA(m_hWnd, PSM_SETTITLEA, nStyle, reinterpret_cast<LPARAM>(m_strCaption.GetString()));
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags)
{
    // posted, as the system's own macro does: the sheet may be switching pages
    ::PostMessageA(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(dwFlags));
}

void CPropertySheet::SetFinishText(LPCSTR lpszText)
{
    ::SendMessageA(m_hWnd, PSM_SETFINISHTEXTA, 0, reinterpret_cast<LPARAM>(lpszText));
}

// A modal sheet is not destroyed here: ending the loop returns control to DoModal, which enables
// the owner first and then destroys the window.
void CPropertySheet::EndDialog(int nEndID)
{
    if (m_bModeless) {
        DestroyWindow();
        return;
    }
    EndModalLoop(nEndID);
}

// Gives the bound window or null; a sheet that already has a window, or has no pages, is refused.
HWND CPropertySheet::CreateSheet(HWND hWndParent, DWORD extraFlags)
{
    if (m_hWnd || m_pages.empty())
        return nullptr;
    AfxInitCommonControls();
    // The system walks the page array by each entry's dwSize: entries of the
    // version-1 size, which every comctl32 understands, packed end to end.
    const size_t stride = PROPSHEETPAGEA_V1_SIZE;
    // A member, because m_psh.ppsp points into it. With three pages the entries start at 0, stride
    // and 2 * stride; an array of the full structure could have a larger step than dwSize tells
    // the system.
    m_pageDescs.assign(m_pages.size() * stride, 0);
    size_t offset = 0;
    for (CPropertyPage* page : m_pages) {
        PROPSHEETPAGEA psp{};
        psp.dwSize = static_cast<DWORD>(stride);
        // Without PSP_USETITLE the tab takes its text from the dialog template's caption.
        psp.dwFlags = PSP_USECALLBACK | (page->m_strCaption.IsEmpty() ? 0 : PSP_USETITLE);
        psp.hInstance = AfxGetResourceHandle();
        psp.pszTemplate = page->m_lpszTemplateName;
        psp.pfnDlgProc = AfxDlgProc;
        psp.lParam = reinterpret_cast<LPARAM>(page);
        psp.pfnCallback = PageCallback;
        psp.pszTitle = page->m_strCaption.IsEmpty() ? nullptr : page->m_strCaption.GetString();
        page->m_psp = psp;
        // Set again for each creation, so a sheet object shown a second time also skips the extra
        // UpdateData on first activation.
        page->m_bFirstSetActive = true;
        std::memcpy(m_pageDescs.data() + offset, &psp, stride);
        offset += stride;
    }
    m_psh.dwFlags |= PSH_PROPSHEETPAGE | extraFlags;
    m_psh.hwndParent = hWndParent;
    m_psh.hInstance = AfxGetResourceHandle();
    m_psh.pszCaption = m_strCaption;
    m_psh.nPages = static_cast<UINT>(m_pages.size());
    // A start page past the end falls back to the first: 5 with three pages becomes 0.
    if (m_psh.nStartPage >= m_psh.nPages)
        m_psh.nStartPage = 0;
    m_psh.ppsp = reinterpret_cast<LPCPROPSHEETPAGEA>(m_pageDescs.data());

    // The hook must be in place before the call, as the sheet window is made inside it; the
    // comparison with m_hWnd below checks that the binding took place.
    AfxHookWindowCreate(this);
    auto hWnd = reinterpret_cast<HWND>(::PropertySheetA(&m_psh));
    AfxUnhookWindowCreate();
    if (!hWnd || hWnd == reinterpret_cast<HWND>(-1))
        return nullptr;
    if (m_hWnd != hWnd) {
        ::DestroyWindow(hWnd); // made but never bound: the object would not see it
        return nullptr;
    }
    m_bCreated = true;
    return hWnd;
}

INT_PTR CPropertySheet::DoModal()
{
    HWND owner = HwndOf(m_pParentWnd);
    if (!owner && AfxGetMainWnd())
        owner = AfxGetMainWnd()->m_hWnd;
    // Climbs from a child window to its top-level window, since disabling just the child would
    // leave the rest of that window usable.
    while (owner && (::GetWindowLongPtrA(owner, GWL_STYLE) & WS_CHILD))
        owner = ::GetParent(owner);
    bool enableOwner = false;
    // An owner that was already disabled, say by an outer modal dialog, is left alone and so is
    // not enabled at the end.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        enableOwner = true;
    }
    m_bModeless = false;
    // Stays the return value when the sheet cannot be created.
    m_nModalResult = -1;
    m_bContinueModal = true;
    // PSH_MODELESS makes PropertySheetA return the window at once, so messages run through this
    // framework's loop and not the system's.
    if (CreateSheet(owner, PSH_MODELESS) && ContinueModal())
        RunModalLoop(MLF_SHOWONIDLE);
    m_bContinueModal = false;
    // Enabled before the sheet is destroyed: a disabled owner cannot be activated, and the system
    // would bring some other window to the front.
    if (enableOwner)
        ::EnableWindow(owner, TRUE);
    if (owner && m_hWnd && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(owner);
    if (m_hWnd)
        DestroyWindow();
    // CreateSheet only adds flags, so the one added for this run is removed here.
    m_psh.dwFlags &= ~PSH_MODELESS;
    return m_nModalResult;
}

BOOL CPropertySheet::ContinueModal()
{
    // Asked first, so a loop ended through EndDialog stops without its result being replaced
    // below.
    if (!CWnd::ContinueModal())
        return FALSE;
    if (!m_hWnd)
        return TRUE; // still being created
    // the sheet has no current page once OK, Cancel or Finish ended it
    if (::SendMessageA(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0))
        return TRUE;
    // Read while the window still exists. A positive value means OK or Finish: 1 gives IDOK, or
    // ID_WIZFINISH in a wizard, while 0 or -1 gives IDCANCEL.
    const INT_PTR result = ::SendMessageA(m_hWnd, PSM_GETRESULT, 0, 0);
    if (result <= 0)
        m_nModalResult = IDCANCEL;
    else
        m_nModalResult = IsWizard() ? static_cast<int>(ID_WIZFINISH) : IDOK;
    return FALSE;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd)
{
    // A null argument keeps the parent given to the constructor.
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    m_bModeless = true;
    return CreateSheet(HwndOf(m_pParentWnd), PSH_MODELESS) != nullptr;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg)
{
    const bool keyboard = pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST;
    const bool mouse = pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST;
    // Other messages are left to normal dispatch. TRUE from the call below means the sheet has
    // already handled the message, so it must not be dispatched again.
    if (!keyboard && !mouse)
        return FALSE;
    // Tab and Ctrl+Tab across the pages and the sheet's buttons
    return static_cast<BOOL>(::SendMessageA(m_hWnd, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(pMsg)));
}
