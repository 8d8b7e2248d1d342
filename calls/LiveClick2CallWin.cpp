/*
 * Joins a click-to-call state machine to the running kernel in both directions. Inbound messages,
 * kernel events and timer ticks are converted and passed to the machine, while the machine calls
 * back through the host methods to get a slot, send its request, run timers and post news to the
 * owner window. The machine's slot number ties these together: it goes into the request and keys
 * the timers, so the slot has to be allocated before either is used. The display methods read the
 * machine's state and change nothing in it.
 */
#include "calls/LiveClick2Call.h"

#include <ctime>

#include "calls/CallMessages.h"
#include "calls/CallTexts.h"
#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "kernel/Kernel.h"
#include "kernel/MachineId.h"
#include "p2p/P2PItf.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr uintptr_t kClick2CallTimers = 16;
constexpr int32_t kCallSetup = 301;
constexpr int32_t kSessionClick2Call = 4;
constexpr int32_t kClickToCallType = 2;
constexpr int32_t kNumberParty = 2;
constexpr int32_t kAutoAddTimer = 4;
// What the kernel raises: the log-off that leaves the session to the user
// interface.
constexpr int kLetGoOfUi = 9;

} // namespace

// The constructor only stores its arguments; nothing is registered or sent until Start. The
// session member is declared last, so the fields its host callbacks rely on are already set when
// it receives the pointer to this object.
CLiveClick2Call::CLiveClick2Call(CKernel& kernel, P2PItf& p2p, HWND owner, UINT ownerMessage)
    : m_kernel(kernel), m_p2p(p2p), m_owner(owner), m_ownerMessage(ownerMessage)
{
}

CLiveClick2Call::~CLiveClick2Call()
{
    // A negative id means no slot was obtained, so there is no timer key to clear. Otherwise kinds
    // 1 to 4 are all removed, including 4, which the kernel sets, so that none stays behind under
    // this slot's number.
    if (m_session.m_callId >= 0)
        for (int32_t kind = 1; kind <= kAutoAddTimer; ++kind)
            KillTimer(kind);
}

bool CLiveClick2Call::Start(const CString& aSide, const CString& bSide, int32_t sourceTag, bool hideOwnNumber,
                            bool destinationIsContact)
{
    return m_session.Start(aSide, bSide, sourceTag, hideOwnNumber, destinationIsContact);
}

// --- IClick2Call ---------------------------------------------------------------------

void CLiveClick2Call::OnMessage(const CVoipSignalingMessageV2& message)
{
    m_session.OnMessage(ReadClick2CallMessage(message));
}

void CLiveClick2Call::HandleEvent(int event, const void*)
{
    // This is the only event acted on; other codes are ignored, and so is the data pointer.
    if (event == kLetGoOfUi)
        m_session.EndForLogoff();
}

void CLiveClick2Call::EndWithReason(const char* text, int reason)
{
    m_session.EndWithReason(text != nullptr ? text : "", reason);
}

void CLiveClick2Call::OnTimer(uintptr_t subKind)
{
    // Undoes the widening done in StartTimer, so the machine gets back the same kind number it
    // asked for.
    m_session.OnTimer(int32_t(subKind));
}

// --- IClick2CallDetails --------------------------------------------------------------

CString CLiveClick2Call::GetStatusText()
{
    return m_session.GetStateText(GetWebsiteUrl());
}

bool CLiveClick2Call::GetDurationText(CString& text)
{
    return m_session.GetDurationText(TickCount(), text);
}

bool CLiveClick2Call::GetTimeText(CString& text, bool timeOnly)
{
    text = GetCallTimeText(m_session.m_startTime, timeOnly, Now());
    // An empty text means there is no time to show. The caller's string is overwritten in either
    // case.
    return !text.IsEmpty();
}

CString CLiveClick2Call::GetDisplayText()
{
    // the card's detail lines: what each side costs, once the service said
    CString text;
    m_session.GetChargeText(text);
    return text;
}

void CLiveClick2Call::GetParties(CString& aSide, CString& bSide)
{
    aSide = m_session.m_aSide;
    bSide = m_session.m_bSide;
}

// --- IClick2CallHost -----------------------------------------------------------------

int32_t CLiveClick2Call::AllocateSlot()
{
    int slot = -1;
    // This object itself goes into the slot. On failure -1 is returned, the negative value that
    // SendEnd and the destructor take to mean that no slot exists.
    if (!m_p2p.AllocateSlot(this, slot))
        return -1;
    m_callId = slot;
    return slot;
}

// Builds the request element by element: a value is filled in, then its presence flag is set.
// Version, hardware address and key are marked only when they could be obtained, so a failed
// lookup leaves out that element and the request still goes out.
void CLiveClick2Call::SendRequest()
{
    const CClick2CallSession& s = m_session;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kCallSetup;
    message.m_CallIdV1 = IECallId{true, s.m_callId};
    message.SetPresent(EIe::CallIdV1);
    message.m_SessionTypeV1 = kSessionClick2Call;
    message.SetPresent(EIe::SessionTypeV1);
    IEProcessVersionV1& version = message.m_ProcessVersionV1;
    if (CFileVersion().GetProductVersion(version.major, version.minor, version.build)) {
        version.kind = 1;
        message.SetPresent(EIe::ProcessVersionV1);
    }
    if (CMachineId::GetInstance().GetMacAddress(message.m_MacAddressV1.bytes, 6))
        message.SetPresent(EIe::MacAddressV1);
    // the client's key tag, as its other requests carry it
    const CString key = m_kernel.GetPublicKeyText();
    if (!key.IsEmpty()) {
        message.m_UniqueIdV1 = key;
        message.SetPresent(EIe::UniqueIdV1);
    }
    IESourceV3& source = message.m_SourceV3;
    // Both sides are given as telephone numbers, so the source carries the A side's number and not
    // the account's user name.
    source.partyType = kNumberParty;
    source.sourceFlag = false;
    source.number = s.m_aSide;
    source.numberHidden = s.m_hideOwnNumber;
    source.sourceTag = s.m_sourceTag;
    message.SetPresent(EIe::SourceV3);
    message.m_DestinationV1 = IEDestinationV1{kNumberParty, s.m_bSide};
    message.SetPresent(EIe::DestinationV1);
    message.m_DateTimeV1.SetFromTime(Now());
    message.SetPresent(EIe::DateTimeV1);
    message.m_ProductInfoV1.productId = GetProductId();
    message.m_ProductInfoV1.brandId = GetBrandId();
    message.SetPresent(EIe::ProductInfoV1);
    // Marked without a field being filled here, so it goes out with the values the message object
    // was constructed with.
    message.SetPresent(EIe::MediaInfoV2);
    message.m_ClickToCallTypeV1 = kClickToCallType;
    message.SetPresent(EIe::ClickToCallTypeV1);
    // Presence follows the flag: a destination that is no contact is expressed by leaving the
    // element out.
    message.SetPresent(EIe::DestinationIsContactV1, s.m_destinationIsContact);
    m_kernel.SendToServer(message);
}

void CLiveClick2Call::SendEnd(int32_t cause)
{
    // A session that never had a slot has nothing the service knows of.
    if (m_session.m_callId < 0)
        return;
    // The cause is narrowed to 16 bits, so it has to lie within 0 to 65535 to arrive unchanged.
    m_kernel.SendClick2CallMessage305(*this, false, uint16_t(cause), "");
}

void CLiveClick2Call::StartTimer(int32_t kind, uint32_t ms, bool repeat)
{
    // Setting, killing and suspending must build the same key, or they would miss each other's
    // timer. Kind 2 in slot 3 is (16, 3, 2, 0) in each of them.
    m_kernel.GetTimerService().SetTimer(kClick2CallTimers, uintptr_t(m_session.m_callId), uintptr_t(kind), 0,
                                        ms, repeat);
}

void CLiveClick2Call::KillTimer(int32_t kind)
{
    m_kernel.GetTimerService().KillTimer(kClick2CallTimers, uintptr_t(m_session.m_callId), uintptr_t(kind),
                                         0);
}

void CLiveClick2Call::PauseTimer(int32_t kind)
{
    m_kernel.GetTimerService().SuspendTimer(kClick2CallTimers, uintptr_t(m_session.m_callId), uintptr_t(kind),
                                            0);
}

void CLiveClick2Call::Notify(Click2CallNotification code)
{
    // For a window of another thread this returns without waiting; for one of the calling thread
    // the window procedure runs before it returns, so the owner may react in the middle of a
    // machine step.
    if (m_owner != nullptr && IsWindow(m_owner))
        SendNotifyMessageA(m_owner, m_ownerMessage, WPARAM(code), LPARAM(m_session.m_callId));
}

void CLiveClick2Call::NotifyText(Click2CallNotification code, const CString& text)
{
    if (m_owner == nullptr || !IsWindow(m_owner))
        return;
    // The receiver needs its own heap copy because the message can be handled after text is gone.
    // Once the send succeeds the copy must not be touched here, as it may already be deleted; only
    // a failed send leaves it to this method.
    auto* copy = new CString(text);
    if (!SendNotifyMessageA(m_owner, m_ownerMessage, WPARAM(code), LPARAM(copy)))
        delete copy;
}

void CLiveClick2Call::CountUsage(int32_t counter)
{
    // Calling an empty std::function would throw, so an unset hook is skipped.
    if (countUsage)
        countUsage(counter);
}

void CLiveClick2Call::Trace(const CString& line)
{
    if (trace)
        trace(line);
    OutputDebugStringA((line + "\n").GetString());
    // the program's trace file keeps them beside the calls'
    m_kernel.LogLine(line);
}

bool CLiveClick2Call::IsLoggedOn()
{
    return m_kernel.GetState() == CKernel::eStateLoggedOn;
}

uint32_t CLiveClick2Call::TickCount()
{
    // Milliseconds that wrap to zero after about 49.7 days. Compare two readings by unsigned
    // difference: 0x10 minus 0xFFFFFFF0 gives 0x20, or 32 ms, across the wrap.
    return GetTickCount();
}

int64_t CLiveClick2Call::Now()
{
    return int64_t(std::time(nullptr));
}
