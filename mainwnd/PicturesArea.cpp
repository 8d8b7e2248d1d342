/*
 * Runs three picture flows for the main window: choosing the own picture, fetching a contact's
 * picture when the announced checksum differs from the kept one, and answering a peer's request. A
 * kernel event leads to OfferDisplayPicture, which gives its sender this window and
 * kPictureDoneMessage; OnMessage takes that message and refreshes the places that show the
 * contact. Senders stay in m_senders until they have ended, and are cleared out before a new
 * request and after a successful one. Hooks that are set take the place of the dialog, the storage
 * and the visibility test.
 */
#include "mainwnd/PicturesArea.h"

#include "app/ShellServices.h"
#include "app/SystemHelpers.h"
#include "dialogs/account/DisplayPictureDlg.h"
#include "dialogs/account/DisplayPictureExchange.h"
#include "framework/Wnd.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainWindowIds.h"
#include "panes/ChatDlg.h"
#include "panes/ChildDlgContacts.h"

#include <algorithm>

using namespace main_ids;

namespace {

// Used both when there is no exchange and when pictures are switched off, so the peer gets the
// same reason either way.
constexpr int kRefusedReason = 24;

// The adoption's reach: the hooks where a test set them, else the kernel and
// the chat windows.
class CAreaPictureAdopter final : public IPictureAdopter
{
public:
    // Holds the kernel and the hooks by reference, so it must not outlive the area;
    // ChangeDisplayPicture makes one on the stack for a single adoption. The log-on state is taken
    // once here and does not follow a change during the adoption.
    CAreaPictureAdopter(CPicturesArea::IKernel& kernel, const CPicturesArea::THooks& hooks,
                        CChatDlgArray* chats, bool loggedOn)
        : m_kernel(kernel), m_hooks(hooks), m_chats(chats), m_loggedOn(loggedOn)
    {
    }

    bool IsLoggedOn() override { return m_loggedOn; }
    void SetMyDisplayPicture(const char* name) override
    {
        if (m_hooks.storeDisplayPicture)
            m_hooks.storeDisplayPicture(name);
        else
            m_kernel.KeepOwnPicture(name);
    }
    void NotifyChatWindows() override
    {
        if (m_hooks.storeDisplayPicture)
            return; // the hook tells them
        if (m_chats)
            m_chats->SendToAll(CChatDlg::kMyPictureMessage, 0, 0);
    }
    void SendPictureChecksum(uint32_t sum) override
    {
        if (m_hooks.sendPictureMark)
            m_hooks.sendPictureMark(sum);
        else
            m_kernel.AnnouncePictureSum(sum);
    }

private:
    CPicturesArea::IKernel& m_kernel;
    const CPicturesArea::THooks& m_hooks;
    CChatDlgArray* m_chats;
    bool m_loggedOn;
};

} // namespace

CPicturesArea::CPicturesArea(CWnd& window, IKernel& kernel, TLinks links)
    : m_window(window), m_kernel(kernel), m_links(std::move(links))
{
}

CPicturesArea::~CPicturesArea() = default;

void CPicturesArea::ChangeDisplayPicture()
{
    // a second start while the dialog is open is ignored
    if (m_choosing)
        return;
    // The dialog runs its own message loop, so the command can arrive again before this method is
    // done. Nothing below returns early: a return before the reset at the end would leave the
    // chooser blocked.
    m_choosing = true;
    CString name = m_kernel.OwnPicture();
    CString folder = m_hooks.displayPictureFolder ? m_hooks.displayPictureFolder() : CString();
    // A folder hook that returns an empty string also gets here, and the user's own folder is then
    // prepared.
    if (folder.IsEmpty()) // stays empty when it cannot be made
        PrepareOwnPicturesFolderOf(m_links.userName ? m_links.userName() : CString(), folder);
    CMainAccountShell shell;
    bool chosen = false;
    // The hook is asked even without a folder. The dialog needs one, so with neither a hook nor a
    // folder nothing is chosen and the picture stays.
    if (m_hooks.chooseDisplayPicture) {
        chosen = m_hooks.chooseDisplayPicture(name);
    } else if (!folder.IsEmpty()) {
        CDisplayPictureDlg dialog(std::string(folder), &shell);
        dialog.m_selectedName = name;
        chosen = dialog.DoModal() == IDOK;
        name = dialog.m_selectedName;
    }
    if (chosen) {
        CAreaPictureAdopter adopter(m_kernel, m_hooks, m_links.chatWindows ? m_links.chatWindows() : nullptr,
                                    m_links.loggedOn && m_links.loggedOn());
        AdoptDisplayPicture(adopter, shell, m_window.m_hWnd, std::string(folder), name);
    }
    m_choosing = false;
}

bool CPicturesArea::OnKernelEvent(const CKernelEventPayload& event)
{
    if (event.Code() != KernelEvent::PictureChanged)
        return false;
    // The event is claimed even when it carries no user name; then there is just nothing to ask
    // for.
    if (const CString* userName = event.Text())
        OfferDisplayPicture(*userName);
    return true;
}

// A set hook decides alone. Otherwise one place is enough, and a link that is not set counts as a
// place that does not show the contact.
bool CPicturesArea::ContactInView(const CString& userName)
{
    if (m_hooks.contactInView)
        return m_hooks.contactInView(userName);
    // the contacts pane lists every contact: shown, it shows this one too
    CChatDlgArray* chats = m_links.chatWindows ? m_links.chatWindows() : nullptr;
    CChildDlgContacts* pane = m_links.contactsPane ? m_links.contactsPane() : nullptr;
    return (chats && chats->FindByPeer(userName) != nullptr) || m_kernel.FindCall(userName) != -1 ||
           (pane != nullptr && pane->IsWindowVisible()) ||
           (m_links.profileCardShows && m_links.profileCardShows(userName));
}

void CPicturesArea::DropEndedRequests()
{
    // Erasing gives up only the list's share of a sender; one still held elsewhere lives on.
    m_senders.erase(std::remove_if(m_senders.begin(), m_senders.end(),
                                   [](const auto& sender) { return sender->HasEnded(); }),
                    m_senders.end());
}

// A test that fails ends the offer quietly and nothing is queued, so a contact who was out of view
// is asked for only when this is called for him again.
void CPicturesArea::OfferDisplayPicture(const CString& userName)
{
    IDisplayPictureLinks* links = m_hooks.links;
    if (links == nullptr || userName.IsEmpty() || (m_hooks.picturesEnabled && !m_hooks.picturesEnabled()))
        return;
    CContactRecord contact;
    if (!m_kernel.FindUserContact(userName, contact) || !IsOnlineStatus(contact.m_status))
        return;
    // Equal sums, say 5000 and 5000, mean the announced picture is already here. TakePicture moves
    // the local sum on after a transfer, which keeps the same announcement from fetching the file
    // twice.
    if (!contact.m_hasServerPictureChecksum ||
        contact.m_serverPictureChecksum == contact.m_localPictureChecksum)
        return;
    if (!ContactInView(userName))
        return;
    // requests that are over make room; one at a time for a contact
    DropEndedRequests();
    // Names compare without case, so Anna and anna share one request. The ended ones have to be
    // gone by now, or a finished request would block the contact's next picture.
    for (const auto& sender : m_senders)
        if (sender->GetUserName().CompareNoCase(userName) == 0)
            return;
    auto sender = std::make_shared<CDisplayPictureSender>(*links, m_window.m_hWnd, kPictureDoneMessage);
    // one that cannot start is dropped: the next announcement tries again
    if (sender->Send(userName))
        m_senders.push_back(std::move(sender));
}

bool CPicturesArea::AnswerPictureRequest(int slot)
{
    IDisplayPictureLinks* links = m_hooks.links;
    if (links == nullptr) {
        m_kernel.RefuseSession(slot, kRefusedReason);
        return false;
    }
    const bool enabled = !m_hooks.picturesEnabled || m_hooks.picturesEnabled();
    // A raw pointer, because the owner depends on the answer: after a true result the receiver
    // belongs to its session and must not be deleted here, after a false one nobody else frees it.
    auto* receiver = new CDisplayPictureReceiver(*links);
    const bool answered = enabled ? receiver->Accept(slot) : receiver->Reject(slot, kRefusedReason);
    // answered, it goes with its session
    if (!answered)
        delete receiver;
    // A refusal that went out counts as answered too, so the result also needs enabled: Accept
    // giving true returns true, Reject giving true returns false.
    return answered && enabled;
}

bool CPicturesArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message != kPictureDoneMessage)
        return false;
    result = 0;
    // The string is owned from here on, so the early return below frees it as well. The sender of
    // the message must not use it afterwards.
    std::unique_ptr<CString> name(reinterpret_cast<CString*>(lParam));
    if (wParam != 1 || !name || name->IsEmpty())
        return true;
    int type = 1;
    // The kernel takes the picture before anything is redrawn, so the refreshes below meet the new
    // state. The type counts only when listed is true.
    const bool listed = m_kernel.TakePicture(*name, type);
    if (CChildDlgContacts* pane = m_links.contactsPane ? m_links.contactsPane() : nullptr;
        pane && pane->m_hWnd) {
        // the list keeps the picture it drew last: the new file is read at the next paint
        pane->List().ForgetDisplayPicture(*name);
        if (listed)
            pane->RefreshList(nullptr, *name, type);
    }
    // SendMessage returns once the chat has handled the message, so the pointer into name stays
    // valid throughout; a posted message would outlive the string.
    if (CChatDlgArray* chats = m_links.chatWindows ? m_links.chatWindows() : nullptr)
        if (CChatDlg* chat = chats->FindByPeer(*name))
            chat->SendMessage(CChatDlg::kPeerPictureMessage, 0, reinterpret_cast<LPARAM>(name->GetString()));
    // Slot 0 is a call like the others, so the test is against -1 and not for a nonzero slot.
    if (const int slot = m_kernel.FindCall(*name); slot != -1 && m_links.refreshCall)
        m_links.refreshCall(slot);
    if (m_links.refreshProfileCard)
        m_links.refreshProfileCard(*name);
    if (m_hooks.pictureShown)
        m_hooks.pictureShown(*name);
    DropEndedRequests();
    return true;
}
