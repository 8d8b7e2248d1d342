/*
 * Connects the main window's areas to the kernel: small adapter classes implement each area's
 * kernel interface by passing its questions and orders on to CKernel::GetInstance(), and the Make
 * and Install functions hand them out. Many methods ask IsStarted() first and give a neutral
 * answer such as false, 0, -1 or an empty string before the start; others leave that test to the
 * caller or the kernel. Where call objects and history entries are read here, this happens under
 * the kernel's lock, and copies or plain values are returned. The exit hooks add a watchdog thread
 * whose deadline is shared under a mutex of its own.
 */
#include "mainwnd/AreaKernelLinks.h"

#include "app/CommandLine.h"
#include "calls/Call.h"
#include "calls/CallTexts.h"
#include "calls/HistoryObjects.h"
#include "dialogs/account/ChangePasswordDlg.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/contacts/KernelContactLink.h"
#include "app/TalvaneApp.h"
#include "controls/HtmlMarkup.h"
#include "foundation/ProductInfo.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/HistoryStore.h"
#include "kernel/Kernel.h"
#include "voice/VoipTransport.h"
#include "kernel/KernelStores.h"
#include "kernel/QueuedMessage.h"
#include "kernel/UserSettings.h"
#include "kernel/WebConfigValues.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainAreaShared.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/TalvaneDlg.h"
#include "calls/LiveCall.h"
#include "calls/LiveCallGroup.h"
#include "calls/LiveClick2Call.h"
#include "calls/LiveConference.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

class CKernelTrayCalls final : public CTrayArea::ICalls
{
public:
    bool Running() override { return CKernel::GetInstance().IsStarted(); }
    std::vector<int> ActiveCalls() override
    {
        std::vector<int> slots;
        CKernel::GetInstance().GetActiveCalls(&slots);
        return slots;
    }
    void EndCall(int slot, const char* reason) override
    {
        CKernel::GetInstance().EndSession(slot, reason, 1, 8000);
    }
};

class CKernelApiLinks final : public CApiArea::IKernel
{
public:
    // Walks the store by its ids and copies the fields of each call, so the caller can use the
    // list after the lock is released. Entries of other kinds are left out, and a store without a
    // first id gives an empty list.
    std::vector<TCallFields> HistoryCalls() override
    {
        std::vector<TCallFields> calls;
        CKernel& kernel = CKernel::GetInstance();
        // the store's objects are valid under the kernel lock
        CSingleLock lock(kernel.GetLockPointer(), TRUE);
        CHistoryStore& store = kernel.GetHistoryStore();
        int32_t id = 0;
        for (bool more = store.GetFirstId(id); more; more = store.GetNextId(id))
            if (store.GetKind(id) == CHistoryStore::kCall)
                if (const auto* call = dynamic_cast<const CHistoryCall*>(store.GetCall(id)))
                    calls.push_back(*call);
        return calls;
    }
    // The type is part of the key: the same name with another type is another contact and is not
    // found.
    bool FindContact(const CString& key, int type, CContactRecord& contact) override
    {
        return CKernel::GetInstance().GetContactList().Find(key, type, &contact);
    }
};

class CKernelSystemLinks final : public CSystemArea::IKernel
{
public:
    bool Started() override { return CKernel::GetInstance().IsStarted(); }
    bool LogonInProgress() override { return CKernel::GetInstance().IsLogonInProgress(); }
    // Passes null for the list, as only the number of calls is wanted.
    int ActiveCalls() override { return CKernel::GetInstance().GetActiveCalls(nullptr); }
    void ResumedFromStandby() override { CKernel::GetInstance().SetResumedFromStandby(); }
};

class CKernelAccountLinks final : public CAccountArea::IKernel
{
public:
    explicit CKernelAccountLinks(CTalvaneDlg& window) : m_window(window) {}

    bool Started() override { return CKernel::GetInstance().IsStarted(); }
    bool LoggedOn() override { return CKernel::GetInstance().IsLoggedOn(); }
    bool SendRequest(HWND window, UINT message, uint16_t& transaction, CVoipSignalingMessageV2& request,
                     int32_t timeoutMs) override
    {
        return CKernel::GetInstance().SendRequest(window, message, &transaction, request, timeoutMs, 1);
    }
    void CancelRequest(uint16_t transaction) override { CKernel::GetInstance().CancelRequest(transaction); }
    int32_t LowBalanceCents() override
    {
        // without a web configuration at the kernel its own default threshold holds
        const int32_t standard = TWebConfigValues{}.lowBalanceMessageCents;
        // The same default goes into GetInt, so the threshold comes from one place whether the
        // whole configuration is absent or it is there and falls back.
        IWebConfig* config = CKernel::GetInstance().GetWebConfig();
        return config ? config->GetInt("LOWBALANCEMESSAGECENTS", standard) : standard;
    }
    void RequestPresence(int status) override { CKernel::GetInstance().SendMessage16(status); }
    // Does nothing while the window has no pane hosts. The hosts take the number before the value,
    // the reverse of the order here.
    void RunVerifyWizard(int kind, int value, const CString& number) override
    {
        // on the window's own record, its verified number kept as the panes' runs keep it
        if (CMainPaneHosts* hosts = m_window.PaneHosts())
            hosts->RunVerifyWizard(kind, number, value, false, nullptr);
    }
    bool RunChangePassword(CWnd& owner, CString& newPassword) override
    {
        // The kernel link, the shell and the owner are locals declared before the dialog, because
        // it gets only their addresses and they must outlive it.
        CKernelAccountLink kernel(CKernel::GetInstance(), nullptr);
        CMainAccountShell shell;
        CMainAccountOwner passwordOwner(m_window);
        CChangePasswordDlg dialog(&owner, TAccountLinks{&kernel, &shell, &passwordOwner});
        const bool confirmed = dialog.DoModal() == IDOK;
        // Taken out before the wipe below. It is filled after a cancel as well, so the caller must
        // go by the return value and not by whether there is a password.
        newPassword = dialog.m_newPassword;
        // SecureZeroMemory is used because a compiler may leave out a plain memset on memory that
        // is about to be freed. ReleaseBuffer(0) then makes the string's length match its wiped
        // content.
        SecureZeroMemory(dialog.m_newPassword.GetBuffer(), dialog.m_newPassword.GetLength());
        dialog.m_newPassword.ReleaseBuffer(0);
        return confirmed;
    }
    // On true, slot holds the number of the started call; on false, slot is left as it was and
    // error is set.
    bool StartEchoCall(const CAccountArea::TEchoCallRequest& request, const std::function<CCall*()>& makeCall,
                       int32_t sourceTag, int32_t& slot, CString& error) override
    {
        CKernel& kernel = CKernel::GetInstance();
        if (!kernel.IsStarted()) {
            error = "The client is not started";
            return false;
        }
        // Taken before the call is made and held until the return. Because the call is declared
        // after the lock, a call that fails to start is destroyed while the lock still holds.
        main_area::CCallsLock hold(kernel);
        // The pointer from makeCall becomes this method's own, and the unique_ptr deletes the call
        // on each way out that does not reach release().
        std::unique_ptr<CCall> call(makeCall());
        if (!call) {
            error = "no call could be made";
            return false;
        }
        TOutboundCall options;
        options.sourceTag = sourceTag;
        options.callerId = request.callerId;
        options.otherPartyType = kPartyUser;
        options.language = request.language;
        // the service's echo contact counts as a known contact
        options.destinationIsContact = true;
        if (!call->StartOutboundP2P(request.userName, options)) {
            // a call that never started has no status yet: its end cause says why
            error = GetCallEndReasonText(call->Machine(), GetWebsiteUrl());
            return false;
        }
        // Read before release(), after which the local pointer is null and can no longer be asked
        // for its id.
        slot = call->GetCallId();
        // the slot holds the call from now on; asked to, it joins the conference once connected
        call.release();
        return true;
    }
    void NameEchoCall(int32_t slot) override
    {
        CKernel::GetInstance().SetSessionOtherPartyName(slot, "ECHO123");
    }
    void HoldCall(int32_t slot) override { CKernel::GetInstance().HoldSession(slot, true, false); }

private:
    // Only a reference is kept, so the window must outlive this object.
    CTalvaneDlg& m_window;
};

class CKernelContactsLinks final : public CContactsArea::IKernel
{
public:
    IContactKernel& DialogLink() override { return m_link; }
    CKernel* ImportKernel() override { return &CKernel::GetInstance(); }
    bool LoggedOn() override
    {
        CKernel& kernel = CKernel::GetInstance();
        // The start is tested first, so a kernel that has not started is not asked about its
        // log-on. The methods below use the same order.
        return kernel.IsStarted() && kernel.IsLoggedOn();
    }
    CString CurrentUserName() override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() ? kernel.GetCurrentUserName() : CString();
    }
    bool NumberIsContact(const CString& number, int country) override
    {
        CKernel& kernel = CKernel::GetInstance();
        CString name;
        int type = 0;
        bool ambiguous = false;
        // The three locals are there only because FindByNumber fills them. An ambiguous hit still
        // counts as a contact here, unlike in NumberOwnerName of the calls adapter, which needs
        // one clear name.
        return kernel.IsStarted() &&
               kernel.GetContactList().FindByNumber(number, country, &name, &type, &ambiguous, false);
    }
    CString OfferedNumber(int slot, bool clickToCall) override
    {
        CKernel& kernel = CKernel::GetInstance();
        CString number;
        if (!kernel.IsStarted())
            return number;
        // The same slot number is looked up in different places: among the click-to-call sessions,
        // where the user's own number is dropped and the other one kept, or among the sessions,
        // where the name is dropped. Before the start the number stays empty.
        if (clickToCall) {
            CString own;
            kernel.GetClick2CallParties(slot, own, number);
        } else {
            CString name;
            kernel.GetSessionOtherParty(slot, number, name, nullptr);
        }
        return number;
    }
    void RequestBonusInfo() override
    {
        if (CKernel& kernel = CKernel::GetInstance(); kernel.IsStarted())
            kernel.RequestBonusInfo();
    }
    void AnswerRequest(const CContactRecord& contact, bool approve) override
    {
        CKernel& kernel = CKernel::GetInstance();
        if (!kernel.IsStarted())
            return;
        // A refusal is carried out by deleting the contact, found by its user name and type.
        // Before the kernel has started neither answer is given, and the caller is not told.
        if (approve)
            kernel.AuthorizeContact(contact);
        else
            kernel.DeleteContact(contact.m_userName, contact.m_contactType);
    }
    // True means only that the question was sent; this call does not bring the answer back.
    bool AskOnlineContacts() override
    {
        CKernel& kernel = CKernel::GetInstance();
        if (!kernel.IsStarted() || !kernel.IsLoggedOn())
            return false;
        kernel.SendMessage133();
        return true;
    }
    bool FindUser(const CString& user, CContactRecord& contact) override
    {
        // Type 1 limits the search to users, so a phone contact of the same name is not found.
        return CKernel::GetInstance().GetContactList().Find(user, 1, &contact);
    }
    bool ContactExists(const CString& key, int type, CContactRecord* contact) override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.GetContactList().Exists(key, type, contact);
    }
    // Begins the walk that NextContact goes on with, so it must be called first; the walk ends at
    // the first false. A kernel that has not started looks like an empty list.
    bool FirstContact(CContactRecord* contact) override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.GetContactList().GetFirst(contact);
    }
    bool NextContact(CContactRecord* contact) override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.GetContactList().GetNext(contact);
    }
    bool AddContact(HWND owner, UINT message, uint16_t* transaction, CContactRecord& contact) override
    {
        CKernel& kernel = CKernel::GetInstance();
        // Before the start AddContact is not reached, so transaction and contact stay as the
        // caller left them.
        return kernel.IsStarted() && kernel.AddContact(owner, message, transaction, contact);
    }

private:
    // Bound to the kernel when this object is made, while the methods above ask for the instance
    // on each use.
    CKernelContactLink m_link{CKernel::GetInstance()};
};

class CKernelNoticesLinks final : public CNoticesArea::IKernel
{
public:
    CString CurrentUserName() override { return CKernel::GetInstance().GetCurrentUserName(); }
    bool FirstUnreadText(int32_t& id, CString& sender, size_t senderChars, CString& text,
                         size_t textChars) override
    {
        CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
        // The message found belongs to the store, so the lock is held until both of its texts have
        // been copied out.
        CSingleLock lock(CKernel::GetInstance().GetLockPointer(), TRUE);
        const CQueuedMessage* found = store.FindUnreadMessage(id);
        if (!found)
            return false;
        sender =
            HeadOfText(std::string_view(found->m_sender, size_t(found->m_sender.GetLength())), senderChars)
                .c_str();
        text = HeadOfText(std::string_view(found->m_message, size_t(found->m_message.GetLength())), textChars)
                   .c_str();
        return true;
    }
    void MarkTextRead(int32_t id) override { CKernel::GetInstance().GetHistoryStore().MarkMessageRead(&id); }
};

class CKernelPictureLinks final : public CPicturesArea::IKernel
{
public:
    CString OwnPicture() override { return CKernel::GetInstance().GetUserSettings().GetMyDisplayPicture(); }
    void KeepOwnPicture(const char* name) override
    {
        CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
        settings.SetMyDisplayPicture(name);
        // Saved right after the change, so keeping the picture does not depend on a later save at
        // the program's exit.
        settings.Save();
    }
    void AnnouncePictureSum(uint32_t sum) override { CKernel::GetInstance().SendDisplayPictureChecksum(sum); }
    bool FindUserContact(const CString& userName, CContactRecord& contact) override
    {
        return CKernel::GetInstance().GetContactList().Find(userName, 1, &contact);
    }
    int FindCall(const CString& userName) override { return CKernel::GetInstance().FindCallByName(userName); }
    void RefuseSession(int slot, int32_t reason) override
    {
        CKernel::GetInstance().RejectP2PSession(slot, reason, 0);
    }
    bool TakePicture(const CString& userName, int& type) override
    {
        CContactList& contacts = CKernel::GetInstance().GetContactList();
        // The checksum is refreshed before the list is asked, and so also for a name that turns
        // out to be no contact. The return value is the list's answer alone.
        contacts.RefreshPictureChecksum(userName);
        return contacts.Contains(userName, type);
    }
};

class CKernelProfileLinks final : public CProfileEditor::IKernel
{
public:
    CString OwnPicture() override { return CKernel::GetInstance().GetUserSettings().GetMyDisplayPicture(); }
    CString CallerIdForCalls() override
    {
        return CKernel::GetInstance().GetUserSettings().GetCallerIdForCalls();
    }
    void KeepCallerIdForCalls(const CString& callerId) override
    {
        CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
        settings.SetCallerIdForCalls(callerId);
        settings.Save();
    }
    bool LoggedOn() override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.IsLoggedOn();
    }
    // Passed on without a test. The caller can learn from LoggedOn() above whether the kernel runs
    // and is logged on; the commands adapter's method of the same name makes that test itself.
    void UpdateProfile(CContactRecord& own) override { CKernel::GetInstance().UpdateProfile(own); }
};

} // namespace

std::unique_ptr<CTrayArea::ICalls> MakeKernelTrayCalls()
{
    return std::make_unique<CKernelTrayCalls>();
}

void InstallKernelWanTestHooks(CWanTestArea::THooks& hooks, std::function<bool()> testingEnabled)
{
    // The hooks look up the kernel when they are called and not when they are installed, so they
    // can be put in place before it starts.
    hooks.loggedOn = [] {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.IsLoggedOn();
    };
    hooks.testingEnabled = std::move(testingEnabled);
    hooks.keptBestWan = []() -> int32_t {
        CKernel& kernel = CKernel::GetInstance();
        // Before the kernel has started, -1 stands for no kept number, because the settings are
        // not asked then.
        return kernel.IsStarted() ? kernel.GetUserSettings().GetCashedBestWanNumber() : -1;
    };
    hooks.keepBestWan = [](int32_t wan) {
        CKernel& kernel = CKernel::GetInstance();
        if (!kernel.IsStarted())
            return;
        kernel.GetUserSettings().SetCashedBestWanNumber(wan);
        kernel.GetUserSettings().Save();
    };
}

std::unique_ptr<CApiArea::IKernel> MakeKernelApiLinks()
{
    return std::make_unique<CKernelApiLinks>();
}

std::unique_ptr<CSystemArea::IKernel> MakeKernelSystemLinks()
{
    return std::make_unique<CKernelSystemLinks>();
}

std::unique_ptr<CAccountArea::IKernel> MakeKernelAccountLinks(CTalvaneDlg& window)
{
    return std::make_unique<CKernelAccountLinks>(window);
}

std::unique_ptr<CContactsArea::IKernel> MakeKernelContactsLinks()
{
    return std::make_unique<CKernelContactsLinks>();
}

void InstallKernelCallSoundsHooks(CCallSoundsArea::THooks& hooks)
{
    hooks.connectedCall = [] {
        CKernel& kernel = CKernel::GetInstance();
        // Callers need only one test, as -1 also stands for a kernel that has not started.
        return kernel.IsStarted() ? int32_t(kernel.FindConnectedCall()) : int32_t(-1);
    };
    hooks.connectedOrHeldCalls = [] {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() ? kernel.CountConnectedCalls() : 0;
    };
    hooks.ringingCalls = [](int32_t exceptSlot) {
        CKernel& kernel = CKernel::GetInstance();
        if (!kernel.IsStarted())
            return 0;
        int count = kernel.CountRingingCalls();
        // its own notice may come before the call has left the ringing state
        int32_t direction = 0;
        // If two calls are counted and exceptSlot is one that still rings with direction 1, the
        // answer is 1. A call that no longer rings is not taken off, and neither is one of another
        // direction. A negative exceptSlot leaves no call out.
        if (exceptSlot >= 0 && kernel.IsSessionRinging(exceptSlot, direction) && direction == 1)
            --count;
        return count;
    };
}

std::unique_ptr<CNoticesArea::IKernel> MakeKernelNoticesLinks()
{
    return std::make_unique<CKernelNoticesLinks>();
}

std::unique_ptr<CPicturesArea::IKernel> MakeKernelPictureLinks()
{
    return std::make_unique<CKernelPictureLinks>();
}

std::unique_ptr<CProfileEditor::IKernel> MakeKernelProfileLinks()
{
    return std::make_unique<CKernelProfileLinks>();
}

namespace {

class CKernelCommandsLinks final : public CCommandsArea::IKernel
{
public:
    void ChangeAudioDevices(const char* input, const char* output) override
    {
        CKernel& kernel = CKernel::GetInstance();
        if (kernel.IsStarted())
            kernel.ChangeAudioDevices(input, output);
    }
    // Null before the kernel has started, so the caller must test the pointer before locking. The
    // calls adapter instead hands out a reference and makes no such test.
    CSyncObject* CallsLock() override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() ? kernel.GetLockPointer() : nullptr;
    }
    CUserSettings& UserSettings() override { return CKernel::GetInstance().GetUserSettings(); }
    // Does nothing before the kernel has started, although UserSettings() above already gives
    // access to the settings then. A change made that early needs another save later.
    void SaveUserSettings() override
    {
        CKernel& kernel = CKernel::GetInstance();
        if (kernel.IsStarted())
            kernel.GetUserSettings().Save();
    }
    void RegisterListener(bool add, HWND window, UINT message) override
    {
        CKernel& kernel = CKernel::GetInstance();
        if (kernel.IsStarted())
            kernel.RegisterListener(add, window, message);
    }
    bool NetworkInfo(int32_t& transport, CString& publicAddress, int32_t& natType) override
    {
        CKernel& kernel = CKernel::GetInstance();
        if (!kernel.IsStarted() || !kernel.IsLoggedOn())
            return false;
        // The local address and its flag are fetched only because GetNetworkInfo asks for them,
        // and are dropped. When this method answers false, the three outputs are as the caller
        // left them.
        bool localKnown = false;
        CString local;
        kernel.GetNetworkInfo(transport, publicAddress, localKnown, local, natType);
        return true;
    }
    // A static function of CKernel, so it needs neither the instance nor a test whether it has
    // started.
    void SetAutoPhonebook(bool on) override { CKernel::SetAutoPhonebook(on); }
    void UpdateProfile(CContactRecord& own) override
    {
        CKernel& kernel = CKernel::GetInstance();
        // Without a start and a log-on the update is dropped silently; the caller is not told that
        // nothing was sent.
        if (kernel.IsStarted() && kernel.IsLoggedOn())
            kernel.UpdateProfile(own);
    }
};

} // namespace

namespace {

class CKernelLogonLinks final : public CLogonArea::IKernel
{
public:
    bool Started() override { return CKernel::GetInstance().IsStarted(); }
    // a kernel that never started ignores the log-on itself
    void Logon(const char* userName, CString& password) override
    {
        CKernel::GetInstance().Logon(userName, password);
    }
    void Logoff(int32_t code, const char* text) override
    {
        // The start is tested here, so a log-off that comes before it is dropped together with its
        // code and text.
        if (CKernel::GetInstance().IsStarted())
            CKernel::GetInstance().Logoff(CKernel::TReason{code, text});
    }
    CString UserName() override { return CKernel::GetInstance().GetUserName(); }
    void SetConnectionSpeed(int speed) override { CKernel::GetInstance().SetConnectionSpeed(speed); }
    CString CallerIdForCalls() override
    {
        return CKernel::GetInstance().GetUserSettings().GetCallerIdForCalls();
    }
    void KeepCallerIdForCalls(const CString& callerId) override
    {
        CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
        settings.SetCallerIdForCalls(callerId);
        settings.Save();
    }
    void UpdateProfile(CContactRecord& own) override { CKernel::GetInstance().UpdateProfile(own); }
    bool OfflineTimeElapsed(const CString& userName, int& type) override
    {
        return CKernel::GetInstance().GetContactList().IsOfflineTimeElapsed(userName, type);
    }
    bool DisplayName(const CString& userName, int& type, CString& name) override
    {
        return CKernel::GetInstance().GetContactList().GetDisplayName(userName, type, name);
    }
    void MarkWentOffline(const CString& userName, int& type) override
    {
        CKernel::GetInstance().GetContactList().MarkWentOffline(userName, type);
    }
    unsigned ConnectAttempts() override
    {
        // -1 until the first attempt
        CKernel& kernel = CKernel::GetInstance();
        // The lower bound must come before the cast: turned straight into unsigned, -1 would
        // become 4294967295 and look like a vast number of attempts. With the bound it counts as
        // 0.
        return kernel.IsStarted() ? unsigned(std::max(kernel.GetConnectAttemptCount(), 0)) : 0;
    }
    // The restart has to come first, because ExitProcess does not return. No destructors of
    // objects on the stack run after it, so whatever is to be kept must have been saved before
    // this call.
    void EndProcess(bool restart) override
    {
        if (restart)
            RestartClient(true, false, nullptr, nullptr, false);
        ExitProcess(0);
    }
};

} // namespace

namespace {

class CKernelCallsLinks final : public CCallsArea::IKernel
{
public:
    explicit CKernelCallsLinks(CTalvaneDlg& window) : m_window(window) {}

    bool Started() override { return Kernel().IsStarted(); }
    CString CurrentUserName() override { return Kernel().GetCurrentUserName(); }
    // The pointer is dereferenced without a test, so this may be used only where the kernel has a
    // lock to give.
    CSyncObject& CallsLock() override { return *Kernel().GetLockPointer(); }
    bool IsContact(const CString& key, int& type) override
    {
        return Kernel().GetContactList().Contains(key, type);
    }
    bool FindContact(const CString& key, int type, CContactRecord* found) override
    {
        return Kernel().GetContactList().Find(key, type, found);
    }
    bool FindContactByName(const CString& name, CContactRecord* found, bool* ambiguous) override
    {
        return Kernel().GetContactList().FindByName(name, found, ambiguous);
    }
    bool NumberIsContact(const CString& number, int country) override
    {
        CString name;
        int type = 0;
        bool ambiguous = false;
        return Kernel().GetContactList().FindByNumber(number, country, &name, &type, &ambiguous, false);
    }
    // True only for one clear owner: a number that is ambiguous, or whose contact has no name,
    // gives false, though NumberIsContact can say true for both. The name may have been written
    // even then, so the caller must go by the return value.
    bool NumberOwnerName(const CString& number, int country, CString& name) override
    {
        int type = 0;
        bool ambiguous = false;
        return Kernel().GetContactList().FindByNumber(number, country, &name, &type, &ambiguous, false) &&
               !ambiguous && !name.IsEmpty();
    }
    bool SpeedDialContact(const CString& text, CContactRecord* found) override
    {
        CMainPaneHosts* hosts = m_window.PaneHosts();
        // The speed dial belongs to the pane hosts, so no slot is found while the window has none.
        // The contact list it searches comes from the kernel.
        return hosts && hosts->SpeedDial().FindContactForSlot(Kernel().GetContactList(), text, found);
    }
    int ActiveCalls(std::vector<int>* slots) override { return Kernel().GetActiveCalls(slots); }
    int ConnectedCall() override { return Kernel().FindConnectedCall(); }
    // This count tests the start itself and gives 0 before it; the two queries above pass straight
    // to the kernel.
    int ConnectedCalls() override { return Kernel().IsStarted() ? Kernel().CountConnectedCalls() : 0; }
    bool CallMixes(int slot) override
    {
        // The pointer from GetCall is used only while this lock is held. An empty slot needs no
        // test of its own, since a dynamic_cast of null gives null and the answer is then false,
        // as it is for a call of another class.
        main_area::CCallsLock hold(Kernel());
        auto* live = dynamic_cast<CLiveCall*>(Kernel().GetCall(slot));
        return live && live->Mixer() != nullptr;
    }
    bool SessionStarting(int slot, int32_t& direction) override
    {
        return Kernel().IsSessionStarting(slot, direction);
    }
    bool SessionActive(int slot) override { return Kernel().IsSessionActive(slot); }
    bool SessionRinging(int slot, int32_t& direction) override
    {
        return Kernel().IsSessionRinging(slot, direction);
    }
    void EndSession(int slot, const char* text, int32_t cause) override
    {
        Kernel().EndSession(slot, text, cause, 8000);
    }
    void AnswerCall(int slot) override { Kernel().AnswerCall(slot); }
    void HoldSession(int slot, bool hold) override { Kernel().HoldSession(slot, hold, false); }
    bool CallGroup(int slot, uint32_t& group) override { return Kernel().GetCallGroupId(slot, group); }
    void EndSessionInSlot(int slot, int32_t& group) override { Kernel().EndSessionInSlot(slot, group); }
    bool SessionEndCause(int slot, int32_t& cause) override
    {
        return Kernel().GetSessionEndCause(slot, cause);
    }
    int32_t SessionDirection(int slot) override { return Kernel().GetSessionDirection(slot); }
    bool Click2CallEndCause(int slot, int32_t& cause) override
    {
        return Kernel().GetClick2CallEndCause(slot, cause);
    }
    int32_t SessionCallType(int slot) override { return Kernel().GetSessionCallType(slot); }
    bool SessionDurationText(int slot, CString& text) override
    {
        return Kernel().GetSessionDurationText(slot, text);
    }
    bool SessionPeerName(int slot, CString& name) override { return Kernel().GetSessionPeerName(slot, name); }
    CString SessionDisplayText(int slot) override { return Kernel().GetSessionDisplayText(slot); }
    bool SessionOtherParty(int slot, CString& number, CString& name, CString* stored) override
    {
        return Kernel().GetSessionOtherParty(slot, number, name, stored);
    }
    void AcceptSession(int slot) override { Kernel().AcceptP2PSession(slot, 0); }
    void RejectSession(int slot, int32_t reason) override { Kernel().RejectP2PSession(slot, reason, 0); }
    void StartAutoAddTimer(int slot, uint32_t delayMs) override
    {
        Kernel().StartAutoAddContactTimer(slot, delayMs);
    }
    // Builds a history entry of its own from a running call, which the caller owns and can keep
    // after the call has gone. Null means that the slot holds no such call.
    std::unique_ptr<CHistoryCall> HistoryCopy(int slot) override
    {
        main_area::CCallsLock hold(Kernel());
        auto* call = dynamic_cast<CCall*>(Kernel().GetCall(slot));
        if (call == nullptr)
            return nullptr;
        // Copied from the call's state machine while the lock is held, so the call cannot be
        // changed under that lock halfway through the copy.
        auto copy = std::make_unique<CHistoryCall>(call->Machine().HistoryFields());
        // a leg of a forwarded call is kept as the call the user placed: the group's
        if (auto* live = dynamic_cast<CLiveCall*>(call); live && live->Group()) {
            copy->m_inGroup = true;
            copy->m_groupName = live->Group()->GetName();
        }
        return copy;
    }
    // The slot is looked up with GetClick2Call and not with GetCall, so it must be a click-to-call
    // slot. As in HistoryCopy, the result is a copy the caller owns, or null if there is no such
    // session.
    std::unique_ptr<CHistoryClick2Call> ClickToCallHistoryCopy(int slot) override
    {
        main_area::CCallsLock hold(Kernel());
        if (auto* session = dynamic_cast<CLiveClick2Call*>(Kernel().GetClick2Call(slot)))
            return std::make_unique<CHistoryClick2Call>(session->Session());
        return nullptr;
    }
    std::unique_ptr<CLiveConference> MakeConference() override
    {
        // The trace function captures nothing, so the conference can keep it for as long as it
        // lives without depending on this object.
        return std::make_unique<CLiveConference>(Kernel(),
                                                 [](const CString& line) { main_area::TraceLine(line); });
    }
    CString CallerIdForCalls() override { return Kernel().GetUserSettings().GetCallerIdForCalls(); }
    bool NotifyBySms() override { return Kernel().GetUserSettings().GetNotifyBySms(); }
    CString NotifyNumbers() override { return Kernel().GetUserSettings().GetNotifyNumbers(); }
    void ForgetHistoryUser() override { Kernel().GetHistoryStore().SetUserName(CString()); }

private:
    static CKernel& Kernel() { return CKernel::GetInstance(); }
    // Used by SpeedDialContact alone. As only a reference is kept, the window must outlive this
    // object.
    CTalvaneDlg& m_window;
};

} // namespace

namespace {

class CKernelImportsLinks final : public CImportsArea::IKernel
{
public:
    CKernel* DialogKernel() override { return &CKernel::GetInstance(); }
    IContactKernel& DialogLink() override { return m_link; }
    CContactList& Contacts() override { return CKernel::GetInstance().GetContactList(); }
    CUserSettings& UserSettings() override { return CKernel::GetInstance().GetUserSettings(); }
    CString CurrentUserName() override { return CKernel::GetInstance().GetCurrentUserName(); }
    bool SessionPeerName(int slot, CString& peer) override
    {
        return CKernel::GetInstance().GetSessionPeerName(slot, peer);
    }

private:
    CKernelContactLink m_link{CKernel::GetInstance()};
};

} // namespace

std::unique_ptr<CCommandsArea::IKernel> MakeKernelCommandsLinks()
{
    return std::make_unique<CKernelCommandsLinks>();
}

std::unique_ptr<CCallsArea::IKernel> MakeKernelCallsLinks(CTalvaneDlg& window)
{
    return std::make_unique<CKernelCallsLinks>(window);
}

std::unique_ptr<CLogonArea::IKernel> MakeKernelLogonLinks()
{
    return std::make_unique<CKernelLogonLinks>();
}

std::unique_ptr<CImportsArea::IKernel> MakeKernelImportsLinks()
{
    return std::make_unique<CKernelImportsLinks>();
}

namespace {

class CKernelExitLinks final : public CExitArea::IKernel
{
public:
    int ConnectedCalls() override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() ? kernel.CountConnectedCalls() : 0;
    }
};

// The exit watchdog's time: it stands still while the user is asked and
// begins anew after the answer. Never destroyed, as the watchdog may outlive
// every other object.
struct TExitWatchdog
{
    // Guards the fields below; the watchdog's thread and both of its hooks take it before they
    // touch them.
    std::mutex lock;
    std::condition_variable changed;
    // Measured on the steady clock, so a change of the system's time brings the end neither nearer
    // nor further.
    std::chrono::steady_clock::time_point deadline;
    // Kept from the start of the watchdog, so that the release of a hold can give the whole time
    // again.
    std::chrono::milliseconds period{0};
    // While this is true the deadline does not count, even if it has already passed.
    bool held = false;
};

TExitWatchdog& ExitWatchdog()
{
    // The static is only a pointer, so no destructor of the watchdog is run when the program's
    // statics are destroyed.
    static TExitWatchdog* watchdog = new TExitWatchdog;
    return *watchdog;
}

// Whatever state the steps are in, the process ends when the time is up.
DWORD WINAPI ExitWatchdogThreadProc(LPVOID)
{
    TExitWatchdog& watchdog = ExitWatchdog();
    std::unique_lock lock(watchdog.lock);
    // Both conditions are tested anew after each wake-up, as it may be spurious or mean that the
    // watchdog was held or its deadline moved. With a time of 10 seconds, a question asked at
    // second 4 and answered at second 60 puts the end at second 70.
    while (watchdog.held || std::chrono::steady_clock::now() < watchdog.deadline) {
        // While held, the thread waits without a limit and relies on the notification from
        // holdWatchdog. Otherwise it sleeps until the deadline at most.
        if (watchdog.held)
            watchdog.changed.wait(lock);
        else
            watchdog.changed.wait_until(lock, watchdog.deadline);
    }
    // TerminateProcess runs neither the exit routines of the loaded libraries nor any destructors,
    // so a step that hangs in one of them cannot stop it. The mutex is still held here, which no
    // longer matters because all threads end with the process.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

} // namespace

std::unique_ptr<CExitArea::IKernel> MakeKernelExitLinks()
{
    return std::make_unique<CKernelExitLinks>();
}

void InstallKernelExitHooks(CExitArea& area)
{
    CExitArea::THooks& hooks = area.Hooks();
    hooks.kernelIdle = [] { return CKernel::GetInstance().IsIdle(); };
    hooks.saveUserSettings = [] { CKernel::GetInstance().GetUserSettings().SetDefaults(); };
    hooks.shutdownKernel = [](int32_t code, const char* text) {
        CKernel::GetInstance().Shutdown(CKernel::TReason{code, text});
    };
    hooks.startWatchdog = [](DWORD ms) {
        TExitWatchdog& watchdog = ExitWatchdog();
        {
            // The times must be set before the thread is made. Its first test would otherwise meet
            // the default deadline, which lies in the past, and end the process at once. The inner
            // block frees the mutex before the thread needs it.
            std::scoped_lock lock(watchdog.lock);
            watchdog.period = std::chrono::milliseconds(ms);
            watchdog.deadline = std::chrono::steady_clock::now() + watchdog.period;
        }
        // Closing the handle does not end the thread; it only gives up a handle that nobody needs.
        // If the thread cannot be made, the exit goes on without a watchdog.
        if (HANDLE thread = CreateThread(nullptr, 0, ExitWatchdogThreadProc, nullptr, 0, nullptr))
            CloseHandle(thread);
    };
    hooks.holdWatchdog = [](bool hold) {
        TExitWatchdog& watchdog = ExitWatchdog();
        std::scoped_lock lock(watchdog.lock);
        watchdog.held = hold;
        // Only a release sets a new deadline, a full period from now. What was left of the old
        // time does not count.
        if (!hold)
            watchdog.deadline = std::chrono::steady_clock::now() + watchdog.period;
        // On a release this ends the thread's wait without limit; without it the thread would
        // sleep on and not look at the new deadline.
        watchdog.changed.notify_all();
    };
    hooks.unsavedFiles = &CExitArea::RetryUnsavedFiles;
    hooks.quit = [] { PostQuitMessage(0); };
    // The hook keeps a reference to the area, and is itself stored among that area's hooks, so it
    // must not be copied to a place that outlives the area.
    hooks.unloadContactsLibrary = [&area](bool force) {
        int error = 0;
        return area.Dastrel().Unload(&error, force, 0);
    };
    hooks.countUsage = [](unsigned counter) {
        // Without an application object the use is not counted, and the exit goes on.
        if (CTalvaneApp* app = TryGetTalvaneApp())
            app->GetUsageStatistics().Increment(counter);
    };
}

namespace {

class CKernelPanesLinks final : public CPanesArea::IKernel
{
public:
    explicit CKernelPanesLinks(CTalvaneDlg& window) : m_window(window) {}

    std::unique_ptr<CMainPaneHosts> MakePaneHosts() override
    {
        return std::make_unique<CMainPaneHosts>(m_window, CKernel::GetInstance());
    }
    CHistoryStore& HistoryStore() override { return CKernel::GetInstance().GetHistoryStore(); }
    bool HasContactGroup(int group) override
    {
        // Null is passed for the group's data, as only its existence is asked for.
        return CKernel::GetInstance().GetContactGroupList().Find(uint32_t(group), nullptr);
    }
    std::vector<CPanesArea::TContactKey> ContactKeys() override
    {
        CContactList& contacts = CKernel::GetInstance().GetContactList();
        std::vector<CPanesArea::TContactKey> keys;
        // One record serves the whole walk and is filled anew at each step, so the name and the
        // type are copied into the list before the next step. A list without a first contact gives
        // an empty result.
        CContactRecord contact;
        for (bool more = contacts.GetFirst(&contact); more; more = contacts.GetNext(&contact))
            keys.emplace_back(contact.m_userName, contact.m_contactType);
        return keys;
    }
    int CountContacts() override { return CKernel::GetInstance().GetContactList().CountContacts(); }
    int CountOnlineUsers() override { return CKernel::GetInstance().GetContactList().CountOnlineUsers(); }
    CString CurrentUserName() override { return CKernel::GetInstance().GetCurrentUserName(); }
    int32_t ConnectedCall() override { return CKernel::GetInstance().FindConnectedCall(); }
    void PlayDtmfTone(int32_t slot, char key) override { CKernel::GetInstance().PlayDtmfTone(slot, key); }

private:
    // Handed on to the pane hosts made above. Only a reference is kept, so the window must outlive
    // this object.
    CTalvaneDlg& m_window;
};

} // namespace

std::unique_ptr<CPanesArea::IKernel> MakeKernelPanesLinks(CTalvaneDlg& window)
{
    return std::make_unique<CKernelPanesLinks>(window);
}

// Tells three cases apart. False means that no call is connected, and both outputs stay as they
// were. True with statisticsRead false means that the connected call gave no statistics, and
// quality is then -1. Only when both are true does quality hold the level that was read.
bool KernelCallQuality(bool& statisticsRead, int& quality)
{
    CKernel& kernel = CKernel::GetInstance();
    const int slot = kernel.FindConnectedCall();
    if (slot < 0)
        return false;
    TEngineStatistics statistics{};
    statisticsRead = kernel.PassToCall(slot, statistics);
    quality = statisticsRead ? statistics.qualityLevel : -1;
    return true;
}
