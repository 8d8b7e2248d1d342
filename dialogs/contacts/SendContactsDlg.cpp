/*
 * Sends chosen contacts to one or more recipients, each over a session of its own. The user moves
 * names between two list boxes; OnSend copies the chosen names into one entry per recipient and
 * starts its session. Session messages then drive the work: one of them starts the sending, a
 * shared timer sends the remaining contacts one at a time, and the end message releases the slot.
 * The entries in m_sessions are matched by slot, where -1 means no live session. The list boxes
 * hold heap strings that this class must free.
 */
#include "dialogs/contacts/SendContactsDlg.h"

#include <memory>

#include "app/TalvaneApp.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "p2p/P2PSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr const char* kPlaceName = "SendContacts";
constexpr int32_t kEndReasonDone = 1;

// LB_GETITEMDATA answers a bad index with LB_ERR, which must not be taken for a pointer; that case
// and a missing name give an empty string.
CString UserNameOf(HWND list, int index)
{
    const auto* name = reinterpret_cast<const CString*>(::SendMessageA(list, LB_GETITEMDATA, index, 0));
    return name != nullptr && reinterpret_cast<LRESULT>(name) != LB_ERR ? *name : CString();
}

} // namespace

BEGIN_MESSAGE_MAP(CSendContactsDlg, CDialog)
ON_BN_CLICKED(IDC_SEND_ADD, &CSendContactsDlg::OnAdd)
ON_BN_CLICKED(IDC_SEND_REMOVE, &CSendContactsDlg::OnRemove)
ON_LBN_DBLCLK(IDC_SEND_ALL, &CSendContactsDlg::OnAdd)
ON_LBN_DBLCLK(IDC_SEND_CHOSEN, &CSendContactsDlg::OnRemove)
ON_BN_CLICKED(IDC_SEND_SEND, &CSendContactsDlg::OnSend)
ON_EN_CHANGE(IDC_SEND_RECIPIENTS, &CSendContactsDlg::UpdateSendButton)
ON_MESSAGE(CSendContactsDlg::kSessionMessage, &CSendContactsDlg::OnSessionMessage)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSendContactsDlg::CSendContactsDlg(CWnd* owner, const TContactLinks& links, IContactSessions& sessions)
    : m_owner(owner), m_links(links), m_contactSessions(sessions)
{
    m_sessions.reserve(10);
}

CSendContactsDlg::~CSendContactsDlg()
{
    // Destroying the window here lets OnDestroy still run, which stops the timer, frees the names
    // and saves the position.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CSendContactsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    if (!RestoreDialogPosition(m_hWnd, kPlaceName))
        CenterWindow();
    TranslateWindowTexts(this, false);
    FillLists();
    return TRUE;
}

void CSendContactsDlg::ApplyLanguage()
{
    if (m_hWnd != nullptr)
        TranslateWindowTexts(this, true);
}

void CSendContactsDlg::Open(const CString& recipients)
{
    if (m_hWnd == nullptr && !Create(IDD_SEND_CONTACTS, m_owner))
        return;
    // A first Open has already run FillLists inside Create, with the earlier recipients. The new
    // ones are stored now and the lists filled again, so every Open starts with nothing chosen.
    m_recipients = recipients;
    ::SetDlgItemTextA(m_hWnd, IDC_SEND_RECIPIENTS, m_recipients);
    FillLists();
    ShowWindow(SW_SHOW);
}

// The list box does not free its item data, so the names are deleted before the content is reset.
void CSendContactsDlg::EmptyList(int id)
{
    HWND list = ::GetDlgItem(m_hWnd, id);
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        auto* name = reinterpret_cast<CString*>(::SendMessageA(list, LB_GETITEMDATA, i, 0));
        if (reinterpret_cast<LRESULT>(name) != LB_ERR)
            delete name;
    }
    ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
}

void CSendContactsDlg::AddItem(int id, const CString& text, const CString& userName)
{
    HWND list = ::GetDlgItem(m_hWnd, id);
    const LRESULT index =
        ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(text)));
    // The returned index is used because a sorted box may insert anywhere. A failed insert gives a
    // negative value, and then no name is allocated.
    if (index >= 0)
        ::SendMessageA(list, LB_SETITEMDATA, index, reinterpret_cast<LPARAM>(new CString(userName)));
}

void CSendContactsDlg::FillLists()
{
    EmptyList(IDC_SEND_ALL);
    EmptyList(IDC_SEND_CHOSEN);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_SEND_RECIPIENTS));
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SEND_SEND), FALSE);
    CContactRecord contact;
    for (bool more = m_links.kernel->GetFirstContact(&contact); more;
         more = m_links.kernel->GetNextContact(&contact))
        AddItem(IDC_SEND_ALL, SendContactItemText(contact), contact.m_userName);
    ::SetDlgItemTextA(m_hWnd, IDC_SEND_RECIPIENTS, m_recipients);
    // All the text is selected, so typing replaces the proposed recipients.
    if (!m_recipients.IsEmpty())
        ::SendDlgItemMessageA(m_hWnd, IDC_SEND_RECIPIENTS, EM_SETSEL, 0, -1);
    UpdateSendButton();
}

void CSendContactsDlg::MoveSelected(bool toChosen)
{
    HWND from = ::GetDlgItem(m_hWnd, toChosen ? IDC_SEND_ALL : IDC_SEND_CHOSEN);
    const int to = toChosen ? IDC_SEND_CHOSEN : IDC_SEND_ALL;
    const int count = static_cast<int>(::SendMessageA(from, LB_GETCOUNT, 0, 0));
    // Going from the bottom up keeps the open indexes valid while rows are deleted: with rows 1
    // and 3 selected, row 3 goes first and row 1 stays row 1.
    for (int i = count - 1; i >= 0; --i) {
        if (::SendMessageA(from, LB_GETSEL, i, 0) <= 0)
            continue;
        char text[512] = {};
        // LB_GETTEXT takes no buffer size, so the length is checked first; it must leave room for
        // the final zero.
        if (::SendMessageA(from, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof(text)))
            ::SendMessageA(from, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        auto* name = reinterpret_cast<CString*>(::SendMessageA(from, LB_GETITEMDATA, i, 0));
        // AddItem makes its own copy of the name, so the old one can be deleted afterwards.
        AddItem(to, text, *name);
        delete name;
        ::SendMessageA(from, LB_DELETESTRING, i, 0);
    }
    UpdateSendButton();
}

// This runs at every edit of the recipients and also copies the field into m_recipients. Sending
// needs both some recipient text and at least one chosen contact.
void CSendContactsDlg::UpdateSendButton()
{
    char text[1024] = {};
    ::GetDlgItemTextA(m_hWnd, IDC_SEND_RECIPIENTS, text, sizeof(text));
    m_recipients = text;
    const bool chosen = ::SendDlgItemMessageA(m_hWnd, IDC_SEND_CHOSEN, LB_GETCOUNT, 0, 0) > 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SEND_SEND), chosen && !m_recipients.IsEmpty() ? TRUE : FALSE);
}

void CSendContactsDlg::OnSend()
{
    if (!m_links.kernel->IsLoggedOn()) {
        m_links.shell->ShowMessage(m_hWnd, m_links.shell->LoadText(IDS_CLIENT_NOT_LOGGED_ON), nullptr, MB_OK);
        return;
    }
    UpdateSendButton();
    // what is chosen now is what these recipients get, whatever the lists hold later
    std::vector<CString> chosen;
    HWND list = ::GetDlgItem(m_hWnd, IDC_SEND_CHOSEN);
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        chosen.push_back(UserNameOf(list, i));
    // Three recipients and two chosen contacts make three entries, each with its own copy of both
    // names and its own progress.
    for (const CString& recipient : ParseRecipients(m_recipients)) {
        TSessionInfo session;
        session.recipient = recipient;
        session.contacts = chosen;
        m_sessions.push_back(session);
        TSessionInfo& added = m_sessions.back();
        if (!m_contactSessions.Start(m_hWnd, kSessionMessage, recipient, &added.slot))
            added.slot = -1;
    }
}

CSendContactsDlg::TSessionInfo* CSendContactsDlg::FindSession(int32_t slot)
{
    // Failed and ended entries all hold -1, so a search for a negative slot would hit one of them.
    if (slot < 0)
        return nullptr;
    for (TSessionInfo& s : m_sessions)
        if (s.slot == slot)
            return &s;
    return nullptr;
}

// The entry stays in the vector, but with slot -1 neither FindSession nor the timer picks it up
// again.
void CSendContactsDlg::ForgetSession(int32_t slot)
{
    if (TSessionInfo* session = FindSession(slot)) {
        session->slot = -1;
        session->sending = false;
    }
}

// Sends at most one contact per call and returns whether names are left. sent also counts skipped
// names: of A, B and C with B gone, the first call sends A and returns true, the second skips B,
// sends C, ends the session and returns false.
bool CSendContactsDlg::SendNext(TSessionInfo& session)
{
    // contacts that left the list meanwhile are skipped
    while (session.sent < session.contacts.size()) {
        CContactRecord contact;
        const CString& name = session.contacts[session.sent++];
        if (m_links.kernel->FindContact(name, 0, &contact)) {
            m_contactSessions.Send(session.slot, contact);
            break;
        }
    }
    if (session.sent < session.contacts.size())
        return true;
    m_contactSessions.End(session.slot, kEndReasonDone);
    session.sending = false;
    return false;
}

void CSendContactsDlg::OnTimer(UINT_PTR id)
{
    if (id != kSendTimer)
        return;
    bool more = false;
    for (TSessionInfo& session : m_sessions)
        if (session.sending && session.slot >= 0)
            more = SendNext(session) || more;
    // One timer serves all sessions and stops once none has names left. SendNext stands before "||
    // more" on purpose: the other way round, a true value would skip the call for the remaining
    // sessions.
    if (!more)
        KillTimer(kSendTimer);
}

LRESULT CSendContactsDlg::OnSessionMessage(WPARAM code, LPARAM lParam)
{
    // The message hands over a heap notice, freed here on every path. Without one the slot is -1
    // and matches no session.
    std::unique_ptr<TP2PSessionNotice> notice(reinterpret_cast<TP2PSessionNotice*>(lParam));
    const int32_t slot = notice ? notice->callId : -1;
    IContactShell& shell = *m_links.shell;
    switch (code) {
    case 2: {
        int32_t cause = 0, location = 0;
        m_contactSessions.GetEndInfo(slot, cause, location);
        // The recipient's name is needed for the message, so the session is looked up before
        // ForgetSession clears its slot.
        TSessionInfo* session = FindSession(slot);
        if (cause == 2 && location == 5)
            shell.ShowMessage(m_hWnd,
                              shell.FormatText(IDS_PEER_BUSY_RECEIVING, session ? session->recipient : ""),
                              nullptr, MB_ICONWARNING);
        ForgetSession(slot);
        break;
    }
    case 3:
    case 4:
    case 5: {
        TSessionInfo* session = FindSession(slot);
        // Whichever of these three codes comes first starts the sending; later ones are ignored.
        // The test of sent also covers a session that has already finished, where sending is false
        // again.
        if (session == nullptr || session->sending || session->sent > 0)
            break;
        session->sending = true;
        // The first contact goes out at once and the timer is set only if more follow. The window
        // is then hidden, not destroyed, as it still receives the timer and session messages.
        if (SendNext(*session))
            SetTimer(kSendTimer, kSendSpacingMs, nullptr);
        ShowWindow(SW_HIDE);
        break;
    }
    case 6: {
        if (!notice || notice->message == nullptr || !notice->message->IsPresent(EIe::ResultV1))
            break;
        const int32_t result = notice->message->m_ResultV1.code;
        TSessionInfo* session = FindSession(slot);
        const CString recipient = session ? session->recipient : CString();
        // Results 3 and 7 name the recipient and so need a known session; 13 is reported without
        // one.
        if (result == 3 && session != nullptr)
            shell.ShowMessage(m_hWnd, shell.FormatText(IDS_USER_DOES_NOT_EXIST, recipient), nullptr,
                              MB_ICONERROR);
        else if (result == 7 && session != nullptr)
            shell.ShowMessage(m_hWnd, shell.FormatText(IDS_USER_NOT_LOGGED_ON, recipient), nullptr,
                              MB_ICONERROR);
        else if (result == 13)
            shell.ShowMessage(m_hWnd, shell.LoadText(IDS_PEER_TOO_OLD), nullptr, MB_OK);
        break;
    }
    default:
        break;
    }
    return 0;
}

void CSendContactsDlg::OnDestroy()
{
    KillTimer(kSendTimer);
    // The names can be reached only through the list boxes, which still exist while the parent
    // handles WM_DESTROY.
    EmptyList(IDC_SEND_ALL);
    EmptyList(IDC_SEND_CHOSEN);
    SaveDialogPosition(m_hWnd, kPlaceName);
    CDialog::OnDestroy();
}
