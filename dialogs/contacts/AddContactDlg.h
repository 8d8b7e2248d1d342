#pragma once
// CAddContactV4Dlg: the modeless "Add a contact" dialog. Its phone page adds a
// phone contact through the kernel; its user page searches the service's
// directory and lists what it finds in the embedded results pane, from which
// a user is added through the main window's contact request.
//
// One instance for the program's life; the window is made at the first Open
// and only hidden by closing. A search is idle or running (transaction
// pending, watchdog armed, busy bar turning, radios disabled); answers of
// another transaction are dropped. In forward mode the add answer goes to the
// forward target, else (and when no target was set) to the main window's
// add-result handler.
// GUI thread; kernel answers arrive as kSearchAnswer and kAddAnswer with heap
// payloads the handlers hand on or delete. Windows only.
#include <memory>

#include "controls/BusyProgressCtrl.h"
#include "controls/DialogResizer.h"
#include "dialogs/contacts/AddContactPages.h"
#include "dialogs/contacts/SearchResultsDlg.h"
#include "framework/Dialog.h"

struct IESearchInfoV2;

class CAddContactV4Dlg : public CDialog
{
public:
    static constexpr UINT kSearchAnswer = WM_APP + 0;
    static constexpr UINT kAddAnswer = WM_APP + 1;
    static constexpr UINT_PTR kWatchdogTimer = 1;
    static constexpr UINT kWatchdogMs = 20000;

    CAddContactV4Dlg(CWnd* owner, const TContactLinks& links);
    ~CAddContactV4Dlg() override;

    void Open(const CString& number, const CString& name, uint32_t group1, uint32_t group2);
    bool CloseIfOpen();
    void SetForwardTarget(HWND window, UINT message);
    void ApplyLanguage();

    // From the pages.
    bool StartSearch(IESearchInfoV2 criteria);
    void StopSearch();
    bool AddPhoneContact(CContactRecord contact);

    int GetCurrentPage() const { return m_page; }
    bool IsSearching() const { return m_busy.IsRunning(); }
    bool IsForwardMode() const { return m_forwardMode; }
    uint16_t GetPendingTransaction() const { return m_pending; }
    // Tests shorten the watchdog.
    void SetWatchdogMs(UINT ms) { m_watchdogMs = ms; }

    CAddContactPagePSTN m_pstn;
    CAddContactPageP2P m_p2p;
    CSearchResultsDlg m_results;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // the pages' buttons add; Enter never ends the dialog
    void OnCancel() override { CloseIfOpen(); }
    afx_msg LRESULT OnSearchAnswer(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAddAnswer(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnPstnRadio();
    afx_msg void OnP2PRadio();
    DECLARE_MESSAGE_MAP()

private:
    void ShowPage(int page);
    void SizeForPage(bool withResults);
    int BottomBelow(int id, CWnd* page) const;
    void EnableRadios(bool enable);
    void ShowBusy(bool show);
    void EndSearch(bool failed, bool clearNumber);
    bool ResultsShown() const;
    CString GetItemText(int id) const;
    // The user radio's text (the translated template) with the product's name in it.
    void ShowUserRadioText();

    CWnd* m_owner;
    TContactLinks m_links;
    CLumBusyProgressCtrl m_busy{10, 0};
    CMyStatic m_searching;
    CDialogResizer m_resizer;
    int m_page = 0;
    uint16_t m_pending = 0;
    CString m_lastSearch;
    bool m_forwardMode = false;
    HWND m_forwardWindow = nullptr;
    UINT m_forwardMessage = 0;
    UINT m_watchdogMs = kWatchdogMs;
    int m_fixedWidth = 0;
    // the user radio's template text ("... %s ..."), before the product name
    CString m_userRadioTemplate;
    // the phone page's instruction of the last opening (a string-table id)
    UINT m_pstnInstructionId = 0;
    bool m_sizing = false;
};
