#pragma once
// CModifyContactDlg: the modeless "Modify contact properties" dialog. A phone
// contact's names, address, country and numbers are edited; for a user of the
// service the numbers the user publishes are shown read-only and the list's
// owner keeps five numbers of his own. OK sends the contact, under the key it
// had, as request 10; the dialog is laid out anew for each contact type.
// One instance, made hidden with the main window; OK, Cancel, the close box
// and the end of the session hide it. GUI thread. Windows only.
#include "controls/InfoWnd.h"
#include "controls/Labels.h"
#include "dialogs/contacts/ContactDlgServices.h"
#include "framework/Dialog.h"
#include "kernel/ContactRecord.h"

class CCountryComboBox;
class CGdiImage;

class CModifyContactDlg : public CDialog
{
public:
    static constexpr int kLoggedOff = 3;

    CModifyContactDlg(CWnd* owner, const TContactLinks& links);
    ~CModifyContactDlg() override;

    void SetContact(CContactRecord contact);
    void ApplyLanguage();

    // How the last showing ended: IDOK, IDCANCEL or kLoggedOff (0 while shown).
    int GetResult() const { return m_result; }
    const CString& GetShownTitle() const { return m_shownTitle; }
    CInfoWnd& Info() { return m_info; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg void UpdateOkState();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void ApplyLayout();
    void RestoreLayout();
    void MoveControls(const int* ids, size_t count, int dy);
    void ShowControls(const int* ids, size_t count, bool show);
    void FitTitle();
    void Finish(int result);

    TContactLinks m_links;
    CContactRecord m_contact;
    int32_t m_type = 1;
    int m_ownKinds[CContactRecord::kNumbers] = {};
    CString m_suppliedLabels[CContactRecord::kNumbers];
    CString m_numbers[2 * CContactRecord::kNumbers]; // own five, then the supplied five
    CString m_title, m_shownTitle;
    CString m_firstName, m_middleName, m_lastName, m_company, m_email, m_street, m_zipCode, m_city,
        m_province;
    CInfoWnd m_info;
    CStaticAdvanced m_titleBar;
    CStaticAdvanced m_markers[4];
    CCountryComboBox* m_country = nullptr;
    CGdiImage* m_flags = nullptr;
    CRect m_templateRect;
    int m_suppliedHeight = 0; // top of group 1473 to top of group 1474
    int m_namesHeight = 0;    // top of the first-name edit to top of group 1473
    bool m_phoneLayout = false, m_userLayout = false;
    int m_result = 0;
    UINT m_loggedOff = 0;
};
