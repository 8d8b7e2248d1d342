#pragma once
// CSearchDlg: the modeless "Search for contacts" dialog. It takes the
// criteria (text, country, province, city, language, and gender and age only
// beside another one), sends the search through the kernel and collects its
// answers in the embedded results pane. Idle (Search shown, inputs enabled)
// or searching (Stop Search shown, inputs disabled, busy bar turning, the
// transaction pending); answers of another transaction only stop the bar.
// One instance for the program's life; the window is made at the first Open
// and hidden by closing. GUI thread; kernel answers arrive as kSearchAnswer
// with heap payloads the handler deletes. Windows only.
#include "controls/BusyProgressCtrl.h"
#include "controls/CaptionDialog.h"
#include "controls/DialogResizer.h"
#include "controls/GdiImage.h"
#include "controls/XHtmlStatic.h"
#include "dialogs/contacts/SearchResultsDlg.h"

class CCountryComboBox;

class CSearchDlg : public CCaptionDialog
{
public:
    static constexpr UINT kSearchAnswer = WM_APP + 0;

    CSearchDlg(CWnd* owner, const TContactLinks& links);
    ~CSearchDlg() override;

    void Open(const CString& text);
    bool CloseIfOpen();
    void ApplyLanguage();
    void Reset();

    bool IsSearching() const { return m_busy.IsRunning(); }
    bool IsCollapsed() const { return m_collapsed; }
    uint16_t GetTransaction() const { return m_transaction; }

    CString m_searchText, m_province, m_city;
    CSearchResultsDlg m_results;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { CloseIfOpen(); }
    void OnCancel() override { CloseIfOpen(); }
    afx_msg void OnSearch();
    afx_msg void OnStop();
    afx_msg void OnInputChanged();
    afx_msg LRESULT OnSearchAnswer(WPARAM wParam, LPARAM lParam);
    afx_msg void OnClose() { CloseIfOpen(); }
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    // The size grip in the corner: drawn, its cursor, a drag from it.
    afx_msg void OnPaint();
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void FillBoxes();
    void EnableInputs(bool enable);
    void ShowBusy(bool show);
    void UpdateHeight();
    int CollapsedHeight() const;
    int ItemData(int id) const;

    CWnd* m_owner;
    TContactLinks m_links;
    CCountryComboBox* m_country;
    CGdiImage m_flags;
    CXHTMLStatic m_explanation;
    CLumBusyProgressCtrl m_busy{10, 0};
    CMyStatic m_searching;
    CDialogResizer m_resizer;
    uint16_t m_transaction = 0;
    bool m_collapsed = true;
    CRect m_initialClient;
    int m_frameHeight = 0;
    int m_frameWidth = 0;
};
