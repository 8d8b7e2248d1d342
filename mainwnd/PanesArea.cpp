// The main window's panes: made, shown, skinned and filled again, and what
// they read of the window.
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/MainAreaShared.h"
#include "mainwnd/ApiArea.h"

#include <mmsystem.h>

#include <cstring>

#include "calls/Call.h"
#include "calls/CallStates.h"
#include "calls/HistoryObjects.h"
#include "calls/LiveCall.h"
#include "calls/LiveClick2Call.h"
#include "calls/LiveConference.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "controls/HtmlMarkup.h"
#include "framework/Sync.h"
#include "kernel/ContactGroupList.h"
#include "p2p/P2PSession.h"
#include "p2p/P2PSessionHost.h"
#include "mainwnd/CallStartRules.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/MainMostUsed.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgNumpad.h"
#include "panes/ChildDlgSms.h"
#include "panes/ChildDlgStart.h"
#include "panes/HistoryPanesRes.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinManager.h"
#include "skin/SkinShell.h"

using namespace main_area;

// --- the panes

void CTalvaneDlg::CreatePaneObjects()
{
    CKernel& kernel = CKernel::GetInstance();
    m_paneHosts = std::make_unique<CMainPaneHosts>(*this, kernel);
    kernel.GetHistoryStore().SetFactory(&m_historyFactory);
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
    history->SetStore(&kernel.GetHistoryStore());
    active->SetLinkTokens(&m_paneHosts->LinkTokens());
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

void CTalvaneDlg::CreatePaneWindows()
{
    TraceLine("Creating child windows - a");
    m_startPane->Create(IDD_HP_START, this);
    TraceLine("Creating child windows - b");
    m_numpadPane->Create(IDD_HP_NUMPAD, this);
    TraceLine("Creating child windows - c");
    m_directCallPane->Create(this);
    TraceLine("Creating child windows - d");
    m_smsPane->Create(IDD_HP_SMS, this);
    TraceLine("Creating child windows - e");
    m_historyPane->Create(IDD_HP_HISTORY, this);
    TraceLine("Creating child windows - f");
    m_contactsPane->CreatePane(this);
    TraceLine("Creating child windows - g");
    m_activeCallsPane->Create(this);
    m_paneHosts->CreateMessageViewer();
}

void CTalvaneDlg::ApplyPaneSkins()
{
    CSkinManager& manager = CSkinManager::GetInstance();
    m_startPane->LoadSkinImages(manager);
    m_contactsPane->LoadSkinImages(manager);
    m_numpadPane->LoadSkinImages(manager);
    m_directCallPane->ApplySkin(manager);
    m_smsPane->LoadSkinImages(manager);
    m_historyPane->LoadSkinImages(manager);
    m_activeCallsPane->ApplySkin(manager);
    if (m_contactsPane->m_hWnd)
        m_contactsPane->List().ApplySkin(manager);
    if (CActiveCallListCtrl* list = m_activeCallsPane->GetList())
        list->ApplySkin(manager);
}

void CTalvaneDlg::RefreshContactsPane(bool clear)
{
    if (!m_contactsPane || !m_contactsPane->m_hWnd)
        return;
    CKernel& kernel = CKernel::GetInstance();
    m_contactsPane->BeginBulkUpdate();
    if (clear)
        m_contactsPane->ClearList();
    // groups first, so that each contact finds its group's item
    for (int group = 0; group < 64; ++group)
        if (kernel.GetContactGroupList().Find(uint32_t(group), nullptr))
            m_contactsPane->UpdateGroupItem(group);
    std::vector<std::pair<CString, int>> keys;
    CContactRecord contact;
    for (bool more = kernel.GetContactList().GetFirst(&contact); more;
         more = kernel.GetContactList().GetNext(&contact))
        keys.emplace_back(contact.m_userName, contact.m_contactType);
    std::vector<std::pair<CString, int>> listed;
    for (const auto& [key, type] : keys) {
        bool added = false;
        m_contactsPane->RefreshList(nullptr, key, type, &added);
        if (added)
            listed.emplace_back(key, type);
    }
    m_contactsPane->EndBulkUpdate();
    // the most-used entries link to the contacts just listed
    most_used::ShowEntries(*this);
    m_apiArea->NotifyListedContacts(listed);
    if (m_startPane && m_startPane->m_hWnd)
        m_startPane->ShowContactCount(kernel.GetContactList().CountContacts(),
                                      kernel.GetContactList().CountOnlineUsers());
}

CString CTalvaneDlg::InfoBoxText()
{
    CString text;
    if (CWnd* box = GetDlgItem(IDC_MAIN_INFOCOMBO))
        box->GetWindowText(text);
    return text;
}

void CTalvaneDlg::SetInfoBoxText(const CString& text)
{
    if (CWnd* box = GetDlgItem(IDC_MAIN_INFOCOMBO))
        box->SetWindowText(text);
}

void CTalvaneDlg::RefreshDirectCallBanner(bool loggedOn)
{
    if (loggedOn && m_directCallPane && m_directCallPane->m_hWnd)
        m_directCallPane->FillCallerIdCombo();
}

CString CTalvaneDlg::ClickToCallNumber()
{
    return m_profile.GetText("Click2Call\\" + CKernel::GetInstance().GetCurrentUserName(), "Cli", "");
}

void CTalvaneDlg::PlayKeyTone(char key)
{
    CKernel& kernel = CKernel::GetInstance();
    const int slot = kernel.FindConnectedCall();
    if (slot >= 0)
        kernel.PlayDtmfTone(slot, key);
    m_callSounds->PlayKeyTone(key);
}
