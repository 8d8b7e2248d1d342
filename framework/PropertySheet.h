#pragma once
// CPropertySheet and CPropertyPage: a tabbed dialog, or in wizard mode a
// sequence of pages with Back, Next and Finish, over the common controls'
// property sheet.
//
// Pages are dialog templates (DS_CONTROL | WS_CHILD); each page's window is
// made the first time it is shown and bound to its object like any dialog.
// The sheet tells a page of changes through these virtual calls:
//   OnSetActive   the page becomes current (FALSE skips it); from the second
//                 time on, the members are loaded into the controls first;
//   OnKillActive  the page is left (FALSE keeps it: the data exchange of
//                 UpdateData(TRUE) failed its checks);
//   OnWizardNext, OnWizardBack   0 goes on, -1 stays, a template id jumps;
//   OnWizardFinish  FALSE keeps the wizard open;
//   OnApply, OnReset, OnQueryCancel   OK/Apply, Cancel, and whether Cancel may close.
// DoModal runs the framework's own loop (so PreTranslateMessage works as in
// any dialog) and answers IDOK, IDCANCEL or, in wizard mode, ID_WIZFINISH.

#include "framework/Dialog.h"

#include <commctrl.h>
#include <prsht.h>

#include <vector>

class CPropertySheet;
class CTabCtrl;

constexpr INT_PTR ID_WIZBACK = 0x3023;
constexpr INT_PTR ID_WIZNEXT = 0x3024;
constexpr INT_PTR ID_WIZFINISH = 0x3025;

class CPropertyPage : public CDialog
{
    DECLARE_DYNAMIC(CPropertyPage)
public:
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    explicit CPropertyPage(LPCSTR lpszTemplateName, UINT nIDCaption = 0);

    CPropertySheet* GetParentSheet() const;

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    virtual BOOL OnQueryCancel();
    virtual LRESULT OnWizardBack();
    virtual LRESULT OnWizardNext();
    virtual BOOL OnWizardFinish();
    // A page never ends itself: Enter and Escape belong to the sheet.
    void OnOK() override {}
    void OnCancel() override {}
    BOOL PreTranslateMessage(MSG* pMsg) override;

    PROPSHEETPAGEA m_psp{};

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    friend class CPropertySheet;
    CString m_strCaption;
    bool m_bFirstSetActive = true;
};

class CPropertySheet : public CWnd
{
    DECLARE_DYNAMIC(CPropertySheet)
public:
    CPropertySheet();
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

    void AddPage(CPropertyPage* pPage) { m_pages.push_back(pPage); }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    int GetPageIndex(CPropertyPage* pPage) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage) { return SetActivePage(GetPageIndex(pPage)); }

    void SetTitle(LPCSTR lpszText, UINT nStyle = 0);
    void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
    BOOL IsWizard() const { return (m_psh.dwFlags & PSH_WIZARD) != 0; }
    // PSWIZB_BACK, PSWIZB_NEXT, PSWIZB_FINISH, PSWIZB_DISABLEDFINISH.
    void SetWizardButtons(DWORD dwFlags);
    void SetFinishText(LPCSTR lpszText);
    // Ends a modal sheet with the code, or destroys a modeless one.
    void EndDialog(int nEndID);

    virtual INT_PTR DoModal();
    // Modeless; the sheet lives until DestroyWindow.
    BOOL Create(CWnd* pParentWnd = nullptr);

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL ContinueModal() override;

    PROPSHEETHEADERA m_psh{};

protected:
    std::vector<CPropertyPage*> m_pages;
    CString m_strCaption;
    CWnd* m_pParentWnd = nullptr;

private:
    void CommonConstruct(CWnd* pParentWnd, UINT iSelectPage);
    // Builds the page descriptions and creates the sheet window bound to this object.
    HWND CreateSheet(HWND hWndParent, DWORD extraFlags);

    std::vector<BYTE> m_pageDescs;
    bool m_bModeless = false;
};
