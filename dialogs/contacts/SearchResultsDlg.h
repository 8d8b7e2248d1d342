#pragma once
// CSearchResultsDlg: the pane of users found by a search, embedded as a child
// by the contact search dialog and by the add-contact dialog. It lists heap
// contact records it owns (one per row), sorts them by a clicked column and
// offers the selected user's profile, a contact request and a call.
// GUI thread. Windows only.
#include <vector>

#include "controls/BusyProgressCtrl.h"
#include "controls/DialogResizer.h"
#include "controls/ThemedControls.h"
#include "controls/XHtmlStatic.h"
#include "dialogs/contacts/ContactDlgServices.h"
#include "framework/CommonCtrls.h"
#include "framework/Dialog.h"

// The busy bar and the "Searching..." text of a dialog that hosts the pane
// (its items IDC_BUSY_BAR and IDC_SEARCHING_TEXT), set up as both search
// dialogs show them while a search runs; the dialog shows and hides them.
void AttachSearchIndicator(CWnd* dialog, CLumBusyProgressCtrl& bar, CMyStatic& text);

class CSearchResultsDlg : public CDialog
{
public:
    explicit CSearchResultsDlg(const TContactLinks& links);
    ~CSearchResultsDlg() override;

    BOOL Create(CWnd* parent, UINT id);

    // Takes the record over and appends a row; an existing order is not
    // applied again.
    void AddResult(CContactRecord* contact);
    void ClearResults();
    // true: the list (enabled), count, frame and buttons (disabled until a
    // row is chosen); false: all of them hidden. The no-results text goes.
    void ShowResults(bool show);
    // The pane with only this HTML text.
    void SetNoResultsText(const CString& html);
    int GetResultCount() const;
    // A click on the sorted column reverses it, on another sorts it ascending.
    void SortByColumn(int column);
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_sortAscending; }
    // The record of the selected row; null without one.
    const CContactRecord* GetSelected() const;
    CString GetRowText(int row, int column) const;
    void SelectRow(int row);

    // After a change of language (the host translated the pane's templates):
    // the column headings and the count, made from the string table.
    void ApplyLanguage();

    void ViewProfile();
    void AddSelected();
    void CallSelected();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}     // a pane of the search dialogs: Enter never ends it
    void OnCancel() override {} // nor does Escape
    afx_msg void OnColumnClick(NMHDR* header, LRESULT* result);
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnDoubleClick(NMHDR* header, LRESULT* result);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnViewProfile() { ViewProfile(); }
    afx_msg void OnAddSelected() { AddSelected(); }
    afx_msg void OnCallSelected() { CallSelected(); }
    DECLARE_MESSAGE_MAP()

private:
    void UpdateCount();
    void UpdateButtons();
    void ShowSortMark();
    CContactRecord* RecordAt(int row) const;

    TContactLinks m_links;
    CListCtrl m_list;
    CXHTMLStatic m_noResults;
    CDialogResizer m_resizer;
    int m_sortColumn = 0;
    bool m_sortAscending = true;
};
