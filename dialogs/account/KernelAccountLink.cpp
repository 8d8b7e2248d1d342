/*
 * Passes the calls of the account dialogs and the verification wizard on to the one CKernel that
 * each link was given by reference. Arguments and answers mostly go through unchanged. The links
 * add something only where the caller's terms differ from the kernel's: a log-off reason is packed
 * into a struct, an unavailable configuration gets a fallback, and profile messages are sent only
 * while logged on.
 */
#include "dialogs/account/KernelAccountLink.h"

#include "kernel/Kernel.h"
#include "kernel/MachineId.h"
#include "kernel/WebConfig.h"
#include "signalling/VoipSignalingMessageV2.h"

void CKernelAccountLink::Logon(const char* userName, CString& password)
{
    m_kernel.Logon(userName, password);
}

void CKernelAccountLink::Register(HWND window, UINT message, const char* userName, CString& password,
                                  const char* email, const char* firstName, const char* middleName,
                                  const char* lastName, const char* homePhone, const char* mobilePhone,
                                  const char* city, const TDate& birthDate, int32_t gender, int32_t country)
{
    // The call returns no outcome. The answer comes to window as message, so that window has to
    // exist until then.
    m_kernel.Register(window, message, userName, password, email, firstName, middleName, lastName, homePhone,
                      mobilePhone, city, birthDate, gender, country);
}

void CKernelAccountLink::Logoff(int32_t reason, const char* text)
{
    CKernel::TReason why;
    why.code = reason;
    why.text = text;
    m_kernel.Logoff(why);
}

bool CKernelAccountLink::ChangePassword(HWND window, UINT message, CString& newPassword, CString& oldPassword)
{
    // New password first, old one second: both are CString, so swapping them would still compile.
    return m_kernel.ChangePassword(window, message, newPassword, oldPassword);
}

void CKernelAccountLink::SendMailRequest(HWND window, UINT message, const IEMailRequestV1& request)
{
    m_kernel.SendMailRequest(window, message, request);
}

void CKernelAccountLink::CancelMailRequest()
{
    m_kernel.CancelMailRequest();
}

void CKernelAccountLink::StartLogonOrRegister()
{
    m_kernel.StartLogonOrRegister();
}

bool CKernelAccountLink::SendRequest(HWND window, UINT message, uint16_t* transaction,
                                     CVoipSignalingMessageV2& request, int32_t extraTimeoutMs,
                                     int32_t answers)
{
    // The last two arguments fill the same kernel parameters as timeoutMs and keepOpen in
    // CKernelVerifyLink::SendRequest, despite their different names here.
    return m_kernel.SendRequest(window, message, transaction, request, extraTimeoutMs, answers);
}

bool CKernelAccountLink::CancelRequest(uint16_t transaction)
{
    return m_kernel.CancelRequest(transaction);
}

CString CKernelAccountLink::GetNewsletterEmail()
{
    // Without a web configuration the address is empty, and callers get no other sign of it.
    return m_webConfig != nullptr ? m_webConfig->GetNewsletterEmail() : CString();
}

// --- the verification wizard's link

namespace {
// One minute, used both when there is no configuration and as the default for a missing entry.
constexpr int32_t kDefaultVerificationTimeoutMs = 60000;
}

bool CKernelVerifyLink::SendRequest(HWND window, UINT message, uint16_t* transaction,
                                    CVoipSignalingMessageV2& request, int32_t timeoutMs, int32_t keepOpen)
{
    return m_kernel.SendRequest(window, message, transaction, request, timeoutMs, keepOpen);
}

bool CKernelVerifyLink::CancelRequest(uint16_t transaction)
{
    return m_kernel.CancelRequest(transaction);
}

void CKernelVerifyLink::BuildProfileMessage(CContactRecord& profile, CVoipSignalingMessageV2& message)
{
    m_kernel.BuildProfileMessage(profile, message);
}

bool CKernelVerifyLink::SendToService(CVoipSignalingMessageV2& message)
{
    // False means nothing was sent. True means only that the kernel was given the message, not
    // that the service answered.
    if (!m_kernel.IsLoggedOn())
        return false;
    m_kernel.SendToServer(message);
    return true;
}

void CKernelVerifyLink::AddMachineElements(CVoipSignalingMessageV2& message)
{
    // An element is marked present only once its value is filled in, so an address that can't be
    // read, or an empty key below, leaves its element unmarked.
    if (CMachineId::GetInstance().GetMacAddress(message.m_MacAddressV1.bytes, 6))
        message.SetPresent(EIe::MacAddressV1);
    const CString key = m_kernel.GetPublicKeyText();
    if (!key.IsEmpty()) {
        message.m_UniqueIdV1 = key;
        message.SetPresent(EIe::UniqueIdV1);
    }
}

int CKernelVerifyLink::GetVerificationTimeoutMs()
{
    // the service's configuration as the kernel fetched it, unless one was given
    IWebConfig* config = m_webConfig != nullptr ? m_webConfig : m_kernel.GetWebConfig();
    return config != nullptr ? config->GetInt("VERIFICATIONTIMEOUT", kDefaultVerificationTimeoutMs)
                             : kDefaultVerificationTimeoutMs;
}

CString CKernelVerifyLink::GetUserName()
{
    return m_kernel.GetUserName();
}
