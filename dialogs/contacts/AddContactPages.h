#pragma once
// The two pages of the add-contact dialog, borderless children it creates and
// shows one at a time:
// - CAddContactPageP2P: the search text for a user of the service; Search
//   hands the criteria to the dialog, which runs the search.
// - CAddContactPagePSTN: names, address, country and up to five numbers of a
//   phone contact; "Add Contact" builds the record and hands it to the
//   dialog, which checks the numbers and sends the request.
// GUI thread. Windows only.
#include "contacts/CountryPickers.h"
#include "controls/ChildDialog.h"
#include "controls/GdiImage.h"
#include "controls/InfoWnd.h"
#include "controls/Labels.h"
#include "controls/SmallControls.h"
#include "controls/XHtmlStatic.h"
#include "dialogs/contacts/ContactDlgRules.h"
#include "dialogs/contacts/ContactDlgServices.h"

class CAddContactV4Dlg;

class CAddContactPageP2P : public CChildDialog
{
public:
    // WM_APP+3 from the dialog: the search ended (wParam 1: it failed).
    static constexpr UINT kSearchEnded = WM_APP + 3;

    CAddContactPageP2P(CAddContactV4Dlg& dialog, const TContactLinks& links);

    void SetSearchText(const CString& text);
    void SetInstruction(const CString& html) { m_instruction.SetText(html); }
    void ApplyLanguage();
    void Search();

    CString m_searchText;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnSearchClicked() { Search(); }
    afx_msg void OnStopClicked();
    afx_msg void OnSearchTextUpdate();
    afx_msg LRESULT OnSearchEnded(WPARAM failed, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void ShowSearchButton(bool search);

    CAddContactV4Dlg& m_dialog;
    TContactLinks m_links;
    CXHTMLStatic m_instruction;
};

class CAddContactPagePSTN : public CChildDialog
{
public:
    static constexpr int kNumberIds[CContactRecord::kNumbers] = {1101, 1102, 1514, 1515, 1516};
    static constexpr int kKindIds[CContactRecord::kNumbers] = {1095, 1096, 1097, 1098, 1099};

    CAddContactPagePSTN(CAddContactV4Dlg& dialog, const TContactLinks& links);

    void SetPreset(const CString& number, const CString& name, uint32_t group1, uint32_t group2, int country);
    void SetInstruction(const CString& html) { m_instruction.SetText(html); }
    void ApplyLanguage();
    void ApplyMarkerStyle();
    void AddContact();
    void ClearFields();
    void HideInfo() { m_info.Hide(); }
    // The number row's edit for the dialog's check (null when hidden).
    CWnd* VisibleNumberEdit(int row);
    CInfoWnd& Info() { return m_info; }
    const CPhoneRows& Rows() const { return m_rows; }

    TPhoneContactFields m_fields;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnNameOrFirstNumberUpdate();
    afx_msg void OnNumberUpdate(UINT id);
    afx_msg void OnAddClicked() { AddContact(); }
    afx_msg void OnClearClicked() { ClearFields(); }
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateState();
    void ShowRows();
    bool FocusInCombo() const;

    CAddContactV4Dlg& m_dialog;
    TContactLinks m_links;
    CInfoWnd m_info;
    CXHTMLStatic m_instruction;
    CStaticAdvanced m_markers[7];
    CStaticAdvanced m_notes[2];
    CSeparator m_separators[2];
    CCountryComboBox m_country;
    CGdiImage m_flags;
    CPhoneRows m_rows;
};
