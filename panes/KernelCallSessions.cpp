/*
 * Passes the call panes' questions and orders on to the kernel and turns what comes back into the
 * plain types the panes take. Much of it is a single call; the methods that follow a call or group
 * pointer themselves hold the kernel's lock while they use it. Charge and token requests share one
 * path: a send names a window, a message and a place for the transaction number, CancelRequest
 * takes that number, and the answer comes back as an LPARAM that the matching read method unpacks
 * and deletes. The token links use the same kernel but keep no state of their own.
 */
#include "panes/KernelCallSessions.h"

#include <objbase.h>

#include "controls/GdiImage.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "framework/Sync.h"
#include "kernel/ContactRecord.h"
#include "kernel/ICallDetails.h"
#include "kernel/Kernel.h"
#include "kernel/KernelStores.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "voice/VoiceEngine.h"

namespace {

// The charge request of a direct call is the click-to-call kind.
constexpr int32_t kChargeClick2Call = 4;
constexpr int32_t kChargeTimeoutMs = 5000;
// Goes into the request's header as its message type; SendTokenRequest is its one user here.
constexpr uint32_t kTokenMessage = 33;
constexpr int32_t kTokenTimeoutMs = 5000;

} // namespace

// Both arguments are only referred to, not owned, so they must outlive this object. webConfig may
// be null: RequestChargeInfoEnabled then asks the kernel for its configuration at each call.
CKernelCallSessions::CKernelCallSessions(CKernel& kernel, IWebConfig* webConfig)
    : m_kernel(kernel), m_webConfig(webConfig)
{
}

bool CKernelCallSessions::GetCallOtherPartyId(int slot, int& id)
{
    // a leg of a forwarded call is shown as its group
    uint32_t group = 0;
    // Without a group id stays as the caller had it, so only the return value tells whether it was
    // set.
    if (!m_kernel.GetCallGroupId(slot, group))
        return false;
    // The kernel counts groups unsigned while the panes use int for each slot.
    // GetSessionDetailText casts the other way to find the group again, so the two casts must stay
    // a matching pair.
    id = int(group);
    return true;
}

int CKernelCallSessions::GetSessionKind(int slot)
{
    return m_kernel.GetSessionKind(slot);
}

void CKernelCallSessions::GetClick2CallParties(int slot, CString& aSide, CString& bSide)
{
    m_kernel.GetClick2CallParties(slot, aSide, bSide);
}

bool CKernelCallSessions::GetClick2CallEndCause(int slot, int& cause)
{
    // The kernel writes an int32_t, the pane takes an int. The local in between also keeps cause
    // untouched when there is no end cause to report.
    int32_t value = 0;
    if (!m_kernel.GetClick2CallEndCause(slot, value))
        return false;
    cause = value;
    return true;
}

bool CKernelCallSessions::GetSessionEndCause(int slot, int& cause)
{
    // As with the click-to-call cause: cause is written on success only, so a caller must not read
    // it after false.
    int32_t value = 0;
    if (!m_kernel.GetSessionEndCause(slot, value))
        return false;
    cause = value;
    return true;
}

CString CKernelCallSessions::GetSessionStatusText(int slot)
{
    return m_kernel.GetSessionStatusText(slot);
}

bool CKernelCallSessions::GetSessionDurationText(int slot, CString& text)
{
    return m_kernel.GetSessionDurationText(slot, text);
}

bool CKernelCallSessions::GetSessionTimeText(int slot, CString& text, bool timeOnly)
{
    return m_kernel.GetSessionTimeText(slot, text, timeOnly);
}

// Tries three sources in order: the party text for kind 3, the charge of a call with this id, then
// the legs of a group with this id. Since a slot may name either a call or a group, the order
// decides which one answers.
bool CKernelCallSessions::GetSessionDetailText(int slot, CString& text)
{
    // a click-to-call session's detail is its "A-side: ... B-side: ..." text
    if (m_kernel.GetSessionKind(slot) == 3)
        return m_kernel.GetSessionPartyText(slot, text);
    // a call's detail is what it costs; a group's, that of its first leg with one
    CSingleLock hold(m_kernel.GetLockPointer(), TRUE);
    // The lock is taken before the lookup because the pointer is used afterwards; it must cover
    // both. A call that is found ends the search even when it has no charge text, and the group is
    // not tried.
    if (const ICallDetails* call = m_kernel.GetCallDetails(slot))
        return call->GetChargeText(text);
    // Legs without details or without a charge text are passed over. With legs 7 and 9 where only
    // 9 has a charge, the text is that of 9; with none the result is false.
    if (const ICallGroup* group = m_kernel.GetCallGroup(uint32_t(slot)))
        for (int32_t member : group->GetCallIds())
            if (const ICallDetails* leg = m_kernel.GetCallDetails(member); leg && leg->GetChargeText(text))
                return true;
    return false;
}

// Looks at a single call only. Unlike GetSessionDetailText it does not go through a group's legs,
// so a slot without call details gives false.
bool CKernelCallSessions::GetSessionRateText(int slot, CString& text)
{
    CSingleLock hold(m_kernel.GetLockPointer(), TRUE);
    const ICallDetails* call = m_kernel.GetCallDetails(slot);
    return call != nullptr && call->GetAlternativeChargeText(text);
}

bool CKernelCallSessions::GetSessionPeerName(int slot, CString& name)
{
    return m_kernel.GetSessionPeerName(slot, name);
}

bool CKernelCallSessions::GetSessionOtherParty(int slot, CString& number, CString& name)
{
    return m_kernel.GetSessionOtherParty(slot, number, name, nullptr);
}

CString CKernelCallSessions::GetSessionDisplayText(int slot)
{
    return m_kernel.GetSessionDisplayText(slot);
}

int CKernelCallSessions::GetSessionCallType(int slot)
{
    return m_kernel.GetSessionCallType(slot);
}

bool CKernelCallSessions::IsSessionActive(int slot)
{
    return m_kernel.IsSessionActive(slot);
}

bool CKernelCallSessions::IsSessionHeld(int slot)
{
    return m_kernel.IsSessionHeld(slot);
}

bool CKernelCallSessions::IsSessionConnected(int slot)
{
    return m_kernel.IsSessionConnected(slot);
}

// Unlike the end causes, direction is written whatever the result: it is 0 when the kernel leaves
// the local alone, so it means something only when the return value is true.
bool CKernelCallSessions::IsSessionRinging(int slot, int& direction)
{
    int32_t value = 0;
    const bool ringing = m_kernel.IsSessionRinging(slot, value);
    direction = value;
    return ringing;
}

// Same contract as IsSessionRinging: direction is overwritten on false too, so a caller cannot
// keep an earlier value in it.
bool CKernelCallSessions::IsSessionStarting(int slot, int& direction)
{
    int32_t value = 0;
    const bool starting = m_kernel.IsSessionStarting(slot, value);
    direction = value;
    return starting;
}

bool CKernelCallSessions::CallHasSubSession(int slot)
{
    return m_kernel.CallHasSubSession(slot);
}

// True needs a known call whose media is not enciphered. An unknown slot also gives false, so
// false must not be read as proof that the call is enciphered.
bool CKernelCallSessions::IsSessionInClear(int slot)
{
    CSingleLock hold(m_kernel.GetLockPointer(), TRUE);
    const ICallDetails* call = m_kernel.GetCallDetails(slot);
    return call != nullptr && !call->IsMediaEnciphered();
}

int CKernelCallSessions::FindConnectedCall()
{
    return m_kernel.FindConnectedCall();
}

// The [4] in the parameter is only a pointer to the compiler, which checks no length: the caller
// must have room for four floats.
bool CKernelCallSessions::GetSessionAudioLevels(int slot, float levels[4])
{
    return m_kernel.GetSessionAudioLevels(slot, levels[0], levels[1], levels[2], levels[3]);
}

// Copies the engine's figures over one by one. When the kernel cannot reach the call, figures is
// left as it was and false is returned.
bool CKernelCallSessions::GetCallStatistics(int slot, TCallFigures& figures)
{
    // Zeroed first, so a field the call does not fill reads as 0 and not as stack contents.
    TEngineStatistics s{};
    if (!m_kernel.PassToCall(slot, s))
        return false;
    // a negative delay (no estimate yet) shows as none
    const auto delay = [](int32_t ms) { return uint32_t(ms > 0 ? ms : 0); };
    figures.lostPackets = s.packetsLost;
    figures.lossRate = s.lossPercentage;
    figures.receiveRate = s.receiveRate;
    // Both delays go through the lambda because the panes' fields are unsigned: 120 stays 120,
    // while -1 becomes 0 and would otherwise turn into 4294967295. The filtered delay goes to
    // longDelay, the plain one to shortDelay.
    figures.longDelay = delay(s.filteredDelay);
    figures.shortDelay = delay(s.delay);
    figures.silencePeriods = s.silencePlayouts;
    figures.speakerBuffer = s.speakerBufferMs;
    figures.deviceFrequency = s.processingValue;
    return true;
}

bool CKernelCallSessions::GetCallVadData(int slot, float* buffer, int capacity, int& count)
{
    int32_t values = 0;
    const bool given = m_kernel.QueryCallVad(slot, buffer, capacity, values);
    // Zero on failure, so a caller that loops up to count reads nothing from a buffer that was not
    // filled.
    count = given ? values : 0;
    return given;
}

void CKernelCallSessions::SetSessionOtherPartyName(int slot, const char* name)
{
    m_kernel.SetSessionOtherPartyName(slot, name);
}

void CKernelCallSessions::HoldSession(int slot, bool hold)
{
    m_kernel.HoldSession(slot, hold, false);
}

void CKernelCallSessions::EndSession(int slot, const char* text, int reason, int code)
{
    m_kernel.EndSession(slot, text, reason, code);
}

void CKernelCallSessions::AddCallToConference(int slot)
{
    m_kernel.AddCallToConference(slot);
}

void CKernelCallSessions::RemoveCallFromConference(int slot)
{
    m_kernel.RemoveCallFromConference(slot);
}

CString CKernelCallSessions::CurrentUserName()
{
    return m_kernel.GetUserName();
}

bool CKernelCallSessions::IsLoggedOn()
{
    return m_kernel.IsLoggedOn();
}

bool CKernelCallSessions::FindContactDisplayName(const CString& userName, CString& displayName)
{
    CContactRecord contact;
    if (!m_kernel.GetContactList().Find(userName, 0, &contact))
        return false;
    // Copied as it stands in the record: true means the contact was found, not that the name has
    // text. When nothing is found displayName keeps its old value.
    displayName = contact.m_displayName;
    return true;
}

bool CKernelCallSessions::FindContactByNumber(const CString& number, int country, CString& key, int& type)
{
    // Needed only to receive the lookup's flag. It is dropped here, so callers learn the key and
    // type but not what the flag said.
    bool ambiguous = false;
    return m_kernel.GetContactList().FindByNumber(number, country, &key, &type, &ambiguous, false);
}

bool CKernelCallSessions::LoadDisplayPicture(const CString& userName, CGdiImage& image)
{
    // The leading :: is essential: without it the name would mean this method, which would call
    // itself without end.
    return ::LoadDisplayPicture(userName, image);
}

void CKernelCallSessions::RegisterListener(bool add, HWND window, UINT message)
{
    m_kernel.RegisterListener(add, window, message);
}

bool CKernelCallSessions::RequestChargeInfoEnabled()
{
    // The window makes its panes before the kernel is given its links, so
    // without a configuration of its own this reads the kernel's at each
    // question: the one fetched at log-on and again at every refresh.
    IWebConfig* config = m_webConfig != nullptr ? m_webConfig : m_kernel.GetWebConfig();
    // Having neither configuration counts as the flag being off.
    return config != nullptr && config->GetFlag("REQUESTCHARGEINFO");
}

CString CKernelCallSessions::GetCallerIdForCalls()
{
    return m_kernel.GetUserSettings().GetCallerIdForCalls();
}

// The number left in transaction is what CancelRequest needs later. The LPARAM of the answer
// belongs to ReadChargeAnswer, which frees it.
bool CKernelCallSessions::SendChargeRequest(HWND window, UINT message, uint16_t* transaction, int country,
                                            const CString& ownNumber, const CString& destination,
                                            bool isContact)
{
    // the user's country goes as the source's tag, as with the calls themselves
    return m_kernel.SendChargeInfoRequest(window, message, transaction, kChargeClick2Call, country, ownNumber,
                                          destination, isContact, kChargeTimeoutMs);
}

void CKernelCallSessions::CancelRequest(uint16_t transaction)
{
    m_kernel.CancelRequest(transaction);
}

// Takes over the answer: it is deleted here even when out is null, which makes a null out the way
// to discard one. The caller must not use the LPARAM again. A null answer leaves out untouched.
void CKernelCallSessions::ReadChargeAnswer(LPARAM answer, TChargeAnswer* out)
{
    auto* message = reinterpret_cast<CVoipSignalingMessageV2*>(answer);
    if (message == nullptr)
        return;
    if (out != nullptr) {
        out->type = static_cast<int>(message->m_Header.messageType);
        // A missing result element reads as 0, the same as one whose code is 0.
        out->result = message->IsPresent(EIe::ResultV1) ? message->m_ResultV1.code : 0;
        // The charge fields and the notice are written only when their element is present.
        // Otherwise out keeps what it held, so the caller should hand in a fresh one.
        if (message->IsPresent(EIe::ClickToCallChargeInfoV1)) {
            const IEClickToCallChargeInfoV1& charge = message->m_ClickToCallChargeInfoV1;
            out->hasCharge = true;
            // Index 0 is the A side and 1 the B side. They stay apart here, whereas
            // CKernelContactsPane::ReadRate adds the two sides into one price.
            out->fee[0] = static_cast<uint64_t>(charge.aConnectionFee);
            out->fee[1] = static_cast<uint64_t>(charge.bConnectionFee);
            out->rate[0] = static_cast<uint64_t>(charge.aRatePerMinute);
            out->rate[1] = static_cast<uint64_t>(charge.bRatePerMinute);
        }
        // why normal rates apply, as for the contacts' numbers
        if (message->IsPresent(EIe::ExtendedChargeInfoV1))
            out->notice = static_cast<int>(message->m_ExtendedChargeInfoV1);
    }
    // The one delete for this message; an early return added above it would leak the answer.
    delete message;
}

void CKernelCallSessions::VoiceEngineVersion(int& major, int& minor)
{
    CVoiceEngine::GetVersion(major, minor);
}

// --- token links

CKernelLinkTokens::CKernelLinkTokens(CKernel& kernel) : m_kernel(kernel) {}

CString CKernelLinkTokens::CurrentUserName()
{
    return m_kernel.GetUserName();
}

// Gives the braced upper-case text form, or an empty string when no GUID could be made; callers
// have to check for that before sending it.
CString CKernelLinkTokens::NewGuid()
{
    GUID guid{};
    if (FAILED(::CoCreateGuid(&guid)))
        return CString();
    CString text;
    // Zero padding keeps the text at 38 characters: a Data1 of 0x1A2B becomes 00001A2B. The cast
    // on Data1 matches the l in its format, as variable arguments are not converted to fit.
    text.Format("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(guid.Data1),
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool CKernelLinkTokens::SendTokenRequest(HWND owner, UINT message, const CString& guid, uint16_t* transaction)
{
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = kTokenMessage;
    request.m_GuidV1 = guid;
    // Setting the value is not enough: elements carry a presence flag, which the readers here test
    // before they use a value.
    request.SetPresent(EIe::GuidV1);
    return m_kernel.SendRequest(owner, message, transaction, request, kTokenTimeoutMs, -1);
}

void CKernelLinkTokens::CancelRequest(uint16_t transaction)
{
    m_kernel.CancelRequest(transaction);
}

// Owns and deletes the answer just as ReadChargeAnswer does, so it may be called once per answer.
// Either output may be null; with a null answer neither is written.
void CKernelLinkTokens::ReadAnswer(LPARAM answer, int* type, int* result)
{
    auto* message = reinterpret_cast<CVoipSignalingMessageV2*>(answer);
    if (message == nullptr)
        return;
    if (type != nullptr)
        *type = static_cast<int>(message->m_Header.messageType);
    if (result != nullptr)
        *result = message->IsPresent(EIe::ResultV1) ? message->m_ResultV1.code : 0;
    delete message;
}

CString CKernelLinkTokens::AutoLogonUrl()
{
    return GetAutoLogonUrl();
}

void CKernelLinkTokens::Open(const CString& url)
{
    OpenExternalLink(url);
}
