// Display pictures in the main window: the own picture chosen and announced,
// contacts' pictures asked for and shown, peers' requests answered.
#include "mainwnd/TalvaneDlg.h"

#include "app/ShellServices.h"
#include "dialogs/account/DisplayPictureDlg.h"
#include "dialogs/account/DisplayPictureExchange.h"
#include "kernel/IApplicationShell.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MessagesArea.h"
#include "panes/ChatDlg.h"
#include "panes/ChildDlgContacts.h"

#include <algorithm>

using namespace main_ids;

namespace {

// Handles display pictures in three flows. ChangeDisplayPicture gets a name from the dialog or a
// hook and has AdoptDisplayPicture apply it through CWindowPictureAdopter. A PictureChanged event
// leads to OfferDisplayPicture, which starts a sender; kPictureDoneMessage then brings the result
// to PicturesMessage, which refreshes whatever shows that contact. AnswerPictureRequest accepts or
// refuses a peer's session. Running senders are kept in m_pictureSenders, and without
// m_pictureHooks.links no sender starts and requests are refused.
constexpr int kRefusedReason = 24;

// The adoption's reach: the system hooks where a test set them, else the
// program's kernel, settings and chat windows.
class CWindowPictureAdopter final : public IPictureAdopter
{
public:
    CWindowPictureAdopter(CTalvaneDlg& window, bool loggedOn) : m_window(window), m_loggedOn(loggedOn) {}

    bool IsLoggedOn() override { return m_loggedOn; }
    void SetMyDisplayPicture(const char* name) override
    {
        auto& hooks = m_window.Account().Hooks();
        if (hooks.storeDisplayPicture) {
            hooks.storeDisplayPicture(name);
            return;
        }
        CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
        settings.SetMyDisplayPicture(name);
        settings.Save();
    }
    void NotifyChatWindows() override
    {
        if (m_window.Account().Hooks().storeDisplayPicture)
            return; // the hook tells them
        if (CChatDlgArray* chats = m_window.Messages().ChatWindows())
            chats->SendToAll(CChatDlg::kMyPictureMessage, 0, 0);
    }
    void SendPictureChecksum(uint32_t sum) override
    {
        auto& hooks = m_window.Account().Hooks();
        if (hooks.sendPictureMark)
            hooks.sendPictureMark(sum);
        else
            CKernel::GetInstance().SendDisplayPictureChecksum(sum);
    }

private:
    CTalvaneDlg& m_window;
    bool m_loggedOn;
};

} // namespace

void CTalvaneDlg::ChangeDisplayPicture()
{
    // a second start while the dialog is open is ignored
    if (m_displayPictureBusy)
        return;
    // DoModal runs a message loop, so the command can arrive again meanwhile. The flag is cleared
    // only at the end: an early return added in between would block the command from then on.
    m_displayPictureBusy = true;
    CString name = CKernel::GetInstance().GetUserSettings().GetMyDisplayPicture();
    CString folder =
        m_account->Hooks().displayPictureFolder ? m_account->Hooks().displayPictureFolder() : CString();
    if (folder.IsEmpty())
        GetApplicationShell().PrepareUserDataDirectory(folder, "\\My Display Pictures", m_settings.userName);
    CMainAccountShell shell;
    bool chosen = false;
    // The hook runs even when no folder was found, but the dialog needs one. With neither, chosen
    // stays false and nothing is adopted.
    if (m_account->Hooks().chooseDisplayPicture) {
        chosen = m_account->Hooks().chooseDisplayPicture(name);
    } else if (!folder.IsEmpty()) {
        CDisplayPictureDlg dialog(std::string(folder), &shell);
        dialog.m_selectedName = name;
        chosen = dialog.DoModal() == IDOK;
        name = dialog.m_selectedName;
    }
    if (chosen) {
        // The log-on state is read after the dialog closes, so a log-off while it was open counts.
        CWindowPictureAdopter adopter(*this, SystemLoggedOn());
        AdoptDisplayPicture(adopter, shell, m_hWnd, std::string(folder), name);
    }
    m_displayPictureBusy = false;
}

bool CTalvaneDlg::PicturesKernelEvent(const CKernelEventPayload& event)
{
    if (event.Code() != KernelEvent::PictureChanged)
        return false;
    if (const CString* userName = event.Text())
        OfferDisplayPicture(*userName);
    return true;
}

void CTalvaneDlg::OfferDisplayPicture(const CString& userName)
{
    IDisplayPictureLinks* links = m_pictureHooks.links;
    if (links == nullptr || userName.IsEmpty() ||
        (m_pictureHooks.picturesEnabled && !m_pictureHooks.picturesEnabled()))
        return;
    CContactRecord contact;
    if (!CKernel::GetInstance().GetContactList().Find(userName, 1, &contact) ||
        !IsOnlineStatus(contact.m_status))
        return;
    // Equal sums mean the picture is already held: server 7 against local 7 stops here, 9 against
    // 7 goes on.
    if (!contact.m_hasServerPictureChecksum ||
        contact.m_serverPictureChecksum == contact.m_localPictureChecksum)
        return;
    // the contacts pane lists every contact: shown, it shows this one too
    bool inView = false;
    // A set hook decides alone. Otherwise a chat window, a call with the contact or a visible
    // contacts pane is enough; -1 means no such call.
    if (m_pictureHooks.contactInView)
        inView = m_pictureHooks.contactInView(userName);
    else
        inView = (m_messages->ChatWindows() && m_messages->ChatWindows()->FindByPeer(userName) != nullptr) ||
                 CKernel::GetInstance().FindCallByName(userName) != -1 ||
                 (m_contactsPane != nullptr && m_contactsPane->IsWindowVisible());
    if (!inView)
        return;
    // requests that are over make room; one at a time for a contact
    m_pictureSenders.erase(std::remove_if(m_pictureSenders.begin(), m_pictureSenders.end(),
                                          [](const auto& sender) { return sender->HasEnded(); }),
                           m_pictureSenders.end());
    // Case is ignored, so a running request for "Anna" also blocks one for "anna".
    for (const auto& sender : m_pictureSenders)
        if (sender->GetUserName().CompareNoCase(userName) == 0)
            return;
    auto sender = std::make_shared<CDisplayPictureSender>(*links, m_hWnd, kPictureDoneMessage);
    // one that cannot start is dropped: the next announcement tries again
    if (sender->Send(userName))
        m_pictureSenders.push_back(std::move(sender));
}

bool CTalvaneDlg::AnswerPictureRequest(int slot)
{
    IDisplayPictureLinks* links = m_pictureHooks.links;
    if (links == nullptr) {
        CKernel::GetInstance().RejectP2PSession(slot, kRefusedReason, 0);
        return false;
    }
    const bool enabled = !m_pictureHooks.picturesEnabled || m_pictureHooks.picturesEnabled();
    // Refusing goes through a receiver too, so one is created either way. Once Accept or Reject
    // succeeds it must not be deleted here.
    auto* receiver = new CDisplayPictureReceiver(*links);
    const bool answered = enabled ? receiver->Accept(slot) : receiver->Reject(slot, kRefusedReason);
    // answered, it goes with its session
    if (!answered)
        delete receiver;
    // True only for an accepted request: a refusal that went through keeps its receiver but still
    // returns false.
    return answered && enabled;
}

bool CTalvaneDlg::PicturesMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message != kPictureDoneMessage)
        return false;
    result = 0;
    // The message hands over a heap CString. Taking ownership before the checks frees it on each
    // return below, so whoever posts the message must not free it or pass a string from its stack.
    std::unique_ptr<CString> name(reinterpret_cast<CString*>(lParam));
    if (wParam != 1 || !name || name->IsEmpty())
        return true;
    // TakePicture comes before the refreshes. With the sum updated, a repeated announcement of the
    // same picture ends at the comparison in OfferDisplayPicture.
    CKernel& kernel = CKernel::GetInstance();
    // the list's own sum follows the file it now holds
    kernel.GetContactList().TakePicture(*name);
    if (m_contactsPane != nullptr) {
        int type = 1;
        if (kernel.GetContactList().Contains(*name, type))
            m_contactsPane->RefreshList(nullptr, *name, type);
    }
    // This must stay SendMessage: lParam points into name, which is freed on return, so a posted
    // message would arrive with a dangling pointer.
    if (CChatDlgArray* chats = m_messages->ChatWindows())
        if (CChatDlg* chat = chats->FindByPeer(*name))
            chat->SendMessage(CChatDlg::kPeerPictureMessage, 0, reinterpret_cast<LPARAM>(name->GetString()));
    m_contacts->RefreshProfileCardPicture(*name);
    if (m_pictureHooks.pictureShown)
        m_pictureHooks.pictureShown(*name);
    m_pictureSenders.erase(std::remove_if(m_pictureSenders.begin(), m_pictureSenders.end(),
                                          [](const auto& sender) { return sender->HasEnded(); }),
                           m_pictureSenders.end());
    return true;
}
