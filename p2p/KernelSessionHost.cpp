/*
 * Forwards what P2P sessions and file transfers ask for to the kernel or to P2PItf, and creates
 * sessions over the same host interface. Look-ups by call id go to the kernel, while work on a
 * slot goes to P2PItf. No forwarding method takes the kernel's lock by itself, so a caller that
 * needs several calls to be consistent brackets them with Lock and Unlock.
 */
#include "p2p/KernelSessionHost.h"

#include "foundation/FileVersion.h"
#include "foundation/QuvBase.h"
#include "foundation/VersionNumber.h"
#include "kernel/Kernel.h"
#include "p2p/P2PItf.h"
#include "p2p/P2PSession.h"

// The kernel and p2p are kept as references and trace as a bare pointer. None of them is released
// here, so each one given must outlive this object.
CKernelSessionHost::CKernelSessionHost(CKernel& kernel, P2PItf& p2p, CQuvBase* trace)
    : m_kernel(kernel), m_p2p(p2p), m_trace(trace)
{
}

void CKernelSessionHost::Lock()
{
    // The wait has no time limit, so a caller that leaves out the matching Unlock can block other
    // threads for good.
    m_kernel.GetLockPointer()->Lock(INFINITE);
}

void CKernelSessionHost::Unlock()
{
    m_kernel.GetLockPointer()->Unlock();
}

CString CKernelSessionHost::GetOwnUserName()
{
    return m_kernel.GetCurrentUserName();
}

CString CKernelSessionHost::GetOwnDisplayName()
{
    return m_kernel.GetOwnDisplayName();
}

uint32_t CKernelSessionHost::GetLogonSessionId()
{
    return m_kernel.GetSessionId();
}

CString CKernelSessionHost::GetContactDisplayName(const CString& userName)
{
    int type = 0; // a user contact first, then a phone contact
    CString text;
    // A failed look-up gives an empty string, and anything it left in text is dropped.
    return m_kernel.GetContactList().GetDisplayName(userName, type, text) ? text : CString();
}

CString CKernelSessionHost::GetSessionDisplayText(int callId)
{
    return m_kernel.GetSessionDisplayText(callId);
}

IP2PSession* CKernelSessionHost::GetP2PSession(int callId)
{
    return m_kernel.GetP2PSession(callId);
}

void CKernelSessionHost::EndP2PSessionSlot(int callId)
{
    m_kernel.EndP2PSessionSlot(callId);
}

void CKernelSessionHost::SetTimer(uintptr_t group, uintptr_t key1, uintptr_t key2, uint32_t milliseconds)
{
    // The fourth argument is fixed at 0 here and in KillTimer. The two must stay equal, or a kill
    // would no longer name the timer that was set.
    m_kernel.GetTimerService().SetTimer(group, key1, key2, 0, milliseconds, false);
}

void CKernelSessionHost::KillTimer(uintptr_t group, uintptr_t key1, uintptr_t key2)
{
    m_kernel.GetTimerService().KillTimer(group, key1, key2, 0);
}

// With a trace object the text is passed as an argument to "%s", so percent signs inside it are
// not read as format directives.
void CKernelSessionHost::Trace(const char* text)
{
    // without a trace object of their own, the sessions and file transfers
    // write to the program's log with the calls and the kernel
    if (m_trace != nullptr)
        m_trace->Trace("%s", text);
    else
        m_kernel.LogLine(text);
}

bool CKernelSessionHost::GetProductVersion(CVersionNumber& version)
{
    CFileVersion file;
    return file.GetProductVersionNumber(version);
}

bool CKernelSessionHost::GetLocalAddress(uint32_t& addressNet)
{
    // This is called on the class and not on m_p2p, so the answer does not depend on the instance
    // held here.
    return P2PItf::GetLocalAddress(addressNet);
}

bool CKernelSessionHost::NotifyWindow(HWND window, UINT message, int code,
                                      std::unique_ptr<TP2PSessionNotice> notice)
{
    // Ownership of the notice moves on with this call, so the caller no longer holds it, whatever
    // the result.
    return SendSessionNotice(window, message, code, std::move(notice));
}

int CKernelSessionHost::StartOutboundP2PSession(CSession* object, int& slot, TMediaRecord& localMedia,
                                                int portRequestWait, int probeTimeout)
{
    // Both slot and localMedia go on by reference, so anything P2PItf writes to them lands
    // directly in the caller's variables.
    return m_p2p.StartOutboundP2PSession(object, slot, localMedia, portRequestWait, probeTimeout);
}

int CKernelSessionHost::StartInboundP2PSession(CSession* object, const TMediaRecord& peerMedia,
                                               const uint32_t peerIdentity[2], int otherCallId, int& slot,
                                               TMediaRecord& localMedia, int peerAddressMode,
                                               const uint32_t* relayValue, int portRequestWait,
                                               int probeTimeout)
{
    return m_p2p.StartInboundP2PSession(object, peerMedia, peerIdentity, otherCallId, slot, localMedia,
                                        peerAddressMode, relayValue, portRequestWait, probeTimeout);
}

bool CKernelSessionHost::ConnectP2PSession(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher,
                                           int peerAddressMode, const uint32_t* relayValue)
{
    return m_p2p.ConnectP2PSession(slot, peerMedia, cipher, peerAddressMode, relayValue);
}

bool CKernelSessionHost::SetSlotCipher(int slot, CCryptSession* cipher)
{
    return m_p2p.SetSlotCipher(slot, cipher);
}

void CKernelSessionHost::StartSlotTimer(int slot)
{
    // Slot timers are named by slot alone, without group or keys, so the counterpart is
    // StopSlotTimer and not KillTimer.
    m_p2p.StartSlotTimer(slot);
}

void CKernelSessionHost::StopSlotTimer(int slot)
{
    m_p2p.StopSlotTimer(slot);
}

bool CKernelSessionHost::SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel,
                                             int slot)
{
    return m_p2p.SendSignalingBuffer(buffer, length, encipher, channel, slot);
}

void CKernelSessionHost::CloseConnection(int slot, bool flag, bool keepSlot)
{
    m_p2p.CloseConnection(slot, flag, keepSlot);
}

bool CKernelSessionHost::GetLocalUdpPort(int& port)
{
    return m_p2p.GetLocalUdpPort(port);
}

IP2PSession* CP2PSessionFactory::CreateP2PSession(HWND window, UINT message)
{
    // The factory keeps no pointer to the new session, so the caller takes charge of it.
    return new CP2PSession(m_host, window, message);
}
