#include "panes/ChatDlg.h"
#include "app/SystemHelpers.h"
#include "app/TalvaneApp.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstdio>

#include "controls/UiTimers.h"
#include "controls/WindowTranslation.h"
#include "framework/DataExchange.h"
#include "kernel/ContactRecord.h"
#include "kernel/Kernel.h"
#include "kernel/KernelTexts.h"
#include "kernel/UserFiles.h"
#include "p2p/P2PSessionHost.h"
#include "panes/ChatHistory.h"
#include "panes/ChatRes.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr int kSessionAnswer = 302;
constexpr int kSessionData = 310;
constexpr int kTypingKind = 1;
constexpr int kEndReason = 1;

std::function<void(HWND)>& AlertHook()
{
    static std::function<void(HWND)> hook;
    return hook;
}

std::function<std::time_t()>& TestClock()
{
    static std::function<std::time_t()> clock;
    return clock;
}

// A user-visible text: the language file's, else the program's own resource.
CString ChatText(UINT id)
{
    CString text = LoadTranslatedString(id);
    if (text.IsEmpty()) {
        char buffer[512];
        if (::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, int(sizeof buffer)) > 0)
            text = buffer;
    }
    return text;
}

std::unique_ptr<CVoipSignalingMessageV2> CopyOf(const CVoipSignalingMessageV2& message)
{
    auto copy = std::make_unique<CVoipSignalingMessageV2>();
    copy->CopyFrom(message);
    return copy;
}

CString EditText(const CWnd& edit)
{
    CString text;
    edit.GetWindowText(text);
    return text;
}

} // namespace

// --- CChatDlg -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChatDlg, CDialog)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_SHOWWINDOW()
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_BN_CLICKED(IDC_CHAT_SEND, &CChatDlg::OnSend)
ON_EN_CHANGE(IDC_CHAT_INPUT, &CChatDlg::OnInputChange)
ON_BN_CLICKED(IDC_CHAT_CALL, &CChatDlg::OnCall)
ON_BN_CLICKED(IDC_CHAT_MY_PICTURE, &CChatDlg::OnMyPictureClicked)
ON_BN_CLICKED(IDC_CHAT_NUDGE, &CChatDlg::OnNudge)
ON_MESSAGE(CChatDlg::kConnectionStateMessage, &CChatDlg::OnKernelState)
ON_MESSAGE(CChatDlg::kKernelEventMessage, &CChatDlg::OnKernelEvent)
ON_MESSAGE(CChatDlg::kPeerPictureMessage, &CChatDlg::OnPeerPictureChanged)
ON_MESSAGE(CChatDlg::kMyPictureMessage, &CChatDlg::OnMyPictureChanged)
END_MESSAGE_MAP()

CChatDlg::CChatDlg(IChatHost& host, IChatKernel& kernel, CChatDlgArray& windows, const CString& peerUserName,
                   bool support)
    : CDialog(IDD_CHAT, nullptr), m_host(host), m_kernel(kernel), m_windows(windows),
      m_nudger(std::make_unique<CNudger>(this)), m_support(support)
{
    AddSession(peerUserName, -1);
}

CChatDlg::CChatDlg(IChatHost& host, IChatKernel& kernel, CChatDlgArray& windows, int slot, bool support)
    : CDialog(IDD_CHAT, nullptr), m_host(host), m_kernel(kernel), m_windows(windows),
      m_nudger(std::make_unique<CNudger>(this)), m_support(support)
{
    AddSession(CString(), slot);
}

CChatDlg::~CChatDlg() = default;

void CChatDlg::SetAlertHook(std::function<void(HWND)> alert)
{
    AlertHook() = std::move(alert);
}

void CChatDlg::SetClock(std::function<std::time_t()> now)
{
    TestClock() = std::move(now);
}

std::time_t CChatDlg::Now()
{
    return TestClock() ? TestClock()() : std::time(nullptr);
}

void CChatDlg::AddSession(const CString& peerUserName, int slot)
{
    auto entry = std::make_unique<TSessionInfo>();
    entry->peerUserName = peerUserName;
    entry->slot = slot;
    m_sessions.push_back(std::move(entry));
}

bool CChatDlg::CreateWindowFromTemplate()
{
    return Create(IDD_CHAT, CWnd::FromHandle(::GetDesktopWindow())) != FALSE;
}

void CChatDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CHAT_CONVERSATION, m_conversationEdit);
    DDX_Control(pDX, IDC_CHAT_INPUT, m_input);
    DDX_Control(pDX, IDC_CHAT_SEND, m_send);
    DDX_Control(pDX, IDC_CHAT_LED, m_led);
    DDX_Control(pDX, IDC_CHAT_PEER_PICTURE, m_peerPicture);
    DDX_Control(pDX, IDC_CHAT_MY_PICTURE, m_myPicture);
}

int CChatDlg::OnCreate(LPCREATESTRUCT create)
{
    if (CDialog::OnCreate(create) == -1)
        return -1;
    if (!m_statusBar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 0))
        return -1;
    // The template's height is the controls'; the bar gets its own below them.
    CRect bar;
    m_statusBar.GetWindowRect(&bar);
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() + bar.Height(), SWP_NOMOVE | SWP_NOZORDER);
    CRect client;
    GetClientRect(&client);
    m_statusBar.MoveWindow(0, client.bottom - bar.Height(), client.Width(), bar.Height());
    return 0;
}

BOOL CChatDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    int edges[1] = {-1};
    m_statusBar.SetParts(1, edges);
    TranslateWindowTexts(this, false);

    m_resizer.Attach(m_hWnd);
    constexpr int kStretch = CDialogResizer::kKeepNear | CDialogResizer::kKeepFar;
    constexpr int kFar = CDialogResizer::kKeepSize | CDialogResizer::kKeepFar;
    constexpr int kNear = CDialogResizer::kKeepSize | CDialogResizer::kKeepNear;
    m_resizer.SetAnchor(IDC_CHAT_INPUT, kStretch, kFar);
    m_resizer.SetAnchor(IDC_CHAT_SEND, kFar, kFar);
    m_resizer.SetAnchor(IDC_CHAT_CONVERSATION, kStretch, kStretch);
    m_resizer.SetAnchor(IDC_CHAT_PEER_PICTURE, kFar, kNear);
    m_resizer.SetAnchor(IDC_CHAT_MY_PICTURE, kFar, kFar);
    m_resizer.SetAnchor(IDC_CHAT_CALL, kFar, kFar);
    m_resizer.SetAnchorWnd(m_statusBar.m_hWnd, kStretch, kFar);

    if (m_support)
        GetDlgItem(IDC_CHAT_CALL)->ShowWindow(SW_HIDE);
    m_kernel.RegisterListener(true, m_hWnd, kConnectionStateMessage);
    m_registered = true;

    for (const auto& entry : m_sessions) {
        if (entry->slot == -1 && !entry->peerUserName.IsEmpty())
            StartSession(*entry);
        else if (entry->slot != -1 && entry->peerUserName.IsEmpty())
            m_kernel.GetSessionPeerName(entry->slot, entry->peerUserName);
    }

    for (CGdiImageCtrl* picture : {&m_peerPicture, &m_myPicture})
        picture->ModifyStyle(0, WS_BORDER, SWP_FRAMECHANGED);
    m_myPicture.SetHandCursor(true);
    if (m_toolTip.Create(this)) {
        m_toolTip.AddTool(&m_myPicture, ChatText(IDS_CHAT_MY_PICTURE));
        m_toolTip.AddTool(&m_peerPicture, "");
    }
    if (!m_support)
        LoadMyPicture();

    CString title;
    GetWindowText(title);
    title += " - ";
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (i > 0)
            title += ", ";
        title += m_support ? SupportName() : CaptionName(m_sessions[i]->peerUserName);
    }
    SetWindowText(title);
    if (!m_support) {
        for (const auto& entry : m_sessions)
            LoadPeerPicture(entry->peerUserName);
    }

    SetLed(false, false);
    m_input.SetLimitText(kInputLimit);
    // Not usable yet: the first control that takes the focus would be Call.
    if (IsGreyed()) {
        SetFocus();
        return FALSE;
    }
    return TRUE;
}

CString CChatDlg::CaptionName(const CString& peerUserName)
{
    // As the contact list names the peer; a stranger by the user name the
    // service vouches for, not by the display name it gives itself.
    CString name;
    if (!m_kernel.GetContactDisplayName(peerUserName, name) || name.IsEmpty())
        name = peerUserName;
    return name;
}

bool CChatDlg::StartSession(TSessionInfo& entry)
{
    int slot = -1;
    if (!m_kernel.StartChatSession(m_support ? kKindSupport : kKindChat, entry.peerUserName, slot) ||
        slot < 0) {
        entry.slot = -1;
        return false;
    }
    entry.slot = slot;
    return true;
}

BOOL CChatDlg::PreTranslateMessage(MSG* pMsg)
{
    if (m_toolTip.m_hWnd != nullptr && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST)
        m_toolTip.RelayEvent(pMsg);
    // A multi-line edit closes its dialog on Escape; the window stays.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
        return TRUE;
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && pMsg->hwnd == m_input.m_hWnd &&
        (::GetKeyState(VK_SHIFT) & 0x8000) != 0) {
        const int end = m_input.GetWindowTextLength();
        m_input.SetSel(end, end);
        m_input.ReplaceSel("\r\n");
        const int after = m_input.GetWindowTextLength();
        m_input.SetSel(after, after);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

// --- queries and the main window's calls

bool CChatDlg::HasSession(int slot) const
{
    return std::any_of(m_sessions.begin(), m_sessions.end(),
                       [slot](const auto& e) { return e->slot == slot; });
}

bool CChatDlg::IsPeer(const CString& userName) const
{
    return std::any_of(m_sessions.begin(), m_sessions.end(),
                       [&](const auto& e) { return e->peerUserName.CompareNoCase(userName) == 0; });
}

bool CChatDlg::ClearSessionSlot(int slot)
{
    for (const auto& entry : m_sessions) {
        if (entry->slot != slot)
            continue;
        TakeBackUnheard(*entry);
        entry->slot = -1;
        if (entry->queue.empty())
            return true;
        // Texts still waiting went down with the session (the peer's program
        // ended while they were handed over): the peer's next session takes
        // them. When that one cannot be had either, the user hears of it, and
        // they wait for the peer to come back.
        if (!entry->restarted && m_connected && StartSession(*entry))
            entry->restarted = true;
        else
            ShowNotSent(entry->peerUserName);
        return true;
    }
    return false;
}

void CChatDlg::TakeBackUnheard(TSessionInfo& entry)
{
    std::vector<THanded> handed = std::move(entry.handed);
    entry.handed.clear();
    uint64_t lastHeard = 0;
    bool silent = false;
    if (handed.empty() || !m_kernel.GetSessionLastHeard(entry.slot, lastHeard, silent) || !silent)
        return;
    // Nothing showed the peer alive after these: its program may have ended
    // before they reached it. Sent again, a text it did have shows twice
    // there; lost, it would show nowhere.
    std::vector<std::unique_ptr<CVoipSignalingMessageV2>> waiting;
    for (THanded& text : handed) {
        if (text.at >= lastHeard)
            waiting.push_back(std::move(text.message));
    }
    for (auto& message : entry.queue)
        waiting.push_back(std::move(message));
    entry.queue = std::move(waiting);
}

void CChatDlg::KeepHanded(TSessionInfo& entry, const CVoipSignalingMessageV2& message)
{
    if (!message.IsPresent(EIe::ChatTextV1))
        return;
    uint64_t lastHeard = 0;
    bool silent = false;
    if (m_kernel.GetSessionLastHeard(entry.slot, lastHeard, silent))
        std::erase_if(entry.handed, [&](const THanded& text) { return text.at < lastHeard; });
    entry.handed.push_back(THanded{::GetTickCount64(), CopyOf(message)});
}

void CChatDlg::StartWaiting()
{
    if (!m_connected)
        return;
    for (const auto& entry : m_sessions) {
        if (entry->queue.empty() || entry->slot != -1)
            continue;
        // once: a session that fails too leaves them waiting for the next return
        entry->restarted = true;
        if (!StartSession(*entry))
            ShowNotSent(entry->peerUserName);
    }
}

void CChatDlg::ShowNotSent(const CString& peerUserName)
{
    CString failure;
    failure.Format(ChatText(IDS_CHAT_NOT_SENT), m_support ? SupportName() : peerUserName);
    SetStatusText(failure);
    m_notSentShown = true;
}

bool CChatDlg::HoldsPeerSession(const TSessionInfo& entry)
{
    CString peer;
    return entry.slot != -1 && m_kernel.GetSessionPeerName(entry.slot, peer) &&
           (entry.peerUserName.IsEmpty() || peer.CompareNoCase(entry.peerUserName) == 0);
}

bool CChatDlg::AdoptSession(int slot, const CString& peerUserName)
{
    for (const auto& entry : m_sessions) {
        if (entry->slot == -1 && entry->peerUserName.CompareNoCase(peerUserName) == 0) {
            entry->slot = slot;
            return true;
        }
    }
    return false;
}

void CChatDlg::SetLed(bool on, bool connected)
{
    m_led.SetColor(!on ? RGB(255, 0, 0) : connected ? RGB(0, 255, 0) : RGB(255, 0, 255));
}

void CChatDlg::SendQueued(int slot)
{
    for (const auto& entry : m_sessions) {
        if (entry->slot != slot)
            continue;
        auto& queue = entry->queue;
        size_t sent = 0;
        while (sent < queue.size()) {
            const auto copy = CopyOf(*queue[sent]);
            if (!m_kernel.SendSessionMessage(slot, *queue[sent]))
                break;
            KeepHanded(*entry, *copy);
            ++sent;
        }
        queue.erase(queue.begin(), queue.begin() + ptrdiff_t(sent));
        if (sent > 0)
            entry->restarted = false;
    }
    // What the status bar said waits went out.
    const bool waiting = std::any_of(m_sessions.begin(), m_sessions.end(),
                                     [](const auto& entry) { return !entry->queue.empty(); });
    if (m_notSentShown && !waiting) {
        if (m_messageReceived)
            ShowLastReceived();
        else
            SetStatusText("");
    }
}

void CChatDlg::SetConnected(bool on)
{
    if (on == m_connected)
        return;
    m_connected = on;
    if (on) {
        m_conversationEdit.EnableWindow(TRUE);
        m_input.EnableWindow(TRUE);
        m_send.EnableWindow(m_input.GetWindowTextLength() > 0);
        m_input.SetFocus();
        return;
    }
    m_conversationEdit.EnableWindow(FALSE);
    m_send.EnableWindow(FALSE);
    m_input.EnableWindow(FALSE);
    KeepFocusOffButtons();
    // The slots stay until each session reports its end.
    for (const auto& entry : m_sessions) {
        if (entry->slot != -1)
            m_kernel.EndSession(entry->slot, kEndReason);
    }
}

CString CChatDlg::SupportName()
{
    return chat_rules::SupportStaffName(m_host.GetProductName());
}

std::tm CChatDlg::LocalTime(std::time_t when) const
{
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

CString CChatDlg::GetPictureTip(int id) const
{
    if (m_toolTip.m_hWnd == nullptr)
        return CString();
    TTTOOLINFOA info{};
    info.cbSize = sizeof info;
    char text[256] = {};
    info.lpszText = text;
    CWnd* picture = CWnd::FromHandle(::GetDlgItem(m_hWnd, id));
    m_toolTip.GetToolInfo(info, picture);
    info.lpszText = text;
    m_toolTip.SendMessage(TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    return text;
}

CString CChatDlg::GetStatusText() const
{
    return m_statusBar.GetText(0);
}

void CChatDlg::SetStatusText(const CString& text)
{
    m_notSentShown = false;
    m_statusBar.SetText(text, 0, 0);
}

bool CChatDlg::OnSessionEvent(int code, int slot, const CVoipSignalingMessageV2* message)
{
    CString peerUserName, peerDisplayName;
    m_kernel.GetSessionPeerName(slot, peerUserName);
    m_kernel.GetSessionDisplayName(slot, peerDisplayName);
    if (m_support)
        peerUserName = peerDisplayName = SupportName();

    switch (code) {
    case 2:
        return true;
    case 3:
    case 4:
    case 5:
        SetConnected(true);
        // Relayed sessions stop at "accepted" (3) and still carry messages.
        SendQueued(slot);
        return true;
    case 6:
        SetConnected(false);
        return true;
    default:
        break;
    }
    if (message == nullptr)
        return false;

    if (message->m_Header.messageType == kSessionAnswer && message->IsPresent(EIe::ResultV1))
        SetConnected(message->m_ResultV1.code == 1);

    bool handled = false;
    if (message->IsPresent(EIe::ChatTextV1)) {
        handled = true;
        const CString text = message->m_ChatTextV1;
        ShowWindow(SW_SHOW);
        AppendMessage(peerUserName, peerDisplayName, text);
        m_messageReceived = true;
        m_lastReceived = Now();
        CString sessionPeer;
        m_kernel.GetSessionPeerName(slot, sessionPeer);
        for (const auto& entry : m_sessions) {
            // A session that ended, or ended at the kernel before the window
            // was told, still names its peer: the peer's new session's texts
            // are kept in the same conversation.
            CString entryPeer;
            if (entry->slot == -1 || !m_kernel.GetSessionPeerName(entry->slot, entryPeer))
                entryPeer = entry->peerUserName;
            if (entryPeer.IsEmpty() || entryPeer.CompareNoCase(sessionPeer) != 0)
                continue;
            // A support chat is kept under the name it shows, as its sent texts are.
            if (CChatHistory* history = m_host.GetChatHistory())
                history->AddMessage(entry->historyId, m_kernel.GetUserName(),
                                    m_support ? peerUserName : sessionPeer, peerDisplayName,
                                    m_host.GetUserDisplayName(), text);
            break;
        }
        ShowLastReceived();
    }
    if (message->IsPresent(EIe::ChatInfoV1) && message->m_ChatInfoV1.kind == kTypingKind) {
        handled = true;
        if (message->m_ChatInfoV1.value) {
            CString typing;
            typing.Format(ChatText(IDS_CHAT_PEER_TYPING), peerDisplayName);
            SetStatusText(typing);
        } else if (m_messageReceived) {
            ShowLastReceived();
        } else {
            SetStatusText("");
        }
    }
    return handled;
}

void CChatDlg::ShowLastReceived()
{
    const std::tm local = LocalTime(m_lastReceived);
    char time[16], date[16];
    std::strftime(time, sizeof time, "%H:%M", &local);
    std::strftime(date, sizeof date, "%d-%m-%Y", &local);
    CString status;
    status.Format(ChatText(IDS_CHAT_LAST_RECEIVED), time, date);
    SetStatusText(status);
}

// --- sending

bool CChatDlg::SendToSessions(const CVoipSignalingMessageV2& original, bool queue)
{
    CVoipSignalingMessageV2 message;
    message.CopyFrom(original);
    bool delivered = false;
    for (const auto& entry : m_sessions) {
        bool sent = entry->slot != -1 && m_kernel.SendSessionMessage(entry->slot, message);
        if (sent) {
            KeepHanded(*entry, original);
        } else {
            // A session still being set up keeps its slot and takes the
            // message at its start; only without one is a new one started. A
            // slot whose session is gone (its end not told yet) is none.
            if (entry->slot != -1 && !HoldsPeerSession(*entry)) {
                entry->slot = -1;
                entry->handed.clear();
            }
            if (entry->slot == -1)
                StartSession(*entry);
            if (entry->slot != -1 && queue) {
                entry->queue.push_back(CopyOf(original));
                sent = true;
            }
        }
        delivered = delivered || sent;

        CString peer;
        if (entry->slot == -1 || !message.IsPresent(EIe::ChatTextV1) ||
            !m_kernel.GetSessionPeerName(entry->slot, peer))
            continue;
        CString peerDisplayName;
        m_kernel.GetSessionDisplayName(entry->slot, peerDisplayName);
        if (m_support)
            peer = peerDisplayName = SupportName();
        if (CChatHistory* history = m_host.GetChatHistory())
            history->AddMessage(entry->historyId, m_kernel.GetUserName(), peer, m_host.GetUserDisplayName(),
                                peerDisplayName, CString(message.m_ChatTextV1));
    }
    return delivered;
}

void CChatDlg::OnSend()
{
    const CString text = EditText(m_input);
    if (text.IsEmpty())
        return;
    // The text itself ends the typing notice on the other side.
    ApplyTyping(m_typing.OnSent());
    m_input.SetWindowText("");

    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kSessionData;
    message.m_ChatTextV1 = text;
    message.SetPresent(EIe::ChatTextV1);
    const bool delivered = SendToSessions(message, true);

    AppendMessage(m_kernel.GetUserName(), m_host.GetUserDisplayName(), text);
    if (!delivered)
        ShowNotSent(m_sessions.front()->peerUserName);
    m_send.EnableWindow(FALSE);
    m_input.SetFocus();
}

void CChatDlg::SendTyping(bool typing)
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kSessionData;
    message.m_ChatInfoV1.kind = kTypingKind;
    message.m_ChatInfoV1.value = typing;
    message.SetPresent(EIe::ChatInfoV1);
    SendToSessions(message, false);
}

void CChatDlg::ApplyTyping(const chat_rules::CTypingNotice::TAction& action)
{
    using ETimer = chat_rules::CTypingNotice::ETimer;
    using ENotice = chat_rules::CTypingNotice::ENotice;
    if (action.timer == ETimer::Start)
        UiSetTimer(m_hWnd, kTypingTimer, chat_rules::CTypingNotice::kTimeoutMs);
    else if (action.timer == ETimer::Kill)
        UiKillTimer(m_hWnd, kTypingTimer);
    if (action.notice != ENotice::None)
        SendTyping(action.notice == ENotice::On);
}

void CChatDlg::OnInputChange()
{
    const bool hasText = m_input.GetWindowTextLength() > 0;
    m_send.EnableWindow(hasText && m_connected);
    ApplyTyping(m_typing.OnInputChanged(hasText));
}

void CChatDlg::OnTimer(UINT_PTR id)
{
    if (id == kTypingTimer)
        ApplyTyping(m_typing.OnTimeout());
    else
        CDialog::OnTimer(id);
}

// --- the conversation

void CChatDlg::AppendMessage(const CString& userName, const CString& displayName, const CString& text)
{
    const std::time_t now = Now();
    m_conversation += chat_rules::AppendedText(m_conversation.IsEmpty(), userName, displayName, text,
                                               int64_t(now), LocalTime(now), m_lastLine);
    m_conversationEdit.SetWindowText(m_conversation);
    m_conversationEdit.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    if (::GetForegroundWindow() == m_hWnd)
        return;
    if (AlertHook()) {
        AlertHook()(m_hWnd);
        return;
    }
    ::PlaySoundA(MAKEINTRESOURCEA(IDR_CHAT_MESSAGE_SOUND), ::GetModuleHandleA(nullptr),
                 SND_RESOURCE | SND_NOWAIT | SND_ASYNC);
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = m_hWnd;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    flash.uCount = 0xFFFFFFFF;
    ::FlashWindowEx(&flash);
}

// --- pictures

void CChatDlg::LoadPeerPicture(const CString& userName)
{
    if (!LoadDisplayPicture(userName, m_peerPicture))
        m_peerPicture.LoadFromResource(IDR_CHAT_DEFAULT_PICTURE, "PNG");
    if (m_toolTip.m_hWnd != nullptr) {
        CString tip;
        tip.Format(ChatText(IDS_CHAT_PEER_PICTURE), userName);
        m_toolTip.UpdateTipText(tip, &m_peerPicture);
    }
    m_peerPicture.Invalidate();
    m_peerPicture.ShowWindow(SW_SHOW);
}

void CChatDlg::LoadMyPicture()
{
    bool loaded = false;
    CString userFolder, folder;
    const CString name = m_kernel.GetMyDisplayPicture();
    if (!name.IsEmpty() && m_host.GetDataFolder(m_kernel.GetUserName(), userFolder) &&
        PrepareOwnPicturesFolder(userFolder, folder)) {
        CString path;
        path.Format("%s\\%s.%s", folder.GetString(), MakeUserFileName(name).GetString(), "png");
        if (std::FILE* file = std::fopen(path, "rb")) {
            std::vector<unsigned char> bytes;
            unsigned char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                bytes.insert(bytes.end(), buffer, buffer + n);
            std::fclose(file);
            m_myPictureData = std::move(bytes);
            loaded = !m_myPictureData.empty() &&
                     m_myPicture.LoadFromMemory(m_myPictureData.data(), m_myPictureData.size());
        }
    }
    if (!loaded)
        m_myPicture.LoadFromResource(IDR_CHAT_DEFAULT_PICTURE, "PNG");
    m_myPicture.Invalidate();
    m_myPicture.ShowWindow(SW_SHOW);
}

// --- window messages

void CChatDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    m_resizer.Layout();
}

void CChatDlg::OnGetMinMaxInfo(MINMAXINFO* info)
{
    info->ptMinTrackSize.x = kMinWidth;
    info->ptMinTrackSize.y = kMinHeight;
}

void CChatDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    if (!show || m_support)
        return;
    for (const auto& entry : m_sessions) {
        if (!entry->peerUserName.IsEmpty())
            m_host.OpenContact(entry->peerUserName);
    }
}

void CChatDlg::OnCall()
{
    for (const auto& entry : m_sessions)
        m_host.StartCall(entry->peerUserName);
}

void CChatDlg::OnMyPictureClicked()
{
    m_host.ChooseMyPicture();
}

void CChatDlg::OnNudge()
{
    m_nudger->Nudge(kNudgeAmplitude);
}

LRESULT CChatDlg::OnKernelState(WPARAM state, LPARAM)
{
    SetConnected(int(state) == kLoggedOn);
    return 0;
}

LRESULT CChatDlg::OnKernelEvent(WPARAM code, LPARAM payload)
{
    if (code != kPresenceChanged || payload == 0)
        return 0;
    const auto& change = *reinterpret_cast<const CKernel::TStatusChange*>(payload);
    if (!IsPeer(change.userName))
        return 0;
    const bool online = change.newStatus >= 3 && change.newStatus <= 6;
    m_conversationEdit.EnableWindow(online);
    m_input.EnableWindow(online);
    if (!online) {
        m_send.EnableWindow(FALSE);
        KeepFocusOffButtons();
    } else {
        if (::GetFocus() == m_hWnd)
            m_input.SetFocus();
        StartWaiting();
    }
    return 0;
}

LRESULT CChatDlg::OnPeerPictureChanged(WPARAM, LPARAM userName)
{
    if (m_support || userName == 0)
        return 0;
    const CString name(reinterpret_cast<const char*>(userName));
    for (const auto& entry : m_sessions) {
        if (entry->peerUserName.CompareNoCase(name) == 0)
            LoadPeerPicture(name);
    }
    return 0;
}

LRESULT CChatDlg::OnMyPictureChanged(WPARAM, LPARAM)
{
    LoadMyPicture();
    return 0;
}

bool CChatDlg::IsGreyed() const
{
    return m_input.m_hWnd != nullptr && !m_input.IsWindowEnabled();
}

void CChatDlg::KeepFocusOffButtons()
{
    // The disabled input lost the focus; the dialog would give it to Call.
    if (::GetActiveWindow() == m_hWnd)
        SetFocus();
}

void CChatDlg::OnSetFocus(CWnd* old)
{
    // Greyed, the dialog would hand the focus on to its first usable
    // control, Call, where the spaces of the next words typed start a call:
    // the window keeps it until the input can take it.
    if (IsGreyed())
        return;
    CDialog::OnSetFocus(old);
}

void CChatDlg::OnClose()
{
    m_windows.Remove(this);
    for (const auto& entry : m_sessions) {
        if (entry->slot != -1)
            m_kernel.EndSession(entry->slot, kEndReason);
    }
    if (m_registered) {
        m_kernel.RegisterListener(false, m_hWnd, kConnectionStateMessage);
        m_registered = false;
    }
    DestroyWindow();
}

void CChatDlg::OnDestroy()
{
    UiKillTimer(m_hWnd, kTypingTimer);
    if (m_registered) {
        m_kernel.RegisterListener(false, m_hWnd, kConnectionStateMessage);
        m_registered = false;
    }
    m_peerPicture.Clear();
    m_myPicture.Clear();
    CDialog::OnDestroy();
}

void CChatDlg::PostNcDestroy()
{
    delete this;
}

// --- CChatDlgArray ------------------------------------------------------------------------------

CChatDlgArray::~CChatDlgArray()
{
    while (!m_windows.empty()) {
        CChatDlg* window = m_windows.front();
        m_windows.erase(m_windows.begin());
        if (window->m_hWnd != nullptr && ::IsWindow(window->m_hWnd))
            window->DestroyWindow(); // deletes it
        else
            delete window;
    }
}

void CChatDlgArray::Remove(CChatDlg* window)
{
    const auto found = std::find(m_windows.begin(), m_windows.end(), window);
    if (found != m_windows.end())
        m_windows.erase(found);
}

CChatDlg* CChatDlgArray::FindByPeer(const CString& userName) const
{
    for (CChatDlg* window : m_windows) {
        if (window->IsPeer(userName))
            return window;
    }
    return nullptr;
}

CChatDlg* CChatDlgArray::FindBySession(int slot) const
{
    for (CChatDlg* window : m_windows) {
        if (window->HasSession(slot))
            return window;
    }
    return nullptr;
}

int CChatDlgArray::SendToAll(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window may close while it is told; go over a copy.
    const std::vector<CChatDlg*> windows = m_windows;
    for (CChatDlg* window : windows) {
        if (std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end() &&
            ::IsWindow(window->m_hWnd))
            window->SendMessage(message, wParam, lParam);
    }
    return int(windows.size());
}

void CChatDlgArray::PlaceNew(CChatDlg* window) const
{
    CRect rect;
    window->GetWindowRect(&rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(window->m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    std::vector<chat_rules::TPlace> taken;
    for (const CChatDlg* other : m_windows) {
        RECT r{};
        if (other != window && ::IsWindowVisible(other->m_hWnd) && ::GetWindowRect(other->m_hWnd, &r))
            taken.push_back({r.left, r.top});
    }
    // one caption and frame further, as a second window of the kind usually opens
    const int step = ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYSIZEFRAME);
    const RECT& w = monitor.rcWork;
    // over the program's window when it shows: two programs side by side open
    // their chats over their own windows, not both in the screen's middle
    chat_rules::TPlace proposed{rect.left, rect.top};
    RECT main{};
    if (HWND program = m_host.GetMainWindow();
        program && ::IsWindowVisible(program) && !::IsIconic(program) && ::GetWindowRect(program, &main)) {
        proposed.x = std::clamp(int((main.left + main.right - rect.Width()) / 2), int(w.left),
                                std::max(int(w.left), int(w.right) - rect.Width()));
        proposed.y = std::clamp(int((main.top + main.bottom - rect.Height()) / 2), int(w.top),
                                std::max(int(w.top), int(w.bottom) - rect.Height()));
    }
    const chat_rules::TPlace place = chat_rules::CascadedPlace(proposed, rect.Width(), rect.Height(), taken,
                                                               step, {w.left, w.top, w.right, w.bottom});
    window->SetWindowPos(nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CChatDlg* CChatDlgArray::OpenChatWindow(const CString& peerUserName)
{
    CChatDlg* window = FindByPeer(peerUserName);
    if (window == nullptr) {
        window = new CChatDlg(m_host, m_kernel, *this, peerUserName, false);
        if (!window->CreateWindowFromTemplate()) {
            delete window;
            return nullptr;
        }
        PlaceNew(window);
        Add(window);
    }
    window->ShowWindow(SW_SHOW);
    window->ShowWindow(SW_RESTORE);
    window->SetForegroundWindow();
    return window;
}

bool CChatDlgArray::OnSessionNotice(int code, const TP2PSessionNotice& notice)
{
    if (notice.sessionType != CChatDlg::kKindChat && notice.sessionType != CChatDlg::kKindSupport)
        return false;
    const int slot = notice.callId;
    CString peer;
    m_kernel.GetSessionPeerName(slot, peer);
    CChatDlg* window = FindBySession(slot);
    if (window == nullptr && !peer.IsEmpty()) {
        window = FindByPeer(peer);
        // Without it, the window's texts would go out on a session of its
        // own and the peer's would not be recorded; what waited goes on it.
        if (window != nullptr && chat_rules::MayTakeSession(code) && window->AdoptSession(slot, peer))
            window->SendQueued(slot);
    }

    bool handled = false;
    switch (code) {
    case 1:
        if (m_host.RefusesChatFrom(peer))
            m_kernel.RefuseSession(slot);
        else
            m_kernel.AcceptSession(slot);
        handled = true;
        break;
    case 2:
        if (window != nullptr) {
            window->SetLed(false, false);
            window->ClearSessionSlot(slot);
        }
        break;
    case 4:
        // The window sends what waits for the session (OnSessionEvent).
        if (window != nullptr)
            window->SetLed(true, true);
        break;
    case 101:
        if (notice.message != nullptr && notice.message->IsPresent(EIe::ChatTextV1)) {
            if (window == nullptr) {
                // Only a peer the service vouches for is shown as its support staff.
                const bool support =
                    notice.sessionType == CChatDlg::kKindSupport && m_host.IsSupportStaff(peer);
                window = new CChatDlg(m_host, m_kernel, *this, slot, support);
                if (!window->CreateWindowFromTemplate()) {
                    delete window;
                    return false;
                }
                PlaceNew(window);
                Add(window);
                window->ShowWindow(SW_SHOW);
            }
            window->SetConnected(true);
        }
        break;
    default:
        break;
    }
    if (window != nullptr && window->OnSessionEvent(code, slot, notice.message))
        handled = true;
    return handled;
}
