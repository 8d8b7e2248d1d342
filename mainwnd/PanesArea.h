#pragma once
// CPanesArea: the main window's seven panes, in the order of its view tabs
// (start, contacts, dial pad, direct call, SMS, call history, active calls):
// made with the window, their windows made and skinned with the window's,
// the host that answers what they ask of the window, and the few acts they
// share with the window: the info box's text, the contacts pane filled again
// from the kernel's lists, the own number of phone-to-phone calls and a key's
// tone. GUI thread only.
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "calls/HistoryObjects.h"
#include "mainwnd/MessagesKernel.h"
#include "framework/String.h"
#include "panes/ContactsPaneRules.h"

class CChildDlgActiveCalls;
class CChildDlgContacts;
class CChildDlgDirectCall;
class CChildDlgHistory;
class CChildDlgNumpad;
class CChildDlgSms;
class CChildDlgStart;
class CHistoryStore;
class CMainPaneHosts;
class CSkinDialog;
class IMainSite;

class CPanesArea
{
public:
    static constexpr size_t kPaneCount = 7;
    // A contact as the contacts pane lists it: its key (user name or
    // number) and its type.
    using TContactKey = std::pair<CString, int>;

    // What the panes read of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        // The host that answers the panes (the program's: over the window
        // and the process's kernel).
        virtual std::unique_ptr<CMainPaneHosts> MakePaneHosts() = 0;
        virtual CHistoryStore& HistoryStore() = 0;
        // The contact groups (0..63) and the contacts the kernel lists.
        virtual bool HasContactGroup(int group) = 0;
        virtual std::vector<TContactKey> ContactKeys() = 0;
        virtual int CountContacts() = 0;
        virtual int CountOnlineUsers() = 0;
        virtual CString CurrentUserName() = 0;
        // The connected call's slot (-1 without one) and a key's DTMF into it.
        virtual int32_t ConnectedCall() = 0;
        virtual void PlayDtmfTone(int32_t slot, char key) = 0;
    };
    // What the area asks of the other areas.
    struct TLinks
    {
        // after the contacts pane is filled: the most-used group's entries
        // linked to the contacts, the outside programs told of the new ones
        std::function<void()> showMostUsed;
        std::function<void(const std::vector<TContactKey>& listed)> contactsListed;
        // a key's sound in the window's speaker
        std::function<void(char key)> keySound;
    };

    CPanesArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CPanesArea();
    CPanesArea(const CPanesArea&) = delete;
    CPanesArea& operator=(const CPanesArea&) = delete;

    // The pane objects and their host, with the window's object; their
    // windows with the window's, then skinned with it.
    void CreatePaneObjects();
    void CreatePaneWindows();
    void ApplyPaneSkins();
    // A pane by its place among the view tabs; null before they are made.
    CSkinDialog* Pane(size_t index) { return m_panes[index].get(); }
    void DestroyPaneWindows();

    CChildDlgStart* StartPane() { return m_startPane; }
    CChildDlgContacts* ContactsPane() { return m_contactsPane; }
    CChildDlgNumpad* NumpadPane() { return m_numpadPane; }
    CChildDlgDirectCall* DirectCallPane() { return m_directCallPane; }
    CChildDlgSms* SmsPane() { return m_smsPane; }
    CChildDlgHistory* HistoryPane() { return m_historyPane; }
    CChildDlgActiveCalls* ActiveCallsPane() { return m_activeCallsPane; }
    CMainPaneHosts* PaneHosts() { return m_paneHosts.get(); }
    // The pace of the contacts pane's refills after the kernel's changes.
    CRefreshPacer& ContactsRefresh() { return m_contactsRefresh; }

    // The contacts pane again from the kernel's lists; clear first empties it.
    void RefreshContactsPane(bool clear);
    // Names follow the contacts: a contact added or changed names the history
    // rows and the telephone calls that have its number; a contact renamed
    // renames those that were named after it.
    void NamesFollowContacts();
    void RenameParty(const CString& oldName, const CString& newName);
    // The info box's text (the number or user name to call).
    CString InfoBoxText();
    void SetInfoBoxText(const CString& text);
    // The direct-call pane shows the own number stored for the user again
    // (the options' Calls page changed it); logged off it shows none anyway.
    void RefreshDirectCallBanner(bool loggedOn);
    // The own number of phone-to-phone calls ("Click2Call\<user>", "Cli").
    CString ClickToCallNumber();
    // The numbers an outside program gave the direct-call pane: the
    // destination shown; the own number kept for the user, then shown as the
    // pane shows it (none while logged off).
    void SetDirectCallDestination(const CString& number);
    void SetClickToCallNumber(const CString& number, bool loggedOn);
    // After a change of language, what the window's own translation cannot
    // reach: the panes' contact pickers, the start pane's texts made from the
    // string table, the chat-history viewer with its style sheet, and (only
    // while logged on) the call history's rows made again.
    void ApplyLanguage(bool loggedOn);
    // Sends the key as DTMF into the connected call, and sounds it.
    void PlayKeyTone(char key);

private:
    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    std::array<std::unique_ptr<CSkinDialog>, kPaneCount> m_panes;
    CRefreshPacer m_contactsRefresh;
    std::unique_ptr<CMainPaneHosts> m_paneHosts;
    // stored messages send through the program's SMS host
    CCallsHistoryFactory m_historyFactory{&GetMessagesSmsHost};
    CChildDlgStart* m_startPane = nullptr;
    CChildDlgContacts* m_contactsPane = nullptr;
    CChildDlgNumpad* m_numpadPane = nullptr;
    CChildDlgDirectCall* m_directCallPane = nullptr;
    CChildDlgSms* m_smsPane = nullptr;
    CChildDlgHistory* m_historyPane = nullptr;
    CChildDlgActiveCalls* m_activeCallsPane = nullptr;
};
