// CKernel: sending signalling messages, and the connection and account requests.
#include "kernel/Kernel.h"

#include "foundation/CryptSession.h"
#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "kernel/ConnectionPolicy.h"
#include "kernel/IApplicationShell.h"
#include "kernel/IP2PItf.h"
#include "kernel/ISession.h"
#include "kernel/KernelElement.h"
#include "kernel/KernelStores.h"
#include "kernel/MachineId.h"
#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kHeadRoom = 12;
constexpr uint32_t kMaxPublicKeyText = 507;
// Unit codes of IEInterval. SendHeartbeat gives its interval in seconds under 3 and
// SendHeartbeatReport in milliseconds under 2, so code and value have to change together.
constexpr int32_t kUnitSeconds = 3;
constexpr int32_t kUnitMilliseconds = 2;
constexpr int32_t kMissingIeResult = 30;

// Presence statuses of the option "status"; anything else logs on online (3).
int32_t StatusFromOption(const CString& value)
{
    // The comparison ignores case: "Busy" gives 6 just as "busy" does. A new status needs only a
    // row here.
    static const struct
    {
        const char* name;
        int32_t status;
    } kStatuses[] = {{"away", 4}, {"notavailable", 5}, {"busy", 6}, {"appearoffline", 7}};
    for (const auto& entry : kStatuses)
        if (value.CompareNoCase(entry.name) == 0)
            return entry.status;
    return 3;
}

} // namespace

// Stamps the header and the command line elements, encodes the message and hands it to the link.
// What is bound for the server waits in the outbox if older messages wait there, or if the link
// refuses it while logged on. The caller gets no result: a failure shows in the trace and, for the
// server's path only, as eServerError.
void CKernel::SendSignalingMessage(CVoipSignalingMessageV2& message, int path, ICall* call, int slot)
{
    std::scoped_lock lock(m_lock);
    message.m_Header.sessionId = m_sessionId;
    message.m_Header.userName = m_currentUser;

    CString value;
    const bool serviceProcessor =
        m_shell != nullptr && m_shell->GetCommandLineOptionValue("ServiceProcessor", value);
    // Text and presence flag are set in both cases, so a message object that is used again cannot
    // carry on the element of an earlier send.
    message.m_ServiceProcessorV1.text = serviceProcessor ? value : CString();
    message.SetPresent(EIe::ServiceProcessorV1, serviceProcessor);
    const bool resellerModule =
        m_shell != nullptr && m_shell->GetCommandLineOptionValue("ResellerModule", value);
    message.m_ResellerModuleV1.text = resellerModule ? value : CString();
    message.SetPresent(EIe::ResellerModuleV1, resellerModule);

    // A call whose other party is of type 3 is reached by way of the server, whatever path the
    // caller asked for.
    if (call != nullptr && call->GetOtherPartyType() == 3)
        path = kP2PChannelServer;
    // Call types 3 and 4 choose the encoding and the sequence counter, not the route. Such a
    // message is encoded for the peer even when the path is the server's channel.
    const bool p2p = call != nullptr && (call->GetCallType() == 3 || call->GetCallType() == 4);
    if (p2p) {
        // The call id serves as the slot number here, so -1 gives way to the call's own slot.
        // After this, only the path can still make a peer-to-peer call's message one for the
        // server.
        if (slot == -1)
            slot = call->GetCallId();
        message.m_SourceV3.partyType = 1;
        message.m_SourceV3.number = m_currentUser;
        message.m_SourceV3.numberHidden = call->IsNumberHidden();
        message.m_SourceV3.sourceTag = call->GetSourceTag();
        message.SetPresent(EIe::SourceV3);
    }
    message.m_Header.p2p = p2p;
    // Each peer-to-peer call counts for itself, while all other messages share m_sequence. The
    // number has to be drawn before Encode, as it is part of the header.
    message.m_Header.sequenceNumber = p2p ? call->NextP2PSequence() : m_sequence++;

    const int32_t type = message.m_Header.messageType;
    // The connect message is the one that brings this side's public key, so it goes out
    // unenciphered. All other types are enciphered by the link.
    const bool encipher = type != kMsgConnect;
    // A message that can't be encoded is dropped with a trace. No event follows, since the fault
    // lies in the message and says nothing about the connection.
    if (!message.Encode(p2p ? kSigModeToPeer : kSigModeToServer, kHeadRoom, encipher)) {
        const int32_t error = message.GetErrorCode();
        TraceFormat("Unencodable message error=%s (%d)\r\n%s",
                    CVoipSignalingMessageV2::GetErrorName(error).GetString(), error,
                    message.Dump().GetString());
        return;
    }
    // Done as soon as the message is encoded, so the window is remembered even if the message then
    // has to wait or is refused.
    RememberNamedWindow(message);

    // The engine enciphers in place: the buffer is the message's own.
    auto* buffer = const_cast<uint8_t*>(message.GetBuffer());
    const uint32_t length = message.GetBufferLength();
    // For example, path kP2PChannelDirect with slot 5 goes to a peer. The same slot with
    // kP2PChannelServer counts as server traffic, and so does any path with slot -1. Only server
    // traffic may wait in the outbox or raise eServerError.
    const bool toServer = slot == -1 || path == kP2PChannelServer;
    // The sequence number is already drawn, so a direct send here would overtake lower numbers
    // still waiting. The buffer is still plain at this point, and encipher is stored with it for
    // the later send.
    if (toServer && !m_outbox.empty()) {
        // Behind those that wait: the server reads them in order.
        Postpone(buffer, length, encipher, path, slot, type);
        DrainOutbox();
        return;
    }
    // What the link may refuse is kept as it was before it was enciphered.
    std::vector<uint8_t> plain;
    // The copy has to be made before SendToLink, which may leave the buffer enciphered even when
    // it fails. Peer messages are not postponed, so they are spared the copy.
    if (toServer)
        plain.assign(buffer, buffer + length);
    if (SendToLink(buffer, length, encipher, path, slot, type, &message))
        return;
    // Only a logged-on session postpones. In any other state a refused message for the server ends
    // in eServerError below.
    if (toServer && m_state == eStateLoggedOn) {
        // The link's queue is full: the message waits for room, not the
        // session's end.
        Postpone(plain.data(), length, encipher, path, slot, type);
        return;
    }
    Trace("Unable to send message (P2PItf)");
    // A slot without a usable peer link says nothing about the server's session.
    if (toServer)
        RaiseEvent(eServerError);
}

// The one step that SendSignalingMessage takes to reach the link. Returns false without a link or
// when the link refuses. The buffer must be writable, because the link enciphers it in place, so a
// caller that wants to try again needs its own plain copy.
bool CKernel::SendToLink(uint8_t* buffer, uint32_t length, bool encipher, int path, int slot, int32_t type,
                         const CVoipSignalingMessageV2* message)
{
    int channel = path;
    if (!m_p2p || !m_p2p->SendSignalingBuffer(buffer, int(length), encipher, channel, slot))
        return false;
    const char* format = channel == kP2PChannelServer   ? "Sent CS :\n%s"
                         : channel == kP2PChannelDirect ? "Sent P2P:\n%s"
                                                        : "Sent ???:\n%s";
    // Without a message object, as for a buffer that has waited, the type is all there is to
    // trace.
    if (message != nullptr)
        TraceFormat(format, message->Dump().GetString());
    else
        TraceFormat(format, ("waiting message of type " + std::to_string(type)).c_str());
    // Such a server takes any message as a sign of life: the heartbeat is
    // due only after a whole interval of silence.
    if (m_serverVersionOk && type != kMsgHeartbeat && channel == kP2PChannelServer)
        m_timers.RestartTimer(tmrHeartbeat, 0, 0, 0);
    return true;
}

// Keeps a list of the distinct pairs of window and message number named in outgoing messages, at
// most kMaxNamedWindows of them. Called with the kernel lock held.
void CKernel::RememberNamedWindow(const CVoipSignalingMessageV2& message)
{
    if (!message.IsPresent(EIe::WindowMsgV1))
        return;
    const TNamedWindow named{reinterpret_cast<HWND>(message.m_WindowMsgV1.window),
                             UINT(message.m_WindowMsgV1.message)};
    // A pair already listed keeps its place. Its age therefore counts from its first use, not its
    // last.
    for (const TNamedWindow& entry : m_namedWindows)
        if (entry.window == named.window && entry.message == named.message)
            return;
    // The front entry is the oldest, as new ones are added at the back. It makes room before the
    // insertion, so the limit is not exceeded even for a moment.
    if (m_namedWindows.size() >= kMaxNamedWindows)
        m_namedWindows.erase(m_namedWindows.begin());
    m_namedWindows.push_back(named);
}

// --- connection and account requests ---------------------------------------------------

void CKernel::SendConnectMessage()
{
    // Opens the exchange with the server: takes over the name and password left by a logon or
    // Register, restarts the sequence and sends the tick count with the public key. The password
    // itself follows later, in the logon or register request.
    std::scoped_lock lock(m_lock);
    // With no name waiting, the current name and password stay as they are.
    if (!m_logonUser.IsEmpty()) {
        m_currentUser = m_logonUser;
        m_currentPassword = m_logonPassword;
        WipeString(m_logonPassword);
    }
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgConnect;
    // The server's sequence starts anew with each connect, so the next number drawn from
    // m_sequence is 0. This has to come before the send.
    m_sequence = 0;
    message.m_TickCountV1 = int32_t(Ticks());
    message.SetPresent(EIe::TickCountV1);
    IECryptoKeyV1& key = message.m_CryptoKeyV1;
    // Without a public key there is nothing to connect with, so no message goes out. An error of 0
    // in the trace can also mean that m_crypt itself is missing.
    if (!m_crypt || !m_crypt->ExportPublicKey(key.data, IECryptoKeyV1::kMaxLength, key.length)) {
        TraceFormat("Unable to get a public key???? (%u)", m_crypt ? m_crypt->GetLastError() : 0u);
        return;
    }
    message.SetPresent(EIe::CryptoKeyV1);
    SendToServer(message);
}

// Wraps the hexadecimal key as "PK:" + key + ";", so a key text of 0A1B becomes PK:0A1B;. An empty
// string means that no key could be had.
CString CKernel::GetPublicKeyText()
{
    // SendLogonRequest and ChangePassword already hold this lock when they get here through
    // FillMachineElements, so m_lock has to allow the same thread to take it again.
    std::scoped_lock lock(m_lock);
    CString key;
    if (m_crypt && m_crypt->GetPublicKeyHex(key, kMaxPublicKeyText))
        return "PK:" + key + ";";
    return CString();
}

// Adds what identifies this machine: the MAC address, the public key text and the local address.
// Each element is marked present only if its value was found, so a missing one is left out and the
// request still goes.
void CKernel::FillMachineElements(CVoipSignalingMessageV2& message)
{
    if (CMachineId::GetInstance().GetMacAddress(message.m_MacAddressV1.bytes, 6))
        message.SetPresent(EIe::MacAddressV1);
    const CString key = GetPublicKeyText();
    if (!key.IsEmpty()) {
        message.m_UniqueIdV1 = key;
        message.SetPresent(EIe::UniqueIdV1);
    }
    uint32_t address = 0;
    if (m_shell != nullptr && m_shell->GetLocalIpAddress(address)) {
        message.m_PrivateAddressV1.ip = address;
        message.m_PrivateAddressV1.port = 0;
        message.SetPresent(EIe::PrivateAddressV1);
    }
}

// The part that logon and registration have in common. versionSubject is used only as the subject
// of the problem report when the product version can't be read, and tells the two requests apart
// there.
void CKernel::FillProductElements(CVoipSignalingMessageV2& message, const char* versionSubject)
{
    message.m_ProductInfoV1.productId = GetProductId();
    message.m_ProductInfoV1.brandId = GetBrandId();
    message.SetPresent(EIe::ProductInfoV1);
    message.m_OruInfoV1.value = 0;
    message.m_OruInfoV1.partnerId = GetPartnerId();
    message.SetPresent(EIe::OruInfoV1);
    FillLogonOptions(message.m_LogonMediaInfoV1);
    message.SetPresent(EIe::LogonMediaInfoV1);
    FillMachineElements(message);

    CFileVersion version;
    IEProcessVersionV1& process = message.m_ProcessVersionV1;
    // Success ends the method here. Otherwise the request goes without the version element, and
    // the stored details are reported to the server if there is a shell.
    if (version.GetProductVersion(process.major, process.minor, process.build)) {
        process.kind = 1;
        message.SetPresent(EIe::ProcessVersionV1);
        return;
    }
    Trace("Unable to retrieve product version");
    if (m_shell != nullptr) {
        CString stored;
        uint32_t number = 0;
        version.GetStoredInfo(stored, number);
        CString text;
        text.Format("Product info could not be retrieved from the resource.\r\n[%s [%d]", stored.GetString(),
                    int(number));
        m_shell->ReportProblemToServer(true, true, "", versionSubject, text);
    }
}

// Adds the checksum of the user's own picture to the logon. No picture, no folder or an unreadable
// file just leaves the element out. The folder is looked up by m_currentUser, so the name must
// have been taken over before.
void CKernel::FillDisplayPicture(CVoipSignalingMessageV2& message)
{
    if (m_settings == nullptr || m_shell == nullptr)
        return;
    const CString picture = m_settings->GetMyDisplayPicture();
    CString folder;
    if (picture.IsEmpty() || !m_shell->PrepareUserDataDirectory(folder, "My Display Pictures", m_currentUser))
        return;
    CString path;
    // A picture named me is looked for as me.png in the prepared folder.
    path.Format("%s\\%s.png", folder.GetString(), picture.GetString());
    uint32_t sum = 0;
    if (m_shell->ComputeFileByteSum(path, sum)) {
        message.m_DisplayPictureChecksumV1 = sum;
        message.SetPresent(EIe::DisplayPictureChecksumV1);
    }
}

// Sends the password with status, product, machine and picture details. m_currentPassword is wiped
// at the end, so it serves for one request.
void CKernel::SendLogonRequest(bool silent)
{
    std::scoped_lock lock(m_lock);
    CString option;
    const int32_t status = m_shell != nullptr && m_shell->GetCommandLineOptionValue("status", option)
                               ? StatusFromOption(option)
                               : 3;
    // The option can only switch silent on. Without it the caller's value stands.
    if (m_shell != nullptr && m_shell->HasCommandLineOption("logonsilent"))
        silent = true;

    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgLogon;
    message.m_Header.sessionId = m_sessionId;
    message.m_PasswordV1 = m_currentPassword;
    message.SetPresent(EIe::PasswordV1);
    message.m_UserstatusV2.status = status;
    message.m_UserstatusV2.silent = silent;
    message.SetPresent(EIe::UserstatusV2);
    FillProductElements(message, "Unable to retrieve product version (logon)");
    FillDisplayPicture(message);
    SendToServer(message);
    // Only after SendToServer, which still needs the password in the message. Both the message's
    // copy and the kernel's are wiped.
    WipeString(message.m_PasswordV1);
    WipeString(m_currentPassword);
}

// The counterpart of SendLogonRequest for a new account: the same password and product elements,
// then the personal details that Register stored in the m_reg fields.
void CKernel::SendRegisterRequest()
{
    std::scoped_lock lock(m_lock);
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgRegister;
    message.m_Header.sessionId = m_sessionId;
    message.m_PasswordV1 = m_currentPassword;
    message.SetPresent(EIe::PasswordV1);
    FillProductElements(message, "Unable to retrieve product version (register)");

    IEUserInfoV2& user = message.m_UserInfoV2;
    user.Reset();
    user.userName = m_currentUser;
    user.email = m_regEmail;
    user.city = m_regCity;
    user.birthDate = m_regBirthDate;
    user.sex = m_regSex;
    user.country = m_regCountry;
    // Numbers are packed from index 0 without gaps, and the kind tells them apart: 1 for home, 3
    // for mobile. With both, home is at 0 and mobile at 1; with a mobile number alone, it is at 0
    // with kind 3.
    int next = 0;
    if (!m_regHomeNumber.IsEmpty()) {
        user.numberKinds[next] = 1;
        user.numbers[next++] = m_regHomeNumber;
    }
    if (!m_regMobileNumber.IsEmpty()) {
        user.numberKinds[next] = 3;
        user.numbers[next] = m_regMobileNumber;
    }
    message.SetPresent(EIe::UserInfoV2);
    // The rows hold references into the message and the kernel, so the loop writes straight to the
    // elements. All six are marked present even when their text is empty.
    const struct
    {
        IEGenericText& element;
        const CString& text;
        EIe code;
    } names[] = {{message.m_FirstNameV1, m_regFirstName, EIe::FirstNameV1},
                 {message.m_MiddleNameV1, m_regMiddleName, EIe::MiddleNameV1},
                 {message.m_LastNameV1, m_regLastName, EIe::LastNameV1},
                 {message.m_CompanyV1, m_company, EIe::CompanyV1},
                 {message.m_ZipcodeV1, m_zipCode, EIe::ZipcodeV1},
                 {message.m_AreacodeV1, m_areaCode, EIe::AreacodeV1}};
    for (const auto& name : names) {
        name.element.text = name.text;
        message.SetPresent(name.code);
    }
    SendToServer(message);
    WipeString(message.m_PasswordV1);
    WipeString(m_currentPassword);
}

// A null reason is allowed and goes out as code 0 with a standard text.
void CKernel::SendLogoffRequest(const TReason* reason)
{
    std::scoped_lock lock(m_lock);
    IEReasonV1 record;
    record.reason = reason != nullptr ? reason->code : 0;
    record.text = reason != nullptr ? reason->text : CString("Unknown reason for logoff");
    SendElement(kMsgLogoff, EIe::ReasonV1, &CVoipSignalingMessageV2::m_ReasonV1, record);
}

void CKernel::SendHeartbeat(int32_t intervalMs)
{
    std::scoped_lock lock(m_lock);
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgHeartbeat;
    // -1 stands for no interval: the heartbeat then goes without the element. Any other value is
    // turned from milliseconds into seconds.
    if (intervalMs != -1) {
        message.m_HeartbeatIntervalV1.unit = kUnitSeconds;
        message.m_HeartbeatIntervalV1.value = ConnectionPolicy::HeartbeatSeconds(intervalMs);
        message.SetPresent(EIe::HeartbeatIntervalV1);
    }
    SendToServer(message);
}

void CKernel::SendHeartbeatReport(int32_t intervalMs)
{
    std::scoped_lock lock(m_lock);
    SendElement(kMsgStatistics, EIe::HeartbeatIntervalV1, &CVoipSignalingMessageV2::m_HeartbeatIntervalV1,
                IEInterval{kUnitMilliseconds, intervalMs});
}

void CKernel::SendMissingIeError()
{
    std::scoped_lock lock(m_lock);
    IEResultV1 result;
    result.code = kMissingIeResult;
    result.value = 0;
    result.text = "Missing mandatory IE in received message";
    SendElement(kMsgError, EIe::ResultV1, &CVoipSignalingMessageV2::m_ResultV1, result);
}

void CKernel::SendDisplayPictureChecksum(uint32_t checksum)
{
    SendElement(kMsgDisplayPicture, EIe::DisplayPictureChecksumV1,
                &CVoipSignalingMessageV2::m_DisplayPictureChecksumV1, checksum);
}

// Sends nothing itself. It stores the credentials for SendConnectMessage and the personal details
// for SendRegisterRequest, then raises eRegister.
void CKernel::Register(HWND window, UINT message, const char* userName, CString& password, const char* email,
                       const char* firstName, const char* middleName, const char* lastName,
                       const char* homeNumber, const char* mobileNumber, const char* city,
                       const TDate& birthDate, int32_t sex, int32_t country)
{
    SetProcessUserName(userName);
    std::scoped_lock lock(m_lock);
    // Without a name or password nothing is stored and no event is raised, and the caller's
    // password string is left as it was.
    if (userName == nullptr || *userName == 0 || password.IsEmpty())
        return;
    // A null window keeps the answer window set earlier.
    if (window != nullptr) {
        m_answerWindow.window = window;
        m_answerWindow.message = message;
    }
    m_register = true;
    m_logonUser = userName;
    m_logonPassword = password;
    WipeString(password);
    m_regEmail = email;
    m_regFirstName = firstName;
    m_regMiddleName = middleName;
    m_regLastName = lastName;
    m_regHomeNumber = homeNumber;
    m_regMobileNumber = mobileNumber;
    m_regCity = city;
    m_regBirthDate = birthDate;
    m_regSex = sex;
    m_regCountry = country;
    // Comes last, so that whatever handles the event finds all the fields filled.
    RaiseEvent(eRegister);
}

// Returns true once the request has been handed over; that is not yet the server's consent. When
// not logged on it returns false and leaves both of the caller's strings unwiped.
bool CKernel::ChangePassword(HWND window, UINT message, CString& newPassword, CString& oldPassword)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return false;
    // The awaited flag and the window are set before the request goes out, so an answer can be
    // matched from the start.
    m_answerWindow.changePasswordAwaited = true;
    m_answerWindow.window = window;
    m_answerWindow.message = message;
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = kMsgChangePassword;
    request.m_PasswordV1 = newPassword;
    request.SetPresent(EIe::PasswordV1);
    request.m_OldPasswordV1 = oldPassword;
    request.SetPresent(EIe::OldPasswordV1);
    FillMachineElements(request);
    SendToServer(request);
    // The copies in the request are wiped only after the send, then the caller's own strings. The
    // caller can't use them for a second try.
    WipeString(request.m_PasswordV1);
    WipeString(request.m_OldPasswordV1);
    WipeString(newPassword);
    WipeString(oldPassword);
    StartTimer(tmrChangePasswordTimeout);
    return true;
}
