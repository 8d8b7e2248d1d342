// The main window's panes: made, shown, skinned and filled again, and what
// they share with the window.
#include "mainwnd/PanesArea.h"

#include "mainwnd/MainAreaShared.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/ChatHistoryFrame.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgNumpad.h"
#include "panes/ChildDlgSms.h"
#include "panes/ChildDlgStart.h"
#include "panes/HistoryPanesRes.h"
#include "skin/SkinDialog.h"
#include "skin/SkinManager.h"

using namespace main_area;

// Builds the window's seven panes and passes on to them what changes in the window: contacts,
// names, language, numbers and keys. CreatePaneObjects must run first, since CreatePaneWindows and
// ApplyPaneSkins use the typed pane pointers without a test. Those pointers only view the objects;
// m_panes owns them. Most of the later calls test both the pointer and m_hWnd, so they pass over a
// pane whose window does not exist. What the panes display comes from the kernel interface, and
// the other areas are reached through the callbacks in m_links.
CPanesArea::CPanesArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links))
{
}

CPanesArea::~CPanesArea() = default;

// The host has to exist before the panes: three of them take it in their constructors, the other
// four through SetHost, and its sessions and link tokens are handed out here as well.
void CPanesArea::CreatePaneObjects()
{
    m_paneHosts = m_kernel.MakePaneHosts();
    m_kernel.HistoryStore().SetFactory(&m_historyFactory);
    auto start = std::make_unique<CChildDlgStart>();
    auto contacts = std::make_unique<CChildDlgContacts>(*m_paneHosts, m_paneHosts->ContactsKernel());
    auto numpad = std::make_unique<CChildDlgNumpad>();
    auto direct = std::make_unique<CChildDlgDirectCall>(*m_paneHosts, m_paneHosts->Sessions());
    auto sms = std::make_unique<CChildDlgSms>();
    auto history = std::make_unique<CChildDlgHistory>();
    auto active = std::make_unique<CChildDlgActiveCalls>(*m_paneHosts, m_paneHosts->Sessions());
    start->SetHost(m_paneHosts.get());
    numpad->SetHost(m_paneHosts.get());
    sms->SetHost(m_paneHosts.get());
    history->SetHost(m_paneHosts.get());
    history->SetStore(&m_kernel.HistoryStore());
    active->SetLinkTokens(&m_paneHosts->LinkTokens());
    history->List().SetLinkTokens(&m_paneHosts->LinkTokens());
    // The typed pointers are taken before the moves below, which leave the local unique_ptrs null.
    // Moving the ownership does not move the objects, so the pointers stay good as long as m_panes
    // holds them.
    m_startPane = start.get();
    m_contactsPane = contacts.get();
    m_numpadPane = numpad.get();
    m_directCallPane = direct.get();
    m_smsPane = sms.get();
    m_historyPane = history.get();
    m_activeCallsPane = active.get();
    // in the order of the view tabs 1050..1056
    m_panes[0] = std::move(start);
    m_panes[1] = std::move(contacts);
    m_panes[2] = std::move(numpad);
    m_panes[3] = std::move(direct);
    m_panes[4] = std::move(sms);
    m_panes[5] = std::move(history);
    m_panes[6] = std::move(active);
}

// The windows are made in an order of their own, not that of the tabs, so a pane's index in
// m_panes says nothing about when its window appears. The message viewer comes after all seven.
void CPanesArea::CreatePaneWindows()
{
    CSkinDialog* window = &m_site.Window();
    TraceLine("Creating child windows - a");
    m_startPane->Create(IDD_HP_START, window);
    TraceLine("Creating child windows - b");
    m_numpadPane->Create(IDD_HP_NUMPAD, window);
    TraceLine("Creating child windows - c");
    m_directCallPane->Create(window);
    TraceLine("Creating child windows - d");
    m_smsPane->Create(IDD_HP_SMS, window);
    TraceLine("Creating child windows - e");
    m_historyPane->Create(IDD_HP_HISTORY, window);
    TraceLine("Creating child windows - f");
    m_contactsPane->CreatePane(window);
    TraceLine("Creating child windows - g");
    m_activeCallsPane->Create(window);
    m_paneHosts->CreateMessageViewer();
}

void CPanesArea::ApplyPaneSkins()
{
    CSkinManager& manager = CSkinManager::GetInstance();
    m_startPane->LoadSkinImages(manager);
    m_contactsPane->LoadSkinImages(manager);
    m_numpadPane->LoadSkinImages(manager);
    m_directCallPane->ApplySkin(manager);
    m_smsPane->LoadSkinImages(manager);
    m_historyPane->LoadSkinImages(manager);
    m_activeCallsPane->ApplySkin(manager);
    // The two lists are skinned apart from their panes, and only if they are there: the contacts
    // list when its pane has a window, the active-call list when GetList returns one.
    if (m_contactsPane->m_hWnd)
        m_contactsPane->List().ApplySkin(manager);
    if (CActiveCallListCtrl* list = m_activeCallsPane->GetList())
        list->ApplySkin(manager);
}

// Only the windows go. The objects stay in m_panes and the typed pointers stay valid. Empty places
// are passed over, so this may also run before the panes are made.
void CPanesArea::DestroyPaneWindows()
{
    for (auto& pane : m_panes)
        if (pane && pane->m_hWnd)
            pane->DestroyWindow();
}

// Without the pane's window nothing happens, and the linked callbacks are not called either. With
// clear false the items already there are kept and each contact is refreshed in place.
void CPanesArea::RefreshContactsPane(bool clear)
{
    if (!m_contactsPane || !m_contactsPane->m_hWnd)
        return;
    m_contactsPane->BeginBulkUpdate();
    if (clear)
        m_contactsPane->ClearList();
    // groups first, so that each contact finds its group's item
    for (int group = 0; group < 64; ++group)
        if (m_kernel.HasContactGroup(group))
            m_contactsPane->UpdateGroupItem(group);
    const std::vector<TContactKey> keys = m_kernel.ContactKeys();
    std::vector<TContactKey> listed;
    // Only contacts that RefreshList reports as added are collected. If the kernel lists three and
    // one is new, contactsListed gets that one; if none is new, it is still called, with an empty
    // list.
    for (const auto& [key, type] : keys) {
        bool added = false;
        m_contactsPane->RefreshList(nullptr, key, type, &added);
        if (added)
            listed.emplace_back(key, type);
    }
    // Closes the bulk update before the callbacks run, so they find the list filled. An early
    // return between the two calls would leave the update open.
    m_contactsPane->EndBulkUpdate();
    if (m_links.showMostUsed)
        m_links.showMostUsed();
    if (m_links.contactsListed)
        m_links.contactsListed(listed);
    if (m_startPane && m_startPane->m_hWnd)
        m_startPane->ShowContactCount(m_kernel.CountContacts(), m_kernel.CountOnlineUsers());
}

// The history pane is only asked to schedule its refresh, while the active calls take their names
// at once.
void CPanesArea::NamesFollowContacts()
{
    if (m_historyPane && m_historyPane->m_hWnd)
        m_historyPane->ScheduleRefresh();
    if (m_activeCallsPane && m_activeCallsPane->m_hWnd)
        m_activeCallsPane->RefreshPartnerNames();
}

void CPanesArea::RenameParty(const CString& oldName, const CString& newName)
{
    if (m_historyPane && m_historyPane->m_hWnd)
        m_historyPane->RenameParty(oldName, newName);
    if (m_activeCallsPane && m_activeCallsPane->m_hWnd)
        m_activeCallsPane->RenamePartner(oldName, newName);
    // the new name may hold numbers the old one did not
    NamesFollowContacts();
}

void CPanesArea::ApplyLanguage(bool loggedOn)
{
    if (m_contactsPane && m_contactsPane->m_hWnd)
        m_contactsPane->ApplyLanguage();
    // A picker is null until its pane first opens it, so each is tested.
    if (m_paneHosts)
        for (CImportContactsDlg* picker : {m_paneHosts->SmsPicker(), m_paneHosts->DirectCallPicker()})
            if (picker)
                picker->ApplyLanguage();
    if (m_startPane && m_startPane->m_hWnd) {
        m_startPane->UpdateBalance(false, nullptr);
        m_startPane->ShowContactCount(m_kernel.CountContacts(), m_kernel.CountOnlineUsers());
    }
    // Without a host the frame is null too, and the whole block is skipped.
    if (CChatHistoryFrame* frame = m_paneHosts ? m_paneHosts->GetChatHistoryFrame() : nullptr;
        frame && frame->m_hWnd) {
        frame->UpdateTexts();
        frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        // the sheet's column headings are the language's
        frame->WriteStyleSheet(true);
        // A hidden frame gets its texts and style sheet but is not refreshed.
        if (frame->IsWindowVisible())
            frame->Refresh();
    }
    if (loggedOn && m_historyPane && m_historyPane->m_hWnd) {
        m_historyPane->ClearHistory(false);
        m_historyPane->ReloadList();
    }
}

// Empty if the box is empty or does not exist.
CString CPanesArea::InfoBoxText()
{
    CString text;
    if (CWnd* box = m_site.Window().GetDlgItem(IDC_MAIN_INFOCOMBO))
        box->GetWindowText(text);
    return text;
}

void CPanesArea::SetInfoBoxText(const CString& text)
{
    if (CWnd* box = m_site.Window().GetDlgItem(IDC_MAIN_INFOCOMBO))
        box->SetWindowText(text);
}

void CPanesArea::RefreshDirectCallBanner(bool loggedOn)
{
    if (loggedOn && m_directCallPane && m_directCallPane->m_hWnd)
        m_directCallPane->FillCallerIdCombo();
}

// The number is kept per user: for a user "anna" the section is "Click2Call\anna". With nothing
// stored the result is empty.
CString CPanesArea::ClickToCallNumber()
{
    return m_site.Profile().GetText("Click2Call\\" + m_kernel.CurrentUserName(), "Cli", "");
}

// Without the pane's window the number is dropped, as it is stored nowhere.
void CPanesArea::SetDirectCallDestination(const CString& number)
{
    if (m_directCallPane && m_directCallPane->m_hWnd)
        m_directCallPane->SetDestination(number);
}

// The number is written even while logged off or without the pane's window, and before SetActive,
// so that the pane finds the new value when it is told.
void CPanesArea::SetClickToCallNumber(const CString& number, bool loggedOn)
{
    m_site.Profile().WriteText("Click2Call\\" + m_kernel.CurrentUserName(), "Cli", number);
    if (m_directCallPane && m_directCallPane->m_hWnd)
        m_directCallPane->SetActive(loggedOn);
}

// Slot 0 is a valid call, hence the test for >= 0; -1 means no connected call. The key sounds in
// either case.
void CPanesArea::PlayKeyTone(char key)
{
    const int32_t slot = m_kernel.ConnectedCall();
    if (slot >= 0)
        m_kernel.PlayDtmfTone(slot, key);
    if (m_links.keySound)
        m_links.keySound(key);
}
