#pragma once
// CHistoryCombo: a combo box that remembers what the user entered, most
// recent first, at most ten entries, kept in the application's profile (the
// section's "Count" and the entries "<prefix>00", "<prefix>01", ...). The
// log-on dialog keeps its user names in one, the main window its dialled
// numbers per account; the skinned combo boxes derive from it. While the list
// is open, Delete removes the highlighted entry and the pointer's item is
// selected as it moves. GUI thread only.

#include "framework/Controls.h"
#include "framework/String.h"

class CHistoryCombo : public CComboBox
{
public:
    static constexpr int kMaxEntries = 10;

    ~CHistoryCombo() override;

    void Load(const CString& section, const CString& prefix);
    void AddEntry(const CString& text);
    void SaveHistory();
    int FindEntry(const CString& text) const;
    int InsertString(int index, LPCSTR text)
    {
        return static_cast<int>(
            SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    CListBox& GetDropDownList() { return m_list; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT createStruct);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnNcMouseMove(UINT hitTest, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void SubclassDropDownList();
    void HoverSelect();
    CString EntryName(int index) const;

    CListBox m_list;
    CString m_section;
    CString m_prefix;
};
