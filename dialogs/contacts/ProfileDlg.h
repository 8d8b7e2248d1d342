#pragma once
// CProfileDlg: the contact-profile card, a compact read-only tool window laid
// out anew for every contact: picture, names, presence, then only the rows
// that have data, stacked from the top, and the height follows. Its numbers
// are links that call; a homepage (another user's text) opens only as a web
// address through the outside-link helper; "Add contact" asks the main window
// to send a contact request.
// One instance, made hidden with the main window. GUI thread. Windows only.
#include "controls/GdiImageCtrl.h"
#include "controls/Labels.h"
#include "dialogs/contacts/ContactDlgServices.h"
#include "framework/Dialog.h"
#include "kernel/ContactRecord.h"

class CProfileDlg : public CDialog
{
public:
    static constexpr int kGap = 5;

    CProfileDlg(CWnd* owner, const TContactLinks& links);
    ~CProfileDlg() override;

    // null keeps the contact shown; offerAdd shows "Add contact".
    void SetContact(const CContactRecord* contact, bool offerAdd);
    const CContactRecord& GetContact() const { return m_contact; }
    int GetStatusIcon() const { return m_statusIcon; }
    // Tests fix the day the age is counted on.
    void SetToday(int year, int month, int day);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // a card to read: Enter has nothing to confirm
    void OnCancel() override { OnClose(); }
    afx_msg void OnClose();
    afx_msg void OnAddContact();
    afx_msg void OnNumberLink(UINT id);
    afx_msg void OnVoipLink();
    afx_msg LRESULT OnHomepageClicked(WPARAM, LPARAM);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void ShowPicture();
    void Fill();
    void LayOut();
    void ShowRow(int label, int value, bool show);
    void SetItem(int id, const CString& text);
    void Today(int& year, int& month, int& day) const;

    CWnd* m_owner;
    TContactLinks m_links;
    CContactRecord m_contact;
    bool m_offerAdd = false;
    CGdiImageCtrl m_picture;
    CStaticAdvanced m_title;
    CHyperlinkButton m_links6[6];
    CMyHyperLink m_homepage;
    HIMAGELIST m_statusImages = nullptr;
    HICON m_icon = nullptr;
    int m_statusIcon = 0;
    int m_todayYear = 0, m_todayMonth = 0, m_todayDay = 0;
};
