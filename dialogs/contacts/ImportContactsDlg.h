#pragma once
// CImportContactsDlg: the one dialog through which contacts enter the contact
// list in bulk, people are invited, and the SMS and direct-call panes pick
// numbers. One instance per purpose, created hidden on first use and reused;
// every opening goes through ShowMode. It hosts three pages: information
// (a source is being read), list (tick the people) and message (invitation).
//
// The import modes run on CImportRun (contacts/ImportRun.h): the main window
// hands a source's lines to ProcessSourceResult, the run searches and lists
// them, Next adds the ticked people. Ticks keep the run's lists in step.
// GUI thread only. Windows only.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "contacts/ImportRun.h"
#include "controls/GdiImageCtrl.h"
#include "controls/SmallControls.h"
#include "controls/XHtmlStatic.h"
#include "dialogs/contacts/ContactDlgServices.h"
#include "framework/CommonCtrls.h"
#include "framework/Dialog.h"

class CBusyDlg;
class CImportContactsDlg;
class CSkypeImport;
class COutlookContactsReader;

// A page of the dialog: a child dialog of its own template.
class CImportPage : public CDialog
{
public:
    CImportPage(CImportContactsDlg& owner, UINT templateId) : m_owner(owner), m_templateId(templateId) {}
    bool CreatePage(CWnd* parent, const RECT& area);
    HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}     // a page: Enter belongs to its dialog
    void OnCancel() override {} // and so does Escape

    CImportContactsDlg& m_owner;
    UINT m_templateId;
};

class CImportContactsDlg : public CDialog, private IImportRunView
{
public:
    enum EMode
    {
        ImportMsnSemiAutomatic = 1,
        ImportMsnManual = 2,
        TellAFriend = 3,
        TellAFriendHidden = 4,
        IncomingContacts = 5,
        EmailCall = 6,
        ImportSkypeTool = 8,
        ImportMsnAutomatic = 9,
        ImportOutlook = 10,
        RestoreHidden = 11,
        SmsContacts = 12,
        DirectCallContacts = 13,
    };
    // The item images of the list (the run's images plus the pickers').
    enum EImage
    {
        ImageUser = 0,
        ImageContact = 1,
        ImageInvite = 2,
        ImagePhone = 5,
        ImageAddressBook = 6,
        ImageOther = 7,
        ImageMobile = 8,
    };

    static constexpr UINT kMailAnswer = WM_APP + 2;
    static constexpr UINT kSkypeSent = WM_APP + 5;    // the messenger's invitations are sent
    static constexpr UINT kSkypeResult = WM_APP + 11; // the messenger's friends, to the result window
    static constexpr UINT_PTR kAddTimer = 1;          // 5000 ms for each add's answer
    static constexpr UINT_PTR kMailTimer = 2;         // 5000 ms for each mail's answer
    static constexpr UINT_PTR kSkypeSendTimer = 4;    // 5000 ms for the messenger's invitations

    // the mail program's contacts, to the result window
    static constexpr UINT kOutlookResult = WM_APP + 13;

    // kernel may be null where only the pickers and the message page are used.
    CImportContactsDlg(CWnd* parent, const TContactLinks& links, CKernel* kernel,
                       const CString& bookkeepingKey = CImportBookkeeping::DefaultContactsKey());
    ~CImportContactsDlg() override;

    // --- what the main window and the panes call
    void ShowMode(int mode);
    bool IsModeReady() const { return m_modeReady; }
    int GetMode() const { return m_mode; }
    // What the dialog reaches of the program (the owner shows the profile card).
    const TContactLinks& Links() const { return m_links; }
    // A contact source's lines (Messenger modes 1, 2, 9; Outlook mode 10);
    // in mode 11 the restored contacts' e-mail addresses.
    void ProcessSourceResult(const std::vector<CString>& lines);
    void SetSmsTarget(HWND window, UINT message);
    void SetDirectCallTarget(HWND window, UINT message);
    // Mode 12: with fillAll the list is refilled with every mobile number of
    // the contact list; without it the one name and number are added ticked.
    void CollectContactNumbers(const CString& name, const CString& number, bool fillAll);
    // Mode 13: every home, office and mobile number, single choice.
    void FillDirectCallContacts();
    // Mode 8: the messenger's friends ("name <handle><#STATE#>"): SkypeOut
    // friends can be added as phone contacts, the others messaged.
    void ShowSkypeContacts(const std::vector<CString>& entries);
    const std::vector<CString>& SkypeFoundUsers() const { return m_skypeFound; }
    const std::vector<CString>& SkypeNonUsers() const { return m_skypeNonUsers; }
    // Mode 5: who sent the contacts, then each received contact; the main
    // window shows the dialog after filling it.
    void SetIncomingSender(const CContactRecord& sender);
    void AddIncomingContact(const CContactRecord& contact);
    void CreateAndShow();
    // Mode 4: the friend whose invitation brought the user; found by user
    // name and added. The remembered name is deleted whatever the mode.
    void SetTellAFriendUser(const CString& userName);
    static constexpr UINT kSearchAnswer = WM_APP + 0;
    static constexpr UINT kAddAnswer = WM_APP + 1;
    // Mode 3: the address that belongs to nobody of the service.
    void SetTellAFriendAddress(const CString& address) { m_tellAFriendAddress = address; }
    // After a change of language: the templates' texts and those the dialog
    // made from the string table, in the new language.
    void ApplyLanguage();
    // The web configuration's invitation text, when it holds one.
    void SetInvitationTextSource(std::function<bool(CString&)> source)
    {
        m_invitationSource = std::move(source);
    }
    // Add (mobile) Contact: the main window's add-contact dialog with empty presets.
    void SetAddContactHandler(std::function<void()> handler) { m_addContactHandler = std::move(handler); }
    // Mode 5: a received contact the service added; the window's history and
    // calls take its name.
    void SetContactAddedHandler(std::function<void()> handler) { m_contactAddedHandler = std::move(handler); }
    // The main window's messenger client; the friends it reads go to
    // resultWindow with kSkypeResult (the main window hands them to
    // ShowSkypeContacts).
    void SetSkypeClient(CSkypeImport* client, HWND resultWindow)
    {
        m_skype = client;
        m_skypeResultWindow = resultWindow;
    }
    // The main window's reader of the mail program's contacts, started from
    // the information page with its progress bar; its result goes to
    // resultWindow with kOutlookResult.
    void SetOutlookReader(COutlookContactsReader* reader, HWND resultWindow)
    {
        m_outlook = reader;
        m_outlookResultWindow = resultWindow;
    }
    // The busy dialog while a run waits for the service; null when none.
    HWND GetBusyWindow() const;

    // --- the pages and the run, for the pages and the tests
    CImportPage& InfoPage() { return m_info; }
    CImportPage& ListPage() { return m_list; }
    CImportPage& MessagePage() { return m_message; }
    CImportRun* Run() { return m_run.get(); }
    const std::vector<CString>& SmsEntries() const { return m_smsEntries; }
    const std::vector<CString>& DirectCallEntries() const { return m_directCallEntries; }

    // The 16 by 16 icon of that resource, kept for the dialog's life; null
    // when the program has none.
    HICON ImportIcon(UINT id);

    // Called by the list page.
    void OnItemChanged(int index, bool ticked);
    void OnListClick(int index, int x);
    void OnListButton(int id);
    void OnMessageEdit(int code);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter never ends an import: Next and Back lead it
    void OnCancel() override;
    afx_msg void OnNext();
    afx_msg void OnBack();
    afx_msg LRESULT OnMailAnswer(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearchAnswer(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAddAnswer(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void ShowPage(CImportPage* page);
    void SetCaption(UINT id, const char* argument = nullptr);
    void SetHeader(std::function<CString()> make);
    // A text made from the string table: shown now, and made again by
    // ApplyLanguage. show puts it into the window (its text when none).
    void ShowMadeText(HWND target, std::function<CString()> make,
                      std::function<void(const CString&)> show = nullptr);
    void ResetList(bool singleChoice);
    int AddListItem(const CString& text, int image, bool ticked, bool atTop);
    CString ItemText(int index) const;
    bool IsTicked(int index) const;
    void SetTicked(int index, bool ticked);
    int ItemCount() const;
    void FillNumbers(bool mobileOnly, std::vector<CString>& entries);
    // The profile card of the contact behind that item (modes 13 and 5).
    void ShowItemProfile(int index);
    void HandPickerChoice();
    void SetFoundText(int count);
    void UpdateCounter();
    void Close();
    // The invitation mails, one at a time, to the people who do not use the
    // service; addresses of users and invalid addresses are passed over.
    void StartMailRun();
    void SendNextMail();
    void StopMailRun(UINT text, int code = 0);
    void OnIncomingNext();
    void SendIncomingAdds();
    // The modal busy dialog: the caller stays inside it, the run's answers
    // are dispatched from its loop, and FinishBusy ends it.
    void RunBusy(UINT text);
    void FinishBusy();
    CString InvitationTemplate();
    // Mode 8: the SkypeOut friends added as phone contacts one at a time,
    // then the other friends messaged.
    void StartSkypeRun();
    void AddNextSkypeOut();
    void SendSkypeMessages();
    afx_msg LRESULT OnSkypeSent(WPARAM wParam, LPARAM lParam);

    // The list page's group rows and the information page's picture for the mode.
    void KeepGroupCaptions();
    void SetUpListGroups(int mode);
    void SetUpInfoPage(int mode);
    HIMAGELIST MakeListImages();

    // IImportRunView
    void OnItem(const CString& text, int image, bool ticked) override;
    void OnProgress(int done, int total) override;
    void OnSearchFinished(bool complete) override;
    void OnNotLoggedOn() override;
    void OnAddingFinished(int added, int failure) override;
    void OnRestoreFinished() override;

    CWnd* m_parent;
    TContactLinks m_links;
    CKernel* m_kernel;
    CImportBookkeeping m_book;
    std::unique_ptr<CImportRun> m_run;
    CImportPage m_info, m_list, m_message;
    CSeparator m_separator;
    CXHTMLStatic m_header;
    CListCtrl m_listCtrl; // the list page's list, for sorting
    HIMAGELIST m_images = nullptr;
    std::map<UINT, HICON> m_icons;
    std::vector<CString> m_groupCaptions; // the rows' own captions, as translated
    struct TMadeText
    {
        std::function<CString()> make;
        std::function<void(const CString&)> show;
    };
    std::map<HWND, TMadeText> m_madeTexts;
    CGdiImageCtrl m_infoPicture;
    int m_mode = 0;
    bool m_modeReady = false;
    bool m_filling = false;
    bool m_singleChoice = false;
    int m_messageLimit = 450;
    CString m_tellAFriendAddress;
    std::vector<CString> m_smsEntries, m_directCallEntries;
    std::vector<CString> m_mailQueue;
    std::vector<CString> m_skypeSeen, m_skypeFound, m_skypeNonUsers;
    CString m_mailBody;
    bool m_mailing = false;
    CString m_tellAFriendUser;
    std::vector<CContactRecord> m_incoming;     // list item i is m_incoming[i] until Next
    std::vector<CContactRecord> m_numberOwners; // the pickers' item i: whose number it is
    std::vector<uint16_t> m_incomingAdds;
    uint16_t m_searchTransaction = 0, m_addTransaction = 0;
    std::unique_ptr<CBusyDlg> m_busy;
    std::function<bool(CString&)> m_invitationSource;
    std::function<void()> m_addContactHandler;
    std::function<void()> m_contactAddedHandler;
    CSkypeImport* m_skype = nullptr;
    HWND m_skypeResultWindow = nullptr;
    COutlookContactsReader* m_outlook = nullptr;
    HWND m_outlookResultWindow = nullptr;
    std::vector<CString> m_skypeQueue; // SkypeOut friends still to add
    bool m_skypeAdding = false, m_skypeSending = false;
    HWND m_smsTarget = nullptr, m_directCallTarget = nullptr;
    UINT m_smsMessage = 0, m_directCallMessage = 0;
};
