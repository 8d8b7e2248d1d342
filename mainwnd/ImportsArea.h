#pragma once
// CImportsArea: the main window's contact imports (the Tools menu's three
// sources, the messenger's automatic reading), the invitation dialog of a
// friend's invitation and of an address nobody owns, the dialog of contacts
// another user sent, and the contact list's Outlook and most-used groups. The
// contacts area hands it the ids of its route that are these. GUI thread only.
#include <windows.h>

#include "dialogs/contacts/ContactDlgServices.h"
#include "framework/String.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEvents.h"
#include "mainwnd/CallRequest.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CChildDlgContacts;
class CChildDlgStart;
class CContactList;
class CDastrelLoader;
class CImportContactsDlg;
class CKernel;
class CKernelEventPayload;
class CMostUsedContacts;
class COutlookContacts;
class CUserSettings;
class CVoipSignalingMessageV2;
class CWebConfig;
class IMainSite;

class CImportsArea
{
public:
    // What the area asks of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        // The kernel the import dialogs work on (null: none), and their link to it.
        virtual CKernel* DialogKernel() = 0;
        virtual IContactKernel& DialogLink() = 0;
        // The kernel's list and the user's settings, as the groups read them.
        virtual CContactList& Contacts() = 0;
        virtual CUserSettings& UserSettings() = 0;
        virtual CString CurrentUserName() = 0;
        // The name the peer of a session gave; false when the session has none.
        virtual bool SessionPeerName(int slot, CString& peer) = 0;
    };
    // What the area asks of the window's other areas.
    struct TLinks
    {
        std::function<CContactRecord()> ownProfile;
        std::function<void(const TCallRequest& request)> startCall;
        // the window's one profile card
        std::function<void(const CContactRecord* contact, bool offerAdd)> showProfileCard;
        std::function<bool()> profileCardVisible;
        std::function<void()> endProfileCard;
        // what the window's other contact dialogs are made with, and the
        // service's configuration they read
        std::function<TContactLinks()> contactDialogLinks;
        std::function<CWebConfig*()> webConfig;
        // the outside-application API is switched on
        std::function<bool()> apiEnabled;
        std::function<bool()> loggedOn;
        std::function<CChildDlgContacts*()> contactsPane;
        std::function<CChildDlgStart*()> startPane;
        // the most-used store of the panes (null before they are made) and the own country
        std::function<CMostUsedContacts*()> mostUsedStore;
        std::function<int()> ownCountry;
        // a received contact was added: names follow it
        std::function<void()> contactsChanged;
        // the web configuration's Messenger import mode (MSNIMPORTMODEV2)
        std::function<int()> msnImportMode;
    };

    // The Outlook group runs on the window's contacts library loader.
    CImportsArea(IMainSite& site, IKernel& kernel, CDastrelLoader& loader, TLinks links);
    ~CImportsArea();
    CImportsArea(const CImportsArea&) = delete;
    CImportsArea& operator=(const CImportsArea&) = delete;

    // The ids of the contacts route that are the area's: the View menu's two
    // groups, the readers' results, the groups' events and timers.
    bool OnCommand(UINT id, UINT notify);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool OnTimer(UINT_PTR id);
    void OnKernelEvent(const CKernelEventPayload& event);

    // The import commands: each opens the import dialog of its source and
    // starts its reader (the messenger's from the dialog's first page), whose
    // result comes back as the source's message.
    void OnImportContacts(UINT id);
    bool ImportDialogShown(int source) const;
    // The automatic import of the messenger's contacts (no dialog until its result).
    void StartAutomaticMsnImport();
    // After a log-on: the friend whose invitation brought the user (profile
    // TellAFriend/Username) goes to the hidden invitation dialog, which finds
    // and adds him; the remembered name is used once.
    void ResumeTellAFriend();
    // An e-mail address that belongs to nobody of the service: the invitation
    // dialog offers to invite its owner.
    void InviteByAddress(const CString& address);
    CImportContactsDlg* InvitationDialog() const { return m_invitationDialog.get(); }
    // Contacts another user sent: a second sender waits while the dialog shows
    // the first one's; the new ones among them are offered in the dialog.
    CImportContactsDlg& ReceivedContactsDialog();
    bool ReceivedContactsDialogFree();
    void ShowReceivedContacts(int slot, const CVoipSignalingMessageV2& message);
    // After a change of language: the import, invitation and received-contacts
    // dialogs made so far.
    void ApplyLanguage();

    // The contact list's Outlook and most-used groups.
    COutlookContacts& OutlookGroups();
    void UpdateOutlookMenu(HMENU menu);

    // The most-used group: the user's store is loaded at log-on and emptied
    // at log-off, every call placed and SMS sent counts, and the group follows
    // the View item and the options' count, most used first.
    void MostUsedLoggedOn();
    void MostUsedLoggedOff();
    // The group as the user's settings want it, with every entry of the store.
    void ShowMostUsed();
    // A call placed: to a contact or user by name, else to the contact that
    // owns the number, else to the bare number.
    void CountCall(const CString& name, const CString& number);
    // One call or SMS to a destination (key, country, type as the store takes them).
    void CountMostUsed(const CString& key, int country, int type, bool sms);
    // The options' show flag and count, then the entries again.
    void ApplyMostUsedSettings(bool show, int maxEntries);

private:
    class CDialogLinks;
    class COutlookHost;
    // the readers and the links of the import dialogs, made at first use
    CDialogLinks& ImportLinks();
    // The one invitation dialog (a friend's invitation after log-on, an
    // address nobody owns), made hidden at its first use.
    CImportContactsDlg& MakeInvitationDialog();
    // The import dialog of a source, made hidden at its first use.
    CImportContactsDlg& ImportDialog(int source);
    // Where the imports' bookkeeping lives: the window's profile's Contacts.
    CString ContactsKey();
    // The web configuration's Messenger run read the contacts: its mode opens
    // the dialog for the user's choice or adds them, once per user.
    void OnAutomaticMsnResult(const std::vector<CString>& lines);
    bool OnImportResult(UINT message, WPARAM code);
    // The messenger client's notices: its friends go to the dialog; the end
    // of its session, or a failure, stops it shortly after.
    void OnSkypeImportResult(WPARAM code);
    bool ImportTimer(UINT_PTR id);
    bool OutlookCommand(UINT id, UINT notify);
    void OutlookKernelEvent(KernelEvent code);
    bool OutlookMessage(UINT message, LPARAM lParam, LRESULT& result);
    bool OutlookTimer(UINT_PTR id);
    bool MostUsedTimer(UINT_PTR id);
    // the contacts pane once it has its window, else null
    CChildDlgContacts* ContactsPaneWindow();
    HWND WindowHandle() const;

    IMainSite& m_site;
    IKernel& m_kernel;
    CDastrelLoader& m_loader;
    TLinks m_links;
    // the import dialogs of the three sources, made at their first command
    std::array<std::shared_ptr<CImportContactsDlg>, 3> m_importDialogs;
    std::shared_ptr<CDialogLinks> m_contactLinks;
    std::shared_ptr<CImportContactsDlg> m_invitationDialog;
    std::shared_ptr<CImportContactsDlg> m_receivedContactsDialog;
    std::unique_ptr<COutlookHost> m_outlook;
};
