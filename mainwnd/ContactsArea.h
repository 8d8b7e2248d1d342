#pragma once
// CContactsArea: the main window's contact commands and dialogs (search, add,
// send contacts, modify, speed dial), another user's request answered and the
// user's own sent, the offers to add a caller's number, the offers to import
// or invite contacts as the service's configuration asks, the back-up and
// restore of the list, the polling that configuration drives, and the one
// profile card. The window owns it and hands it the ids of the contacts route;
// the Outlook and most-used groups and the imports of that route (the imports
// area's) and the display pictures come in through the links. GUI thread only.
#include <windows.h>

#include "dialogs/contacts/ContactDlgServices.h"
#include "framework/String.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEvents.h"
#include "kernel/WebConfigValues.h"
#include "mainwnd/CallRequest.h"

#include <cstdint>
#include <functional>
#include <memory>

class CAddContactV4Dlg;
class CChildDlgContacts;
class CKernel;
class CKernelEventPayload;
class CModifyContactDlg;
class CProfileDlg;
class CSearchDlg;
class CSendContactsDlg;
class CWebConfig;
class IContactSessions;
class IMainSite;

class CContactsArea
{
public:
    // What the area asks of the kernel when no hook stands in.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        // The contact dialogs' link to the kernel.
        virtual IContactKernel& DialogLink() = 0;
        // The kernel the restore's import dialog works on (null: none).
        virtual CKernel* ImportKernel() = 0;
        virtual bool LoggedOn() = 0;
        // The user the kernel has logged on or last had; empty before any.
        virtual CString CurrentUserName() = 0;
        virtual bool NumberIsContact(const CString& number, int country) = 0;
        // the other party of a call, or a click-to-call's destination
        virtual CString OfferedNumber(int slot, bool clickToCall) = 0;
        virtual void RequestBonusInfo() = 0;
        // another user's request: approved, or refused (the request goes)
        virtual void AnswerRequest(const CContactRecord& contact, bool approve) = 0;
        // The contacts who are online asked for; false when logged off.
        virtual bool AskOnlineContacts() = 0;
        // the user's record in the contact list, for his open card
        virtual bool FindUser(const CString& user, CContactRecord& contact) = 0;
        // the list as the back-up reads it and the restore adds to it
        virtual bool ContactExists(const CString& key, int type, CContactRecord* contact) = 0;
        virtual bool FirstContact(CContactRecord* contact) = 0;
        virtual bool NextContact(CContactRecord* contact) = 0;
        virtual bool AddContact(HWND owner, UINT message, uint16_t* transaction, CContactRecord& contact) = 0;
    };
    // What the contact dialogs reach: the kernel and sessions unless a test
    // puts its own in; the answer to another user's request goes to the
    // kernel unless a test takes it.
    struct THooks
    {
        IContactKernel* kernel = nullptr;
        IContactSessions* sessions = nullptr;
        std::function<void(const CContactRecord& contact, bool approve)> answerRequest;
        std::function<bool(const CString& number)> numberIsContact;
        // the number a call's or a click-to-call's offer is about
        std::function<CString(int slot, bool clickToCall)> offeredNumber;
        // the service's configuration as last loaded (the import prompts');
        // today as year * 10000 + month * 100 + day; whether Skype is there;
        // the automatic reading of the messenger's contacts
        std::function<TWebConfigValues()> webConfig;
        std::function<int()> today;
        std::function<bool()> skypeInstalled;
        std::function<void()> startMsnImport;
        // the answer to the invitation questions (IDYES, IDNO)
        std::function<int(const CString& question)> ask;
    };
    // The back-up's file dialog (save for a back-up); true with the path chosen.
    struct TBackupHooks
    {
        std::function<bool(bool save, const CString& proposed, CString& path)> chooseFile;
    };
    // What the area asks of the window's other areas.
    struct TLinks
    {
        // the own record of the log-on (its country, for numbers)
        std::function<CContactRecord()> ownProfile;
        std::function<void(const TCallRequest& request)> startCall;
        std::function<void(const CString& peer)> openChat;
        // the contacts pane while the user sees it, else null
        std::function<CChildDlgContacts*()> shownContactsPane;
        std::function<void(const CString& userName)> offerDisplayPicture;
        // the invitation of an address nobody of the service owns
        std::function<void(const CString& address)> inviteAddress;
        // the credit offer of used-up trial calls
        std::function<void(const CString& text, int pageKind)> runAccountPage;
        // the import commands, whether a source's import dialog shows, the
        // messenger's automatic reading
        std::function<void(UINT id)> importContacts;
        std::function<bool(int source)> importDialogShown;
        std::function<void()> startMsnImport;
        // the route's parts of the imports area and the display pictures,
        // asked before the area's own
        std::function<bool(UINT id, UINT notify)> otherCommand;
        std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)> otherMessage;
        std::function<bool(UINT_PTR id)> otherTimer;
        std::function<void(const CKernelEventPayload& event)> otherKernelEvent;
    };

    CContactsArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CContactsArea();
    CContactsArea(const CContactsArea&) = delete;
    CContactsArea& operator=(const CContactsArea&) = delete;

    THooks& Hooks() { return m_hooks; }
    TBackupHooks& BackupHooks() { return m_backupHooks; }

    bool OnCommand(UINT id, UINT notify);
    void OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnKernelEvent(const CKernelEventPayload& event);

    // The search and add-contact dialogs share one place: opening one closes
    // the other and takes its corner. Adding needs the log-on; an add dialog
    // already shown keeps what it shows.
    void OpenSearchDialog(const CString& text);
    void ShowAddContactDialog(const CString& number, const CString& name, uint32_t group1, uint32_t group2);
    // The history's offer (the other party of a call) and the SMS pane's (a
    // recipient): the add dialog says which, and hands the SMS pane's result back.
    void SetAddContactOffer(EAddContactHint offer) { m_addContactOffer = offer; }
    // The SMS picker's "Add (mobile) Contact": the add dialog asks for the
    // numbers and hands its result to the forward target.
    void ShowAddContactForNumbers();
    void ForwardAddContactResults(HWND window, UINT message);
    // The skin's Chat button: a chat with the user selected in the shown contact list.
    void ChatWithSelectedContact();
    void OpenSendContacts(const CString& recipients);
    // The contact list's edit of one contact, and its speed-dial code (true
    // on OK with the chosen code).
    void ShowModifyContactDialog(const CContactRecord& contact);
    bool ChooseSpeedDial(const CString& slot, const CString& name, const CString& key, int contactType,
                         CString* chosen);
    // The greeting asked for, then the request sent (its answer comes as
    // kContactRequestReplyMessage); false when the user cancelled.
    bool SendContactRequest(const CContactRecord& contact);
    // A number of a call or click-to-call nobody in the list has: the add
    // dialog offers it.
    void OfferNumberAsContact(const CString& number);
    // The auto-add timer of a call (the other party) or click-to-call (its
    // destination) fired.
    void OfferCallPartyAsContact(int slot, bool clickToCall);
    // A click-to-call or a call refused for the free trial calls: the
    // service's bonus, or the account page with the event's action id.
    void OnFreeTrialCallsReached(int accountPageKind);
    CSearchDlg* SearchDialog();
    CAddContactV4Dlg* AddContactDialog();
    CSendContactsDlg* SendContactsDialog();
    CModifyContactDlg* ModifyContactDialog();
    // Whether the window is one of the four contact dialogs (search, modify,
    // add, send contacts) made so far.
    bool IsContactDialog(HWND window);
    // After a change of language: the search, modify, add-contact and
    // send-contacts dialogs and the restore's import dialog, those made so far.
    void ApplyLanguage();
    // What the window's other contact dialogs are made with.
    TContactLinks DialogLinks();

    // The service's configuration: where it is read (the kernel's copy), and
    // its values as last loaded (defaults before any).
    void AttachWebConfig(CWebConfig* config);
    CWebConfig* WebConfig() const { return m_webConfig; }
    TWebConfigValues WebConfigValues();
    // The configuration was (re)loaded: the import items of the menus, the
    // offers to import or invite contacts, now or after their wait.
    void OnWebConfigLoaded();
    void RunMsnImportPrompt();
    void RunSkypeImportPrompt() { RunInvitePrompt(false); }
    void RunOutlookImportPrompt() { RunInvitePrompt(true); }

    // Back-up and restore of the contact list: commands 33108 and 33106 ask
    // for the file, the worker answers with kBackupResultMessage (its
    // outcome, or a reply to one of its add requests). Preparing makes the
    // worker, which registers the contacts file type.
    void PrepareContactsBackup();

    // The contact profile card: one for the program's life, made hidden on
    // first use; null keeps the contact it shows.
    void ShowProfileCard(const CContactRecord* contact, bool offerAdd);
    bool ProfileCardVisible() const;
    // The card is open on that user (names without regard to case).
    bool ProfileCardShows(const CString& user) const;
    // A contact dialog that ends takes the card it opened with it.
    void EndProfileCard();
    CProfileDlg* ProfileCard() const { return m_profileCard.get(); }
    // A contact's new picture reaches his open profile card.
    void RefreshProfileCardPicture(const CString& user);

private:
    class CDialogs;
    class CBackup;
    CDialogs& Dialogs();
    HWND WindowHandle() const;
    void RunInvitePrompt(bool outlook);
    // Puts a menu item back where the bar's resource has it, or takes it out.
    void ShowMenuItem(int popup, UINT id, bool present);
    CString ValueName(const char* name);
    // Another user asks to add the user: the approval dialog for each of
    // the contact's records that waits for it.
    void AskContactApproval(const CString& userName);
    void OnBackupCommand(bool backup);
    void RetranslateRestoreDialog();
    void OnBackupResult(WPARAM code, LPARAM data);
    void WebConfigKernelEvent(KernelEvent code);
    bool WebConfigTimer(UINT_PTR id);
    // Timer 40 as the configuration asks: armed with its interval (the
    // service asked first when askNow), or killed.
    void ApplyOnlineContactsPolling(bool askNow);

    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    THooks m_hooks;
    TBackupHooks m_backupHooks;
    std::shared_ptr<CDialogs> m_dialogs;
    EAddContactHint m_addContactOffer = EAddContactHint::None;
    bool m_addContactForNumbers = false;
    // the waits of the three offers have passed (MSN, Skype, Outlook)
    bool m_importDelayPassed[3] = {};
    bool m_importRequested[2] = {};
    CWebConfig* m_webConfig = nullptr;
    std::shared_ptr<CProfileDlg> m_profileCard;
    std::shared_ptr<CBackup> m_backup;
};
