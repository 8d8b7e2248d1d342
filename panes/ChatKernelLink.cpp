/*
 * Carries the chat windows' session requests to the kernel and the P2P engine. Starting a chat
 * makes a session object whose notices go to the window and message given at construction; from
 * then on the session is known only by its slot number, which the other session calls pass to the
 * kernel. The link owns neither the kernel nor the session host, so both must outlive it.
 */
#include "panes/ChatServices.h"

#include "kernel/Kernel.h"
#include "p2p/P2PSession.h"

CKernelChatLink::CKernelChatLink(CKernel& kernel, IP2PSessionHost& sessions, HWND sessionWindow,
                                 UINT sessionMessage)
    : m_kernel(kernel), m_sessions(sessions), m_sessionWindow(sessionWindow), m_sessionMessage(sessionMessage)
{
}

void CKernelChatLink::RegisterListener(bool add, HWND window, UINT message)
{
    m_kernel.RegisterListener(add, window, message);
}

CString CKernelChatLink::GetUserName()
{
    return m_kernel.GetCurrentUserName();
}

CString CKernelChatLink::GetMyDisplayPicture()
{
    return m_kernel.GetUserSettings().GetMyDisplayPicture();
}

bool CKernelChatLink::StartChatSession(int kind, const CString& peerUserName, int& slot)
{
    // Set first, so that a failed start leaves no earlier slot with the caller.
    slot = -1;
    auto* session = new CP2PSession(m_sessions, m_sessionWindow, m_sessionMessage);
    int32_t callId = -1;
    if (!session->Start(kind, peerUserName, CString(), &callId, kDeleteDelayMs)) {
        delete session; // Start left it to its creator
        return false;
    }
    // From here on the session deletes itself.
    slot = callId;
    // A negative id from a successful start still counts as failure; the session is not deleted
    // here, as it already owns itself.
    return slot >= 0;
}

bool CKernelChatLink::SendSessionMessage(int slot, CVoipSignalingMessageV2& message)
{
    return m_kernel.SendP2PSessionMessage(slot, message);
}

void CKernelChatLink::EndSession(int slot, int reason)
{
    m_kernel.EndP2PSession(slot, reason);
}

void CKernelChatLink::AcceptSession(int slot)
{
    m_kernel.AcceptP2PSession(slot, int32_t(kDeleteDelayMs));
}

void CKernelChatLink::RefuseSession(int slot)
{
    m_kernel.RejectP2PSession(slot, CP2PSession::kReasonRefused, int32_t(kDeleteDelayMs));
}

bool CKernelChatLink::GetSessionPeerName(int slot, CString& userName)
{
    // A negative slot never reaches the kernel, and userName then stays as it was.
    return slot >= 0 && m_kernel.GetSessionPeerName(slot, userName);
}

bool CKernelChatLink::GetSessionDisplayName(int slot, CString& displayName)
{
    return slot >= 0 && m_kernel.GetP2PSessionName(slot, displayName);
}

bool CKernelChatLink::GetSessionLastHeard(int slot, uint64_t& lastHeard, bool& wentSilent)
{
    if (slot < 0 || !m_kernel.GetP2PSessionLastHeard(slot, lastHeard))
        return false;
    int32_t reason = -1, location = 0;
    m_kernel.GetP2PSessionEndReason(slot, reason, location);
    // Both must hold: a timeout that ended the session elsewhere does not count as silence noticed
    // here.
    wentSilent = reason == CP2PSession::kReasonTimeout && location == CP2PSession::kEndedHere;
    return true;
}
