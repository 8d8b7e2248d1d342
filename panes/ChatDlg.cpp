/*
 * Runs a chat window from its creation to its own deletion. A constructor records one session,
 * known by peer name or by kernel slot; OnInitDialog starts it or asks for its peer's name, then
 * fills in title and pictures. After that the window is driven by messages: connection state, peer
 * presence and picture changes arrive from outside and enable the edits or reload pictures, while
 * AppendMessage adds lines to the conversation. Closing takes the window off the shared list, ends
 * its sessions and stops the listener before the window is destroyed, and PostNcDestroy then frees
 * the object.
 */
#include "panes/ChatDlg.h"
#include "app/SystemHelpers.h"
#include "app/TalvaneApp.h"

#include <mmsystem.h>

#include <cstdio>

#include "controls/Labels.h"
#include "controls/UiTimers.h"
#include "controls/WindowTranslation.h"
#include "foundation/ExternalLink.h"
#include "framework/DataExchange.h"
#include "framework/Dc.h"
#include "kernel/ContactRecord.h"
#include "kernel/Kernel.h"
#include "kernel/UserFiles.h"
#include "panes/ChatDlgShared.h"
#include "panes/ChatRes.h"
#include "signalling/VoipSignalingMessageV2.h"

using chat_dlg::ChatText;
using chat_dlg::kEndReason;

namespace {

std::function<void(HWND)>& AlertHook()
{
    // A local static is built on first use, so the hook can be set from other start-up code
    // whatever the order of initialisation.
    static std::function<void(HWND)> hook;
    return hook;
}

std::function<std::time_t()>& TestClock()
{
    static std::function<std::time_t()> clock;
    return clock;
}

} // namespace

bool CChatConversationEdit::IsLink(const CString& word) const
{
    // A word must look like a link and also pass the outside-link check. The scheme is added
    // first, so that the check sees a full address even when the word was typed without one.
    return CHyperEdit::IsLink(word) &&
           ClassifyExternalLink(LinkWithScheme(word)) != ExternalLinkKind::Refused;
}

// --- CChatDlg -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChatDlg, CDialog)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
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
    // Slot -1 marks a session the kernel has not opened yet; OnInitDialog recognises it by that
    // and by its peer name.
    AddSession(peerUserName, -1);
}

CChatDlg::CChatDlg(IChatHost& host, IChatKernel& kernel, CChatDlgArray& windows, int slot, bool support)
    : CDialog(IDD_CHAT, nullptr), m_host(host), m_kernel(kernel), m_windows(windows),
      m_nudger(std::make_unique<CNudger>(this)), m_support(support)
{
    // The reverse case: the slot exists already and the peer name stays empty until OnInitDialog
    // asks the kernel for it.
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
    // With the desktop as parent, no window of the program owns this one, so it does not have to
    // stay in front of another or vanish with it.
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
    // The empty rectangle is enough, as the bar picks its own height; that height is read back
    // below to enlarge the window. Returning -1 makes the window's creation fail.
    if (!m_statusBar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 0))
        return -1;
    // The template's height is the controls'; the bar gets its own below them.
    CRect bar;
    m_statusBar.GetWindowRect(&bar);
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() + bar.Height(), SWP_NOMOVE | SWP_NOZORDER);
    // It stops short of the size grip in the corner and keeps the place the
    // layout gives it rather than spreading over the whole bottom edge.
    m_statusBar.ModifyStyle(0, CCS_NORESIZE);
    CRect client;
    GetClientRect(&client);
    m_statusBar.MoveWindow(0, client.bottom - bar.Height(), client.Width() - ::GetSystemMetrics(SM_CXHSCROLL),
                           bar.Height());
    return 0;
}

BOOL CChatDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which ties the control members to their windows. Nothing
    // below may use m_input, the pictures or the LED before it.
    CDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    int edges[1] = {-1};
    m_statusBar.SetParts(1, edges);
    TranslateWindowTexts(this, false);

    m_resizer.Attach(m_hWnd);
    // Each control gets one rule for its width and one for its height. Keeping both edges
    // stretches it; keeping its size and the far edge makes it move with the right or bottom
    // border.
    constexpr int kStretch = CDialogResizer::kKeepNear | CDialogResizer::kKeepFar;
    constexpr int kFar = CDialogResizer::kKeepSize | CDialogResizer::kKeepFar;
    constexpr int kNear = CDialogResizer::kKeepSize | CDialogResizer::kKeepNear;
    m_resizer.SetAnchor(IDC_CHAT_INPUT, kStretch, kFar);
    m_resizer.SetAnchor(IDC_CHAT_SEND, kFar, kFar);
    m_resizer.SetAnchor(IDC_CHAT_CONVERSATION, kStretch, kStretch);
    m_resizer.SetAnchor(IDC_CHAT_PEER_PICTURE, kFar, kNear);
    m_resizer.SetAnchor(IDC_CHAT_MY_PICTURE, kFar, kFar);
    m_resizer.SetAnchor(IDC_CHAT_CALL, kFar, kFar);
    // The bar was created with id 0, so it is anchored by its handle instead.
    m_resizer.SetAnchorWnd(m_statusBar.m_hWnd, kStretch, kFar);

    if (m_support)
        GetDlgItem(IDC_CHAT_CALL)->ShowWindow(SW_HIDE);
    m_kernel.RegisterListener(true, m_hWnd, kConnectionStateMessage);
    // Remembers that a listener must be taken back; OnClose and OnDestroy both test and clear
    // this, so it is removed once whichever runs first.
    m_registered = true;

    // Must come before the title and the peer pictures, which both use peerUserName: a session
    // known only by its slot has no name until this loop has run.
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
        // The tool is registered now so that LoadPeerPicture has an entry whose text it can
        // update.
        m_toolTip.AddTool(&m_peerPicture, "");
    }
    if (!m_support)
        LoadMyPicture();

    CString title;
    GetWindowText(title);
    title += " - ";
    // Two sessions give the template's title followed by " - first, second". A support window
    // shows the support name in place of the peer's user name.
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (i > 0)
            title += ", ";
        title += m_support ? SupportName() : m_sessions[i]->peerUserName;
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
        // FALSE tells the dialog manager that the focus has been placed already; TRUE would let it
        // choose a control itself.
        return FALSE;
    }
    return TRUE;
}

BOOL CChatDlg::PreTranslateMessage(MSG* pMsg)
{
    // The tool tip sees the mouse only through the messages relayed here. The handle is tested
    // because its creation may have failed.
    if (m_toolTip.m_hWnd != nullptr && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST)
        m_toolTip.RelayEvent(pMsg);
    // A multi-line edit closes its dialog on Escape; the window stays.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
        return TRUE;
    // Shift+Enter adds a line break at the end of the text and puts the caret behind it. TRUE
    // swallows the key, which would otherwise reach the dialog's default button, as a plain Enter
    // does.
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
    // GetToolInfo may have replaced the text pointer, so it is set to the local buffer again
    // before the text is fetched. The first call is needed for the fields that identify the tool.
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
    // Every text set here clears the flag, so code that wants it set must do so after this call.
    m_notSentShown = false;
    m_statusBar.SetText(text, 0, 0);
}

void CChatDlg::ShowLastReceived()
{
    const std::tm local = LocalTime(m_lastReceived);
    // The longest results are 5 characters for the time and 10 for the date, so 16 bytes hold
    // either with its terminator.
    char time[16], date[16];
    std::strftime(time, sizeof time, "%H:%M", &local);
    std::strftime(date, sizeof date, "%d-%m-%Y", &local);
    CString status;
    status.Format(ChatText(IDS_CHAT_LAST_RECEIVED), time, date);
    SetStatusText(status);
}

// --- the conversation

void CChatDlg::AppendMessage(const CString& userName, const CString& displayName, const CString& text)
{
    // The clock is read once, so the time stamp and the local time passed on describe the same
    // moment.
    const std::time_t now = Now();
    m_conversation += chat_rules::AppendedText(m_conversation.IsEmpty(), userName, displayName, text,
                                               int64_t(now), LocalTime(now), m_lastLine);
    // The edit's whole text is replaced each time, which loses the scroll position; the next line
    // brings the newest message back into view.
    m_conversationEdit.SetWindowText(m_conversation);
    m_conversationEdit.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    if (::GetForegroundWindow() == m_hWnd)
        return;
    // An installed hook takes the place of both the sound and the flashing. Neither happens while
    // this window is in the foreground.
    if (AlertHook()) {
        AlertHook()(m_hWnd);
        return;
    }
    ::PlaySoundA(MAKEINTRESOURCEA(IDR_CHAT_MESSAGE_SOUND), ::GetModuleHandleA(nullptr),
                 SND_RESOURCE | SND_NOWAIT | SND_ASYNC);
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = m_hWnd;
    // Flashes the caption and the taskbar button until the window comes to the foreground.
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
    // Stays false if any step fails: no picture name, no folder, no file, an empty file or data
    // that can't be read as a picture. The default picture is then shown.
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
            // Reads in blocks until one comes back empty: a file of 10000 bytes gives 4096, 4096
            // and 1808.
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
    // the bar's one part spans its new width
    if (m_statusBar.m_hWnd != nullptr) {
        int edges[1] = {-1};
        m_statusBar.SetParts(1, edges);
    }
}

void CChatDlg::OnPaint()
{
    // Needed although dc is not used by name: its constructor and destructor begin and end the
    // painting, which validates the window. Without that, WM_PAINT would keep coming.
    CPaintDC dc(this);
    m_resizer.OnPaint();
}

BOOL CChatDlg::OnSetCursor(CWnd* window, UINT hitTest, UINT message)
{
    return m_resizer.OnSetCursor() ? TRUE : CDialog::OnSetCursor(window, hitTest, message);
}

void CChatDlg::OnLButtonDown(UINT flags, CPoint point)
{
    m_resizer.OnLButtonDown(point.x, point.y);
    CDialog::OnLButtonDown(flags, point);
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
    // Any state other than kLoggedOn counts as not connected.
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
    // Statuses 3 to 6 count as online; 2 or 7 would grey both edits.
    const bool online = change.newStatus >= 3 && change.newStatus <= 6;
    m_conversationEdit.EnableWindow(online);
    m_input.EnableWindow(online);
    if (!online) {
        m_send.EnableWindow(FALSE);
        KeepFocusOffButtons();
    } else {
        // The window itself holds the focus if KeepFocusOffButtons parked it there. The input was
        // enabled above, and must be, since a disabled control can't take the focus. A focus
        // elsewhere is left alone.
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
        // User names are compared without regard to case, and a picture change for somebody who is
        // not in this chat is ignored.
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

// Acts only while this window is active, as SetFocus would otherwise pull it in front of the
// window the user is working in.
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
    // Leaves the shared list first, so that it can't be found there while it is being taken down.
    m_windows.Remove(this);
    for (const auto& entry : m_sessions) {
        if (entry->slot != -1)
            m_kernel.EndSession(entry->slot, kEndReason);
    }
    if (m_registered) {
        m_kernel.RegisterListener(false, m_hWnd, kConnectionStateMessage);
        m_registered = false;
    }
    // Has to be the last statement: destroying the window leads to PostNcDestroy, which deletes
    // this object, so no member may be touched afterwards.
    DestroyWindow();
}

void CChatDlg::OnDestroy()
{
    UiKillTimer(m_hWnd, kTypingTimer);
    // Covers a window destroyed without OnClose; after OnClose the flag is already false.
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
    // The object frees itself once its window is gone, so it must be created with new and nobody
    // else may delete it.
    delete this;
}
