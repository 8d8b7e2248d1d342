/*
 * Keeps a list of history rows in step with a history store, and runs the commands of the list's
 * context menu. Each row carries only the store's id; FillItem builds its texts from the store, so
 * a change goes into the store first and the row is refilled after it. New entries pass through
 * Added, which shows a few at once and leaves the rest of a burst to a timer. Another timer walks
 * the rows and looks up names for entries that have only a number. Saving is put off by two flags
 * until a burst or a pass is over. Store and host may be null, so methods test them before use.
 */
#include "panes/ChildDlgHistory.h"

#include "calls/HistoryObjects.h"
#include "calls/Sms.h"
#include "controls/WindowTranslation.h"
#include "framework/Menu.h"
#include "framework/Time.h"
#include "kernel/ContactRecord.h"
#include "kernel/HistoryStore.h"
#include "controls/Decorations.h"
#include "controls/HtmlMarkup.h"
#include "kernel/QueuedMessage.h"
#include "kernel/UserFiles.h"
#include "panes/HistoryPanesHost.h"
#include "panes/HistoryPanesRes.h"
#include "panes/HistoryRowText.h"
#include "panes/PaneTexts.h"
#include "skin/SkinFormat.h"

#include <algorithm>
#include <memory>

namespace {

// Call types whose other party is a user of the service.
bool IsUserCallType(int32_t type)
{
    return type == 3 || type == 4 || type == 7 || type == 12;
}

int DayOfMonth(int64_t time)
{
    return CTime(time).GetDay();
}

// The first two are text numbers for PaneText, chosen in OnDelete by the size of the selection;
// the third goes along with each ShowAddContactDialog call.
constexpr unsigned kAskDeleteCalls = 189;
constexpr unsigned kAskDeleteCall = 190;
constexpr unsigned kOfferFromHistory = 495;

// Menu texts, translated by the language file after the menu is built.
const struct
{
    // Each command that MakeHistoryMenu can return needs an entry here, or OnContextMenu adds it
    // with a null text. Separators have id 0 and need none.
    unsigned id;
    const char* text;
} kMenuTexts[] = {
    {kHistoryCmdView, "View..."},
    {kHistoryCmdCall, "Call..."},
    {kHistoryCmdPlayback, "Playback..."},
    {kHistoryCmdDelete, "Delete..."},
    {kHistoryCmdClearHistory, "Clear History..."},
    {kHistoryCmdAddToContacts, "Add to Contacts..."},
    {kHistoryCmdCancelScheduledSms, "Cancel scheduled sms..."},
};

} // namespace

// The context menu's commands are not mapped here; OnCommand takes them.
BEGIN_MESSAGE_MAP(CChildDlgHistory, CSkinDialog)
ON_WM_CLOSE()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_SHOWWINDOW()
ON_WM_CONTEXTMENU()
ON_MESSAGE(WM_APP + 0, &CChildDlgHistory::OnApp0)
END_MESSAGE_MAP()

CChildDlgHistory::CChildDlgHistory(CWnd* parent) : CSkinDialog(IDD_HP_HISTORY, false, parent) {}

CChildDlgHistory::~CChildDlgHistory()
{
    // OnDestroy saves and clears through m_store and m_list, so the window has to go while these
    // members still exist.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CChildDlgHistory::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    // The list has to be attached to its window before the skin gets to know it as "calllist1".
    m_list.SubclassDlgItem(IDC_HP_HISTORY_LIST, this);
    RegisterSkinControl(kSkinCallHistoryList, "calllist1", &m_list);
    // Taken from the host's clock where there is one, as OnTimer compares it with that clock.
    m_dayStamp = m_host ? m_host->Now() : CTime::GetCurrentTime().GetTime();
    SetTimer(kDayTimer, kDayCheckMs);
    return TRUE;
}

void CChildDlgHistory::LoadSkinImages(CSkinManager& manager)
{
    GetImageList().LoadFromSkin(manager, this, "skin/view/view", "CallList");
    m_list.ApplySkin(manager);
}

// --- rows

void CChildDlgHistory::ShowRows(const int32_t* ids, size_t count, bool reload)
{
    // The rows are filled before they join the list, which works because an item already carries
    // its id. The whole batch is then added and sorted once instead of once per row.
    std::vector<std::unique_ptr<CHistoryListCtrl::TItem>> items;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        items.push_back(CHistoryListCtrl::MakeItem(ids[i]));
        FillItem(items.back().get(), reload);
    }
    m_list.AddItems(items);
    SortRows();
}

void CChildDlgHistory::SortRows()
{
    // newest entry on top: the ids only grow
    m_list.Sort(false, 3);
}

// MakeHistoryRow returns only the parts it has something for; a missing part leaves that cell as
// it was. A null item is accepted, so UpdateEntry can pass on its search result unchecked. The
// reload flag is true only on the way from ReloadList.
void CChildDlgHistory::FillItem(CHistoryListCtrl::TItem* item, bool reload)
{
    if (item == nullptr || m_store == nullptr || m_host == nullptr)
        return;
    const THistoryRowFill row =
        MakeHistoryRow(*m_store, static_cast<int32_t>(m_list.GetItemData(item)), reload, *m_host);
    if (row.title)
        m_list.SetItemTitle(item, *row.title);
    if (row.timeText)
        m_list.SetItemSubtitle(item, *row.timeText, row.time);
    if (row.status)
        m_list.SetItemLine1(item, *row.status);
    if (row.detail)
        m_list.SetItemLine2(item, *row.detail);
    if (row.icon)
        m_list.SetItemImage(item, *row.icon);
    if (row.highlight)
        m_list.SetItemHighlight(item, *row.highlight);
    if (row.tokenLinks)
        m_list.SetItemTokenLink(item, *row.tokenLinks);
}

// Reads the current user's history and makes a row for each entry. It only adds rows and removes
// none, so it expects an empty list, as ClearHistory leaves it.
void CChildDlgHistory::ReloadList()
{
    if (m_store == nullptr || m_host == nullptr)
        return;
    // The user name has to be set before LoadAll, which loads by it.
    m_store->SetUserName(m_host->CurrentUserName());
    m_store->LoadAll();
    // every entry of the store gets its row here, those still waiting included
    m_addedIds.clear();
    std::vector<int32_t> ids;
    int32_t id = 0;
    // GetNextId takes the current id and replaces it with the following one, so id is both
    // position and result.
    for (bool more = m_store->GetFirstId(id); more; more = m_store->GetNextId(id))
        ids.push_back(id);
    ShowRows(ids.data(), ids.size(), true);
    m_host->ShowNewestHistoryEntry();
    // Starts the name lookup from the top row, a little later, so that the list can be painted
    // first.
    m_resolveCursor = 0;
    SetTimer(kResolveTimer, kResolveStartMs);
}

void CChildDlgHistory::SaveHistory()
{
    // One Save covers found names and added entries alike, so both flags drop together.
    if (m_store != nullptr)
        m_store->Save();
    m_namesUnsaved = false;
    m_addedUnsaved = false;
}

// Serves two purposes. With false the history is merely unloaded: pending changes are saved first,
// and the emptied store is not saved afterwards. With true the user wants it gone: pending changes
// are not worth saving, and the emptied store is written.
void CChildDlgHistory::ClearHistory(bool deleteRecordings)
{
    // Both timers stop first, since their steps work on the rows and waiting ids dropped below.
    KillTimer(kResolveTimer);
    if (m_addedTimerSet)
        KillTimer(kAddedTimer);
    m_addedTimerSet = false;
    m_addedIds.clear();
    m_rowsThisTurn = 0;
    if (m_store != nullptr) {
        // names found by the resolving pass and entries added since the last save
        if ((m_namesUnsaved || m_addedUnsaved) && !deleteRecordings)
            m_store->Save();
        m_store->Clear(deleteRecordings);
        if (deleteRecordings)
            m_store->Save();
    }
    m_namesUnsaved = false;
    m_addedUnsaved = false;
    m_list.DeleteAllItems();
    m_resolveCursor = 0;
}

void CChildDlgHistory::AddEntry(IHistoryCall* call)
{
    if (m_store != nullptr)
        Added(m_store->AddCall(call, false));
}

int32_t CChildDlgHistory::AddQueuedMessage(CQueuedMessage* message)
{
    // Without a store the id is -1, which Added hands straight back to the caller.
    return Added(m_store ? m_store->AddQueuedMessage(message, false) : -1);
}

int32_t CChildDlgHistory::AddSms(CSms* sms)
{
    return Added(m_store ? m_store->AddSms(sms, false) : -1);
}

void CChildDlgHistory::AddClick2Call(IHistoryClick2Call* session)
{
    Added(m_store ? m_store->AddClick2Call(session, false) : -1);
}

// Takes in a new entry that the store already holds, and sees to its row and to saving. With
// kSliceRows = n, a burst of 2n+1 entries in one turn shows n at once and queues n+1; the first
// timer tick shows n more, the second shows the last one, stops the timer and saves once.
int32_t CChildDlgHistory::Added(int32_t id)
{
    if (id < 0)
        return id;
    m_addedUnsaved = true;
    // Without a window there is no timer to finish the work, so row and file are dealt with at
    // once.
    if (m_hWnd == nullptr) {
        ShowRows(&id, 1, false);
        SaveHistory();
        return id;
    }
    // A burst (a log-on's backlog comes as one stream of notifications) is
    // shown a slice a turn: the timer comes only once input and painting
    // are served.
    if (m_addedIds.empty() && m_rowsThisTurn < kSliceRows) {
        ShowRows(&id, 1, false);
        ++m_rowsThisTurn;
    } else {
        m_addedIds.push_back(id);
    }
    // set once: restarted with every entry, it would wait for the burst's end
    if (!m_addedTimerSet)
        m_addedTimerSet = SetTimer(kAddedTimer, USER_TIMER_MINIMUM, nullptr) != 0;
    // If no timer could be set, everything is shown and saved here. The loop ends because each
    // slice shortens the queue and the last one saves, which clears m_addedUnsaved.
    while (!m_addedTimerSet && (m_addedUnsaved || !m_addedIds.empty()))
        ShowAddedSlice();
    return id;
}

void CChildDlgHistory::ShowAddedSlice()
{
    // A new turn begins: Added may again show up to kSliceRows entries directly, once the queue is
    // empty.
    m_rowsThisTurn = 0;
    // May be zero, when Added showed everything directly; the timer then has only the saving left
    // to do.
    const size_t count = std::min(m_addedIds.size(), size_t(kSliceRows));
    if (count != 0) {
        ShowRows(m_addedIds.data(), count, false);
        m_addedIds.erase(m_addedIds.begin(), m_addedIds.begin() + std::ptrdiff_t(count));
    }
    // The timer repeats by itself, so the next slice needs no new SetTimer.
    if (!m_addedIds.empty())
        return;
    // the burst is shown: written once
    if (m_addedTimerSet)
        KillTimer(kAddedTimer);
    m_addedTimerSet = false;
    if (m_addedUnsaved)
        SaveHistory();
}

void CChildDlgHistory::UpdateEntry(int32_t id)
{
    // An entry still waiting in m_addedIds has no row yet; it is built from the current data when
    // its slice comes.
    FillItem(m_list.FindItemByData(id), false);
}

void CChildDlgHistory::UpdateSmsByGuid(const CString& guid)
{
    if (m_store == nullptr)
        return;
    for (int i = 0; i < m_list.GetItemCount(); ++i) {
        CHistoryListCtrl::TItem* item = m_list.GetItem(i);
        const auto id = static_cast<int32_t>(m_list.GetItemData(item));
        // The kind is tested first because GetSms makes sense only for an SMS id. The search stops
        // at the first matching GUID, compared without regard to case.
        if (m_store->GetKind(id) != CHistoryStore::kSms)
            continue;
        const IHistorySms* sms = m_store->GetSms(id);
        if (sms != nullptr && sms->GetGuid().CompareNoCase(guid) == 0) {
            FillItem(item, false);
            return;
        }
    }
}

void CChildDlgHistory::ScheduleRefresh()
{
    // Starts the lookup over at the first row, for example when contacts have changed. A pass
    // already running is restarted, not doubled, and entries that have a name are passed over
    // quickly.
    KillTimer(kResolveTimer);
    m_resolveCursor = 0;
    SetTimer(kResolveTimer, 1);
}

// Carries a contact's new name into the history. With "home" renamed to "office", an SMS or a
// numbered call under "Home" becomes "office", while a call without a number keeps its name and is
// only refilled. Rows already under the new name are refilled too. Entries of other kinds are left
// alone.
void CChildDlgHistory::RenameParty(const CString& oldName, const CString& newName)
{
    if (m_store == nullptr || newName.IsEmpty())
        return;
    bool renamed = false;
    for (int i = 0; i < m_list.GetItemCount(); ++i) {
        CHistoryListCtrl::TItem* item = m_list.GetItem(i);
        const auto id = static_cast<int32_t>(m_list.GetItemData(item));
        // only a name found by the number is a contact's to change: a user's call names the user
        CString* callName = nullptr;
        CSms* sms = nullptr;
        bool byNumber = false;
        if (m_store->GetKind(id) == CHistoryStore::kCall) {
            if (auto* call = dynamic_cast<CHistoryCall*>(m_store->GetCall(id))) {
                // Points into the store's own record, so writing through it changes what is saved.
                callName = &call->m_strName;
                byNumber = !call->m_strNumber.IsEmpty();
            }
        } else if (m_store->GetKind(id) == CHistoryStore::kSms) {
            sms = dynamic_cast<CSms*>(m_store->GetSms(id));
            byNumber = sms != nullptr;
        }
        const CString name = callName ? *callName : sms ? sms->GetOtherPartyName() : CString();
        if (name.IsEmpty())
            continue;
        const bool underOld = !oldName.IsEmpty() && name.CompareNoCase(oldName) == 0;
        if (!underOld && name.CompareNoCase(newName) != 0)
            continue;
        // The exact comparison lets a change of case alone through: "home" to "Home" is still
        // written.
        if (underOld && byNumber && name != newName) {
            if (callName)
                *callName = newName;
            else
                sms->SetOtherPartyName(newName);
            renamed = true;
        }
        FillItem(item, false);
    }
    if (renamed)
        SaveHistory();
}

// --- timers

void CChildDlgHistory::OnTimer(UINT_PTR id)
{
    if (id == kDayTimer && m_host != nullptr) {
        const int64_t now = m_host->Now();
        // When the day changes, each row is built again, because its time text may depend on
        // today's date.
        if (DayOfMonth(now) != DayOfMonth(m_dayStamp)) {
            for (int i = 0; i < m_list.GetItemCount(); ++i)
                FillItem(m_list.GetItem(i), false);
            m_dayStamp = now;
        }
    } else if (id == kResolveTimer) {
        // A Windows timer repeats until killed; ResolveStep sets it again only while rows are
        // left. This makes each step wait for the one before.
        KillTimer(kResolveTimer);
        ResolveStep();
    } else if (id == kAddedTimer) {
        ShowAddedSlice();
    }
    CSkinDialog::OnTimer(id);
}

// Looks at one row per timer tick, so that a long history does not block the window.
// m_resolveCursor is a position in the list and not an id.
void CChildDlgHistory::ResolveStep()
{
    if (m_store == nullptr || m_host == nullptr)
        return;
    if (m_resolveCursor >= m_list.GetItemCount()) {
        // the pass is over: what it found is written once
        if (m_namesUnsaved)
            SaveHistory();
        return;
    }
    CHistoryListCtrl::TItem* item = m_list.GetItem(m_resolveCursor);
    const auto id = static_cast<int32_t>(m_list.GetItemData(item));
    CString key;
    int type = 0;
    bool ambiguous = false;
    // A name is taken only if the number leads to exactly one contact with a non-empty key. That
    // key stays in the outer variable and becomes the name below.
    auto lookUp = [&](const CString& number) {
        return !number.IsEmpty() && m_host->FindContactByNumber(number, false, &key, &type, &ambiguous) &&
               !ambiguous && !key.IsEmpty();
    };
    switch (m_store->GetKind(id)) {
    case CHistoryStore::kCall:
        // Only entries without a name are looked up, so a name already recorded is not replaced.
        // Saving waits for the end of the pass.
        if (auto* call = dynamic_cast<CHistoryCall*>(m_store->GetCall(id));
            call && call->m_strName.IsEmpty() && lookUp(call->m_strNumber)) {
            call->m_strName = key;
            FillItem(item, false);
            m_namesUnsaved = true;
        }
        break;
    case CHistoryStore::kSms:
        if (auto* sms = dynamic_cast<CSms*>(m_store->GetSms(id));
            sms && sms->GetOtherPartyName().IsEmpty() && lookUp(sms->GetOtherPartyNumber())) {
            sms->SetOtherPartyName(key);
            FillItem(item, false);
            m_namesUnsaved = true;
        }
        break;
    default:
        break;
    }
    ++m_resolveCursor;
    SetTimer(kResolveTimer, kResolveStepMs);
}

// --- messages

BOOL CChildDlgHistory::PreTranslateMessage(MSG* message)
{
    // Dial keys go to the host first; a key it takes does not reach the list.
    if (message->message == WM_KEYDOWN && m_host != nullptr && m_host->HandleDialKey(*message))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(message);
}

BOOL CChildDlgHistory::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == IDC_HP_HISTORY_LIST) {
        if (header->code == NM_DBLCLK) {
            *result = 0;
            // A double click calls back for the two call kinds and opens the viewer for the two
            // message kinds. With nothing selected the kind is -1 and nothing happens.
            const int32_t kind =
                m_store != nullptr && SelectedId() >= 0 ? m_store->GetKind(SelectedId()) : -1;
            if (kind == CHistoryStore::kCall || kind == CHistoryStore::kClick2Call)
                OnCall();
            else if (kind == CHistoryStore::kSms || kind == CHistoryStore::kQueuedMessage)
                OnView();
            return TRUE;
        }
        // These two notifications need no action and are taken off here, before the base class
        // sees them.
        if (header->code == LVN_ITEMCHANGED || header->code == HDN_ITEMCLICK) {
            *result = 0;
            return TRUE;
        }
    }
    return CSkinDialog::OnNotify(wParam, lParam, result);
}

BOOL CChildDlgHistory::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // High word and lParam both zero mark a menu command; notifications from controls carry their
    // window in lParam.
    if (HIWORD(wParam) == 0 && lParam == 0) {
        switch (LOWORD(wParam)) {
        case kHistoryCmdView:
            OnView();
            return TRUE;
        case kHistoryCmdCall:
            OnCall();
            return TRUE;
        case kHistoryCmdPlayback:
            OnPlayback();
            return TRUE;
        case kHistoryCmdDelete:
            OnDelete();
            return TRUE;
        case kHistoryCmdClearHistory:
            OnClearHistory();
            return TRUE;
        case kHistoryCmdAddToContacts:
            OnAddToContacts();
            return TRUE;
        case kHistoryCmdCancelScheduledSms:
            OnCancelScheduledSms();
            return TRUE;
        default:
            break;
        }
    }
    return CSkinDialog::OnCommand(wParam, lParam);
}

void CChildDlgHistory::OnDestroy()
{
    // Comes before the base class, while the window still exists, as ClearHistory stops timers and
    // saves what is pending.
    ClearHistory(false);
    KillTimer(kDayTimer);
    CSkinDialog::OnDestroy();
}

void CChildDlgHistory::OnShowWindow(BOOL show, UINT status)
{
    CSkinDialog::OnShowWindow(show, status);
    if (show && m_host != nullptr && m_host->IsOtherWindowInForeground())
        m_list.SetFocus();
}

// --- context menu

THistoryMenu CChildDlgHistory::MenuForSelection() const
{
    // Describes the selection for MakeHistoryMenu. Kind, recording and SMS state come from the one
    // row SelectedId returns, while the count tells whether more are selected.
    THistorySelection selection;
    selection.count = m_list.GetSelectedCount();
    const int32_t id = SelectedId();
    if (id >= 0 && m_store != nullptr) {
        selection.kind = m_store->GetKind(id);
        CString path;
        if (selection.kind == CHistoryStore::kCall)
            if (const IHistoryCall* call = m_store->GetCall(id))
                selection.hasRecording = call->GetRecordingFile(path);
        if (selection.kind == CHistoryStore::kSms)
            if (const auto* sms = dynamic_cast<const CSms*>(m_store->GetSms(id)))
                selection.scheduledSms = sms->GetState() == SmsState::Scheduled;
    }
    return MakeHistoryMenu(selection);
}

// Builds the menu from the ids MakeHistoryMenu chose, where id 0 stands for a separator.
// TrackPopupMenu is not asked to return the choice, so it arrives as a command in OnCommand.
void CChildDlgHistory::OnContextMenu(CWnd*, CPoint point)
{
    const THistoryMenu items = MenuForSelection();
    if (items.items.empty())
        return;
    CMenu menu;
    menu.CreatePopupMenu();
    for (const unsigned id : items.items) {
        const char* text = nullptr;
        for (const auto& t : kMenuTexts)
            if (t.id == id)
                text = t.text;
        if (id == 0)
            ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        else
            ::AppendMenuA(menu, MF_STRING, id, text);
    }
    // FALSE means that the default item is given by its command id, not by position.
    if (items.defaultItem != 0)
        ::SetMenuDefaultItem(menu, items.defaultItem, FALSE);
    if (m_host != nullptr)
        m_host->TranslateMenu(menu);
    // Windows passes -1, -1 when the menu was opened by key. The row's rectangle is in the list's
    // client coordinates, but the menu needs screen coordinates.
    if (point.x == -1 && point.y == -1) {
        // from the keyboard: at the selected row
        CHistoryListCtrl::TRects rects;
        if (m_list.GetItemRects(m_list.GetSelectedItem(), &rects)) {
            point = rects.title.TopLeft();
            m_list.ClientToScreen(&point);
        }
    }
    ::TrackPopupMenu(menu, 0, point.x, point.y, 0, m_hWnd, nullptr);
}

int32_t CChildDlgHistory::SelectedId() const
{
    // -1 stands for no selection, so callers test for a negative id before asking the store.
    const CHistoryListCtrl::TItem* item = m_list.GetSelectedItem();
    return item ? static_cast<int32_t>(m_list.GetItemData(item)) : -1;
}

// --- commands

void CChildDlgHistory::OnView()
{
    const int32_t id = SelectedId();
    if (id < 0 || m_store == nullptr || m_host == nullptr)
        return;
    switch (m_store->GetKind(id)) {
    case CHistoryStore::kQueuedMessage:
        if (const CQueuedMessage* message = m_store->GetQueuedMessage(id)) {
            // The message is shown first and then marked as read; UpdateEntry follows so that the
            // row shows the new state.
            ShowInViewer(COLOR_INFOBK, message->m_sender, message->m_message);
            m_host->HideTrayPopupFor(id);
            m_store->MarkMessageRead(&id);
            UpdateEntry(id);
            m_host->ShowNewestHistoryEntry();
        }
        break;
    case CHistoryStore::kSms:
        if (const auto* sms = dynamic_cast<const CSms*>(m_store->GetSms(id)))
            ShowInViewer(COLOR_GRADIENTINACTIVECAPTION, sms->GetOtherPartyText(), sms->GetText(true));
        break;
    default:
        break;
    }
}

void CChildDlgHistory::ShowInViewer(int colourIndex, const CString& fullTitle, const CString& fullText)
{
    // the viewer shows a few lines; a text of any length costs it no more
    const auto head = [](const CString& text, size_t chars) {
        return CString(HeadOfText(std::string_view(text, size_t(text.GetLength())), chars).c_str());
    };
    const CString title = head(fullTitle, kViewerTitleChars), text = head(fullText, kViewerTextChars);
    // Without a viewer window the host shows the same shortened texts in its own way.
    CMessageViewer* viewer = m_host->GetMessageViewer();
    if (!viewer) {
        m_host->ShowMessage(colourIndex, title, text);
        return;
    }
    viewer->SetBackgroundColor(::GetSysColor(colourIndex));
    viewer->Show(title, text);
}

void CChildDlgHistory::OnCall()
{
    const int32_t id = SelectedId();
    if (id < 0 || m_store == nullptr || m_host == nullptr)
        return;
    switch (m_store->GetKind(id)) {
    case CHistoryStore::kCall:
        if (const auto* call = dynamic_cast<const CHistoryCall*>(m_store->GetCall(id))) {
            // A call without a number, or one between users, is repeated by name: through the
            // contact if there is one, else with the name itself. Other calls dial the recorded
            // number. StartCall gets 1 with a name and 2 with a number.
            if (call->m_strNumber.IsEmpty() || IsUserCallType(call->m_nCallType)) {
                CContactRecord contact;
                if (m_host->FindContact(call->m_strName, 0, &contact))
                    m_host->CallContact(contact);
                else
                    m_host->StartCall(1, call->m_strName, false, CString());
            } else {
                m_host->StartCall(2, call->m_strNumber, false, CString());
            }
        }
        break;
    case CHistoryStore::kClick2Call:
        if (const auto* record = dynamic_cast<const CHistoryClick2Call*>(m_store->GetClick2Call(id))) {
            const CClick2CallSession& session = record->Session();
            // Both sides are handed over so that the same two telephones are connected again;
            // without a destination nothing is started.
            if (!session.m_bSide.IsEmpty())
                m_host->StartCall(2, session.m_bSide, true, session.m_aSide);
        }
        break;
    case CHistoryStore::kSms:
        // the number: the other party's text also carries the name
        if (const auto* sms = dynamic_cast<const CSms*>(m_store->GetSms(id)))
            m_host->StartCall(2, sms->GetOtherPartyNumber(), false, CString());
        break;
    default:
        break;
    }
}

// Uses m_host without a test, so the caller has to check it first, as OnPlayback does.
bool CChildDlgHistory::IsPlayableRecording(const CString& path)
{
    // the path comes from the history file: only our own recordings play
    return IsOwnRecording(m_host->UserDataFolder(), path);
}

void CChildDlgHistory::OnPlayback()
{
    const int32_t id = SelectedId();
    if (id < 0 || m_store == nullptr || m_host == nullptr || m_store->GetKind(id) != CHistoryStore::kCall)
        return;
    CString path;
    // The path counts only if GetRecordingFile returns true, and it still has to pass
    // IsPlayableRecording before it is opened.
    if (const IHistoryCall* call = m_store->GetCall(id); call && call->GetRecordingFile(path))
        if (IsPlayableRecording(path))
            m_host->OpenRecording(path);
}

void CChildDlgHistory::OnDelete()
{
    const int selected = m_list.GetSelectedCount();
    if (selected == 0 || m_host == nullptr || m_store == nullptr)
        return;
    const CString question = PaneText(selected > 1 ? kAskDeleteCalls : kAskDeleteCall);
    if (m_host->MessageBox(m_hWnd, question, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Takes the first selected row until none is left, so it relies on DeleteItem also removing
    // the row from the selection. The id is read from the item before the item is deleted.
    while (CHistoryListCtrl::TItem* item = m_list.GetSelectedItem()) {
        m_store->Remove(static_cast<int32_t>(m_list.GetItemData(item)));
        m_list.DeleteItem(item);
    }
    // Saved once after the loop, not per row. This also writes names found so far, so their flag
    // can drop.
    m_store->Save();
    m_namesUnsaved = false;
}

void CChildDlgHistory::OnClearHistory()
{
    // Here true also removes the recordings and writes the emptied history.
    if (m_host != nullptr && m_host->ConfirmClearHistory())
        ClearHistory(true);
}

void CChildDlgHistory::OnAddToContacts()
{
    const int32_t id = SelectedId();
    if (id < 0 || m_store == nullptr || m_host == nullptr)
        return;
    // Fills the dialog with what the entry knows: number and name for calls and SMS, only the
    // destination number for a Click2Call session. Queued messages offer nothing to add.
    switch (m_store->GetKind(id)) {
    case CHistoryStore::kCall:
        if (const auto* call = dynamic_cast<const CHistoryCall*>(m_store->GetCall(id)))
            m_host->ShowAddContactDialog(call->m_strNumber, call->m_strName, kOfferFromHistory);
        break;
    case CHistoryStore::kClick2Call:
        if (const auto* record = dynamic_cast<const CHistoryClick2Call*>(m_store->GetClick2Call(id)))
            m_host->ShowAddContactDialog(record->Session().m_bSide, CString(), kOfferFromHistory);
        break;
    case CHistoryStore::kSms:
        if (const auto* sms = dynamic_cast<const CSms*>(m_store->GetSms(id)))
            m_host->ShowAddContactDialog(sms->GetOtherPartyNumber(), sms->GetOtherPartyName(),
                                         kOfferFromHistory);
        break;
    default:
        break;
    }
}

void CChildDlgHistory::OnCancelScheduledSms()
{
    const int32_t id = SelectedId();
    // Only passes the id on to the host; neither the row nor the store is changed here.
    if (id >= 0 && m_store != nullptr && m_host != nullptr && m_store->GetKind(id) == CHistoryStore::kSms)
        m_host->CancelScheduledSms(id);
}
