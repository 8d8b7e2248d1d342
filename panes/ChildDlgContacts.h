#pragma once
// CChildDlgContacts: the main window's contacts pane. It holds the contact
// list and keeps it in step with the kernel's contacts, groups and most-used
// destinations (the main window calls the list-maintenance operations from its
// kernel-event handling); it turns what the user does on the list into calls
// of the main window and kernel requests, and shows the context menus, the
// tooltip with its contact card and the rate hint.
//
// Enter, Escape and WM_CLOSE never close it. GUI thread only.
#include "panes/ContactListCtrl.h"
#include "panes/ContactsPaneHost.h"
#include "skin/SkinDialog.h"

#include <commctrl.h>

#include <cstdint>
#include <memory>

class CContactRecord;

class CChildDlgContacts : public CSkinDialog
{
public:
    static constexpr UINT kAddGroupAnswer = WM_APP + 6;
    static constexpr UINT kRateAnswer = WM_APP + 25;
    static constexpr int kRateTimeoutMs = 5000;
    // The heading of the Outlook contacts: an id no group of the service can
    // have (those are the bits of a 64-bit group mask).
    static constexpr int kOutlookGroupId = 1000;
    static constexpr const char* kOutlookGroupTitle = "Your Outlook Contacts";

    CChildDlgContacts(IContactsPaneHost& host, IContactsPaneKernel& kernel, CWnd* parent = nullptr);
    ~CChildDlgContacts() override;

    // Creates the pane's window from its template as a child of the parent.
    BOOL CreatePane(CWnd* parent);
    // The images of the view "contacts" of the skin.
    void LoadSkinImages(CSkinManager& manager);
    CContactListCtrl& List() { return *m_list; }

    // --- list maintenance (the main window, from the kernel's events)
    void ClearList();
    // A contact's item as the kernel's record has it (added when missing);
    // an Outlook contact's numbers come from its own list and it sits under
    // the Outlook heading, whatever refresh makes it.
    void RefreshList(const CString* oldKey, const CString& key, int contactType, bool* added = nullptr);
    void RemoveContactItem(const CString& key, int contactType);
    void UpdateGroupItem(int groupId, bool* added = nullptr);
    void RemoveGroupItem(int groupId);
    void RefreshMostUsedEntry(const CString& destination, int destinationType, bool* added = nullptr);
    void UpdateListView();
    // A fill of many items (the log-on): the list sorts once at the end.
    void BeginBulkUpdate();
    void EndBulkUpdate();
    // Items that come one message at a time (a library reading Outlook's
    // contacts): shown as they come, sorted once at the release.
    void HoldSort(bool hold);
    // A change of language: the list's own texts, and a rate hint asked again.
    void ApplyLanguage();

    // --- commands
    void CallContact(const CContactRecord& contact, bool phoneToPhone);
    // The main window's Delete key in the list: Delete Contact for a contact,
    // Delete Group for a group; false when the selection is neither.
    bool DeleteSelection();
    // The main window's Insert key in the contacts view: Add Contact.
    void OnInsertKey();
    void OnCommandId(UINT id);
    // The context menu for the present selection (built and translated, not
    // shown); the caller destroys it. Null when no menu goes with the selection.
    HMENU BuildContextMenu();

    // --- tooltip and rate hint
    CString ToolTipTextAt(CPoint listPoint);
    void RequestRate(const CString& number, int kind);
    const CString& GetRateText() const { return m_rateText; }
    uint16_t GetPendingRate() const { return m_pendingRate; }
    // The hot spots under a point of the list: the rate request follows them.
    void TrackHover(CPoint listPoint);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}     // a pane of the main window: Enter never ends it
    void OnCancel() override {} // nor does Escape
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Every number of a record in list order: the five, then the five further.
    static CString RecordNumber(const CContactRecord& c, int i, int* kind);
    bool FindContact(const CString& key, int contactType, CContactRecord* contact);
    void PutUnderOutlookHeading(CContactListModel::TItem* item);
    LRESULT OnListMessage(UINT which, WPARAM wParam, LPARAM lParam);
    void OnItemState(const NMCONTACTLISTITEM& note);
    void OnDoubleClick();
    void OnAddGroupAnswer(WPARAM wParam, LPARAM lParam);
    // The group the user just made, once its item is listed: selected, its name edit open.
    void OpenNewGroup();
    void OnRateAnswer(WPARAM wParam, LPARAM lParam);
    void ShowContextMenu(CPoint screen);
    // The menu in English; the contact's web page to name after the
    // translated "Visit Webpage..." comes back in webPage.
    HMENU ComposeContextMenu(CString& webPage);
    void CreateGroup();
    void SetSpeedDial(CContactListModel::TItem* item);
    void SendSmsToSelection();
    void DeleteContacts();
    void DeleteGroup();

    IContactsPaneHost& m_host;
    IContactsPaneKernel& m_kernel;
    std::unique_ptr<CContactListCtrl> m_list;
    HIMAGELIST m_images = nullptr;
    HWND m_tooltip = nullptr;
    CString m_tooltipText;
    std::vector<CString> m_offeredNumbers;
    uint16_t m_pendingRate = 0;
    uint16_t m_pendingGroup = 0;
    int m_newGroup = -1; // made at the service, its item not yet opened
    CString m_rateText;
    CString m_hoveredNumber;
    int m_hoveredKind = 0;
    CContactListModel::TItem* m_hoveredItem = nullptr;
    bool m_hot[4] = {};
    int m_bulk = 0;
    bool m_sortPending = false;
    bool m_sortHeld = false;
};
