#pragma once
// CChildDlgHistory: the main window's call-history pane ("CallList"): one
// skinned list of the kernel's history store, newest entry on top, each row
// carrying its entry id. The pane keeps no entries of its own: the store
// owns them, the rows show them (HistoryRowText). A resolving pass names
// calls and SMS by the contacts that hold their numbers, one row a tick.
// Entries added in a burst (the offline messages of a log-on) show in slices,
// one a turn of the message loop, each sorted and drawn once, so the window
// answers meanwhile; they are written once all are shown.
// GUI thread only.
#include <cstdint>
#include <vector>

#include "panes/HistoryMenu.h"
#include "skin/HistoryListCtrl.h"
#include "skin/SkinDialog.h"

class CHistoryStore;
class CQueuedMessage;
class CSms;
class IHistoryCall;
class IHistoryClick2Call;
class IHistoryPanesHost;

class CChildDlgHistory : public CSkinDialog
{
public:
    static constexpr UINT_PTR kDayTimer = 1;
    static constexpr UINT_PTR kResolveTimer = 2;
    static constexpr UINT kDayCheckMs = 5000;
    static constexpr UINT kResolveStepMs = 500;
    static constexpr UINT kResolveStartMs = 20000;
    // Shows the next slice of a burst, and writes the burst after its last.
    static constexpr UINT_PTR kAddedTimer = 3;
    // The rows a turn of the message loop shows at most, as they come and
    // in each slice.
    static constexpr int kSliceRows = 100;
    // What the message viewer (320 x 170 pixels) takes of a text and its sender.
    static constexpr size_t kViewerTextChars = 2000;
    static constexpr size_t kViewerTitleChars = 100;

    explicit CChildDlgHistory(CWnd* parent = nullptr);
    ~CChildDlgHistory() override;

    // Set by the main window before the window is created.
    void SetHost(IHistoryPanesHost* host) { m_host = host; }
    void SetStore(CHistoryStore* store) { m_store = store; }

    void LoadSkinImages(CSkinManager& manager);
    void ReloadList();
    void SaveHistory();
    void ClearHistory(bool deleteRecordings);
    void AddEntry(IHistoryCall* call);
    int32_t AddQueuedMessage(CQueuedMessage* message);
    int32_t AddSms(CSms* sms);
    void AddClick2Call(IHistoryClick2Call* session);
    void UpdateEntry(int32_t id);
    void UpdateSmsByGuid(const CString& guid);
    void ScheduleRefresh();
    // A contact renamed: the calls and SMS named after it take the new name,
    // and the rows under either name are shown again (a user contact's
    // display name is looked up as a row is filled). Written once.
    void RenameParty(const CString& oldName, const CString& newName);
    void FillItem(CHistoryListCtrl::TItem* item, bool reload);

    // The commands of the context menu, for the first selected row.
    void OnView();
    void OnCall();
    void OnPlayback();
    void OnDelete();
    void OnClearHistory();
    void OnAddToContacts();
    void OnCancelScheduledSms();

    // The context menu the selection gets (also what the tests read).
    THistoryMenu MenuForSelection() const;
    CHistoryListCtrl& List() { return m_list; }
    int ResolveCursor() const { return m_resolveCursor; }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;

protected:
    void OnOK() override {}     // a pane of the main window: Enter never ends it
    void OnCancel() override {} // nor does Escape
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    afx_msg void OnClose() {}
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);
    afx_msg LRESULT OnApp0(WPARAM, LPARAM) { return 0; }
    DECLARE_MESSAGE_MAP()

private:
    // In the main window's message viewer, when it has one.
    void ShowInViewer(int colourIndex, const CString& title, const CString& text);
    // Rows for the entries, filled, listed and sorted at once.
    void ShowRows(const int32_t* ids, size_t count, bool reload);
    // An entry added to the store without a save: shown now or in the next
    // slice, written after the burst.
    int32_t Added(int32_t id);
    void ShowAddedSlice();
    void SortRows();
    int32_t SelectedId() const;
    void ResolveStep();
    bool IsPlayableRecording(const CString& path);

    CHistoryListCtrl m_list;
    IHistoryPanesHost* m_host = nullptr;
    CHistoryStore* m_store = nullptr;
    int64_t m_dayStamp = 0;
    int32_t m_resolveCursor = 0;
    bool m_namesUnsaved = false;
    // added entries not shown yet, oldest first; rows shown since the last slice
    std::vector<int32_t> m_addedIds;
    int m_rowsThisTurn = 0;
    bool m_addedUnsaved = false;
    bool m_addedTimerSet = false;
};
