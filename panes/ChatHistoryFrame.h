#pragma once
// CChatHistoryFrame: the viewer of one peer's chat history, a top-level window
// the main window makes once, hidden, and shows for a peer. Closing only hides
// it. A tool bar refreshes the view or deletes the peer's history (after
// asking); the style sheet ChatHistory.xsl is written beside the histories,
// with the column headings of the user-interface language, when it is
// missing, older than this program's, or after a change of language.
//
// CChatHistoryView: the view. There is no web-browser engine here to apply the
// style sheet, so the view shows the same table the style sheet makes (date,
// time, from, to, message; by conversation, then as recorded, odd
// conversations striped) in a report list, read from the file it is sent to.
// Peer texts are shown as plain text.
//
// GUI thread only. Windows only.
#include <windows.h>

#include <string>
#include <vector>

#include "framework/ImageList.h"
#include "framework/String.h"
#include "framework/Wnd.h"
#include "panes/ChatHistory.h"

// What the viewer asks of the main window and the kernel.
class IChatHistoryHost
{
public:
    virtual CString GetUserName() = 0;
    // The caption of the viewer's questions.
    virtual CString GetProductName() = 0;
    virtual bool GetDataFolder(const CString& userName, CString& folder) = 0;
    // The per-user setting Revision/ChatHistoryStyleSheet (default 1); the
    // setter saves the settings when the value changed.
    virtual int GetStyleSheetRevision() = 0;
    virtual void SetStyleSheetRevision(int revision) = 0;
    virtual void SaveWindowPosition(HWND window, const char* name) = 0;
    virtual void RestoreWindowPosition(HWND window, const char* name) = 0;
    // Removes one value of the program's "WindowPositions" key.
    virtual void DeleteWindowPositionValue(const char* name) = 0;

protected:
    ~IChatHistoryHost() = default;
};

class CChatHistoryView : public CWnd
{
public:
    bool Create(CWnd* parent, UINT id);
    // Shows the history file at the path (empty rows when it is missing or
    // cannot be read).
    void Navigate(const CString& path);
    const CString& GetLocation() const { return m_location; }
    const std::vector<chat_history::TRow>& GetRows() const { return m_rows; }
    // The column headings, in the order of the style sheet.
    void SetHeadings(const CString (&headings)[5]);

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnRButtonDown(UINT /*flags*/, CPoint /*point*/) {}
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    DECLARE_MESSAGE_MAP()

private:
    HWND m_list = nullptr;
    CString m_location;
    std::vector<chat_history::TRow> m_rows;
};

class CChatHistoryFrame : public CWnd
{
public:
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 500;
    static constexpr char kPositionName[] = "MessageHistory";

    explicit CChatHistoryFrame(IChatHistoryHost& host);

    // Made hidden, with the desktop as parent.
    bool CreateFrame();
    void ShowHistory(const CString& peerUserName);
    void Refresh();
    void UpdateTexts();
    // True when the style sheet was written.
    bool WriteStyleSheet(bool force);

    const CString& GetPeer() const { return m_peer; }
    CChatHistoryView& GetView() { return m_view; }
    HWND GetToolBar() const { return m_toolBar; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnClose();
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnRefresh();
    afx_msg void OnDeleteHistory();
    DECLARE_MESSAGE_MAP()

private:
    bool HistoryPath(CString& path);
    void SetButtonTexts();

    static constexpr int kToolImageSize = 16;

    IChatHistoryHost& m_host;
    HWND m_toolBar = nullptr;
    // the tool bar's pictures; the bar only borrows the list
    CImageList m_toolImages;
    CChatHistoryView m_view;
    CString m_peer;
};
