#include "panes/ChatDlg.h"

#include <algorithm>

#include "controls/UiTimers.h"
#include "panes/ChatDlgShared.h"
#include "panes/ChatHistory.h"
#include "panes/ChatRes.h"
#include "signalling/VoipSignalingMessageV2.h"

// The chat window's sessions with its peers: starting them, the texts that
// wait for them or that they took, what they bring, and the texts and typing
// notices the user sends on them.

using chat_dlg::ChatText;
using chat_dlg::kEndReason;

namespace {

constexpr int kSessionAnswer = 302;
constexpr int kSessionData = 310;
constexpr int kTypingKind = 1;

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
    // the peer as the caption names it
    const CString peer = m_support ? SupportName() : peerUserName;
    failure.Format(ChatText(IDS_CHAT_NOT_SENT), peer.GetString());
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
    // A window greyed by a failed session takes its text again once the peer
    // is back; sending it starts a new session.
    m_send.EnableWindow(hasText);
    ApplyTyping(m_typing.OnInputChanged(hasText));
}

void CChatDlg::OnTimer(UINT_PTR id)
{
    if (id == kTypingTimer)
        ApplyTyping(m_typing.OnTimeout());
    else
        CDialog::OnTimer(id);
}
