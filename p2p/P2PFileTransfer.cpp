/*
 * Moves one file over a connected P2P session, as its sender or its receiver, with signalling
 * messages as the carrier. The owner's calls, the session's observers and the accept timer become
 * events for PostEvent, and RunEvent picks the row for the current state. The sender offers name
 * and size, waits for the answer, then sends one block for each acknowledgement. The receiver
 * writes the blocks to a temporary file, acknowledges them, and copies the file to the accepted
 * path when the offered size is reached. End makes the last call to the owner, who may delete the
 * object there.
 */
#include "p2p/P2PFileTransfer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "foundation/MD5Checksum.h"
#include "foundation/QuvBase.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

// The offer, cancel and data messages can come from the sender; the answer, cancel and
// acknowledgement from the receiver. Both ends compare these numbers, so a changed value breaks
// transfers with a peer that keeps the old one.
constexpr int32_t kOfferType = 319;
constexpr int32_t kAnswerType = 320;
constexpr int32_t kCancelType = 321;
constexpr int32_t kDataType = 322;
constexpr int32_t kAckType = 323;
// Only this code counts as an acceptance. OnSessionMessage takes another code, or an answer
// without a result, as a reject.
constexpr int32_t kAnswerAccept = 1;
constexpr int32_t kAnswerReject = 45;
constexpr int32_t kRejectCause = 24;
constexpr uintptr_t kAcceptTimerKind = 0;

// Counts every transfer this process started; the first gets 1.
std::atomic<uint32_t> g_transfers{0};

const char* StateName(int32_t state)
{
    static const char* const kNames[] = {"Null",    "WaitForRmtAccept", "WaitForLclAccept",
                                         "Sending", "Receiving",        "Finished"};
    // The assert catches a state added without a name, but not a changed order: the names must
    // follow the enum's order by hand.
    static_assert(std::size(kNames) == CP2PFileTransfer::kFinished + 1);
    return state >= 0 && state <= CP2PFileTransfer::kFinished ? kNames[state] : "Unknown";
}

const char* EventName(int32_t event)
{
    static const char* const kNames[] = {"Lcl_Start,", "Lcl_Cancel,",  "Lcl_Reject,", "Lcl_Accept,",
                                         "Rmt_Start,", "Rmt_Accept,",  "Rmt_Reject,", "Rmt_Cancel,",
                                         "Rmt_Data,",  "Rmt_DataAck,", "Disconnect,", "AcceptTimeout,"};
    static_assert(std::size(kNames) == CP2PFileTransfer::evAcceptTimeout + 1);
    return event >= 0 && event <= CP2PFileTransfer::evAcceptTimeout ? kNames[event] : "Unknown";
}

bool IsDeviceName(const CString& name)
{
    // The part before the first dot names the device: "nul.txt" is NUL too.
    const int dot = name.Find('.');
    // A name without a dot is tested whole. Blanks before the dot go too, so "nul .txt" gives the
    // stem "NUL".
    CString stem = dot < 0 ? name : name.Left(dot);
    stem.TrimRight();
    stem.MakeUpper();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (stem == device)
            return true;
    // Matches COM0 to COM9 and LPT0 to LPT9: "com1.txt" gives "COM1" and is refused, while "COM10"
    // has five characters and passes.
    return stem.GetLength() == 4 && (stem.Left(3) == "COM" || stem.Left(3) == "LPT") && stem[3] >= '0' &&
           stem[3] <= '9';
}

} // namespace

CP2PFileTransfer::CP2PFileTransfer(IP2PSessionHost& host, CQuvBase* tracer, OwnerFn owner, void* context)
    : m_host(host), m_owner(owner), m_context(context), m_tracer(tracer)
{
}

CP2PFileTransfer::~CP2PFileTransfer()
{
    // The lock comes first, because the timer and the observers detached below may otherwise call
    // in while the object goes away.
    CP2PHostLock lock(m_host);
    // A transfer deleted before it finished: nothing may call it any more.
    KillAcceptTimer();
    // Does nothing more after a normal end, since SetState has already removed the observers on
    // entering kFinished.
    RemoveObservers();
    if (m_state != kFinished && !m_outbound && m_file)
        DropTemporaryFile();
}

// Checks a name that the remote side chose: it must be usable as a single Windows file name, with
// no folder, drive, wildcard, stream separator or device in it.
bool CP2PFileTransfer::IsPlainFileName(const CString& name)
{
    const int length = name.GetLength();
    if (length == 0 || length > MAX_PATH || name == "." || name == "..")
        return false;
    for (int i = 0; i < length; ++i) {
        // The cast matters where char is signed: a byte of 0x80 or above would be negative there,
        // fall below 0x20, and a name with accented letters would be refused.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr)
            return false;
    }
    // Windows drops a dot or blank at the end of a name, so the file on disk would get another
    // name than the one checked.
    if (name[length - 1] == '.' || name[length - 1] == ' ')
        return false;
    return !IsDeviceName(name);
}

// --- the owner's operations -----------------------------------------------------------------

void CP2PFileTransfer::Start(int32_t sessionCallId, const CString& sourcePath, int32_t acceptTimeoutMs)
{
    CP2PHostLock lock(m_host);
    m_outbound = true;
    m_sessionCallId = sessionCallId;
    m_filePath = sourcePath;
    m_acceptTimeoutMs = acceptTimeoutMs;
    // The id is unique only among the transfers this process starts. The peer numbers its own, so
    // both may use 1 at once; the direction flag in the messages keeps them apart.
    m_transferId = ++g_transfers;
    // A missing session or an unreadable source is reported from inside this call: the owner can
    // get kFailed, and delete the transfer, before Start returns.
    PostEvent(evLclStart);
}

void CP2PFileTransfer::OnRemoteStart(int32_t sessionCallId, const CVoipSignalingMessageV2& offer)
{
    CP2PHostLock lock(m_host);
    m_sessionCallId = sessionCallId;
    // Borrowed from the caller for the length of this event; the evRmtStart row clears it before
    // it calls the owner.
    m_currentMessage = &offer;
    PostEvent(evRmtStart);
}

void CP2PFileTransfer::Cancel()
{
    CP2PHostLock lock(m_host);
    PostEvent(evLclCancel);
}

void CP2PFileTransfer::Reject()
{
    CP2PHostLock lock(m_host);
    PostEvent(evLclReject);
}

void CP2PFileTransfer::Accept(const CString& targetPath)
{
    CP2PHostLock lock(m_host);
    m_filePath = targetPath;
    PostEvent(evLclAccept);
}

void CP2PFileTransfer::HandleEvent(int event)
{
    CP2PHostLock lock(m_host);
    // A timer that has fired counts as gone, so a later KillAcceptTimer leaves it alone.
    if (event == evAcceptTimeout)
        m_timerSet = false;
    PostEvent(event);
}

// --- the machine ----------------------------------------------------------------------------

void CP2PFileTransfer::PostEvent(int32_t event)
{
    Tracef("FILETRANSFER[%d]: event=%s state=%s", int(m_transferId), EventName(event), StateName(m_state));
    // The owner may delete the transfer in its call-back at the end of a row:
    // nothing of the object is touched after RunEvent.
    const uint32_t id = m_transferId;
    const char* name = EventName(event);
    IP2PSessionHost& host = m_host;
    CQuvBase* tracer = m_tracer;
    if (RunEvent(event))
        return;
    CString text;
    text.Format("FILETRANSFER[%d]: previous event %s not handled in state", int(id), name);
    if (tracer != nullptr)
        tracer->Trace("%s", text.GetString());
    else
        host.Trace(text.GetString());
}

// Runs the row for the state and event, and returns false, with nothing changed, when there is
// none. A row that calls the owner does so as its last step, also for kProgress, and then returns
// without reading a member; new rows must keep to that.
bool CP2PFileTransfer::RunEvent(int32_t event)
{
    switch (m_state) {
    case kNull:
        if (event == evLclStart) {
            if (!AttachOutbound() || !OpenSource()) {
                CloseFile();
                End(kFailed);
                return true;
            }
            SendMessage(kOfferType);
            SetState(kWaitForRmtAccept);
            // A timeout of -1 means no timer: the offer then stands until an answer, a cancel or
            // the end of the session.
            if (m_acceptTimeoutMs != -1)
                SetAcceptTimer();
            return true;
        }
        if (event == evRmtStart) {
            if (!AttachInbound()) {
                // With id 0 no id was read from the offer, so an answer could not name the
                // transfer it refuses.
                if (m_transferId != 0)
                    SendMessage(kAnswerType, true, false);
                End(kFailed);
                return true;
            }
            // The state changes before the owner hears of the offer, so an Accept or Reject made
            // from inside the call-back finds its row.
            SetState(kWaitForLclAccept);
            // Lives on the stack: the owner may use the pointer only during the call.
            const TOffer offer{m_fileName, m_fileSize};
            m_currentMessage = nullptr;
            m_owner(m_context, kOffered, &offer);
            return true;
        }
        return false;
    case kWaitForRmtAccept:
        switch (event) {
        case evLclCancel:
            SendMessage(kCancelType);
            KillAcceptTimer();
            CloseFile();
            End(kFailed);
            return true;
        case evRmtAccept:
            KillAcceptTimer();
            SetState(kSending);
            // The first block goes out unasked; each later one waits for an acknowledgement, so
            // one block at most is on its way.
            SendBlock();
            return true;
        case evRmtReject:
        // The other side has ended the transfer or the session is gone, so no cancel is sent here.
        case evDisconnect:
            KillAcceptTimer();
            CloseFile();
            End(kFailed);
            return true;
        case evAcceptTimeout:
            SendMessage(kCancelType);
            CloseFile();
            End(kFailed);
            return true;
        default:
            return false;
        }
    // No file is open in this state, so the rows that end it have nothing to close. The owner
    // declines with Reject; a Cancel finds no row here.
    case kWaitForLclAccept:
        switch (event) {
        case evLclReject:
            SendMessage(kAnswerType, true, false);
            End(kFailed);
            return true;
        case evLclAccept:
            if (!OpenTarget()) {
                SendMessage(kAnswerType, true, false);
                End(kFailed);
                return true;
            }
            SendMessage(kAnswerType, true, true);
            SetState(kReceiving);
            return true;
        case evRmtCancel:
        case evDisconnect:
            End(kFailed);
            return true;
        default:
            return false;
        }
    case kSending:
        switch (event) {
        case evLclCancel:
            SendMessage(kCancelType);
            CloseFile();
            End(kFailed);
            return true;
        case evRmtCancel:
        case evDisconnect:
            CloseFile();
            End(kFailed);
            return true;
        case evRmtDataAck:
            // Completion waits for the acknowledgement of the last block, not just for its
            // sending. An empty file takes this path too: one empty block, one acknowledgement,
            // done.
            if (m_bytesDone >= m_fileSize) {
                CloseFile();
                End(kCompleted);
                return true;
            }
            if (!SendBlock()) {
                SendMessage(kCancelType);
                CloseFile();
                End(kFailed);
                return true;
            }
            m_owner(m_context, kProgress, nullptr);
            return true;
        default:
            return false;
        }
    case kReceiving:
        switch (event) {
        case evLclCancel:
            SendMessage(kCancelType);
            DropTemporaryFile();
            End(kFailed);
            return true;
        case evRmtCancel:
        case evDisconnect:
            DropTemporaryFile();
            End(kFailed);
            return true;
        case evRmtData:
            // More than was offered, or a failed write, ends the transfer.
            if (!ReceiveBlock()) {
                SendMessage(kCancelType);
                DropTemporaryFile();
                End(kFailed);
                return true;
            }
            // The last block is acknowledged as well, since the sender completes only on that
            // message.
            SendMessage(kAckType);
            if (m_bytesDone >= m_fileSize) {
                End(FinishReceiver() ? kCompleted : kFailed);
                return true;
            }
            m_owner(m_context, kProgress, nullptr);
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

void CP2PFileTransfer::SetState(int32_t state)
{
    if (state == m_state)
        return;
    Tracef("FILETRANSFER[%d]: statechange old=%s new=%s", int(m_sessionCallId), StateName(m_state),
           StateName(state));
    m_state = state;
    // Detached before End calls the owner, so the session no longer reaches a transfer the owner
    // may delete.
    if (state == kFinished)
        RemoveObservers();
}

// Ends the transfer with kCompleted or kFailed. The owner's call must stay last, and callers must
// return at once without touching a member.
void CP2PFileTransfer::End(int code)
{
    SetState(kFinished);
    m_currentMessage = nullptr;
    m_owner(m_context, code, nullptr); // may delete this
}

// --- the session ------------------------------------------------------------------------------

CP2PSession* CP2PFileTransfer::Session() const
{
    // Looked up afresh by call id; the result is null when the host has none or when it is of
    // another type.
    return dynamic_cast<CP2PSession*>(m_host.GetP2PSession(m_sessionCallId));
}

bool CP2PFileTransfer::AttachOutbound()
{
    CP2PSession* session = Session();
    if (session == nullptr || !session->IsConnected())
        return false;
    AddObservers(*session);
    return true;
}

bool CP2PFileTransfer::AttachInbound()
{
    CP2PSession* session = Session();
    const CVoipSignalingMessageV2* offer = m_currentMessage;
    // The offer must carry id, name and size. Without one of them nothing is taken from it and no
    // observer is added.
    if (session == nullptr || !session->IsConnected() || offer == nullptr ||
        offer->m_Header.messageType != kOfferType || !offer->IsPresent(EIe::FileIdV2) ||
        !offer->IsPresent(EIe::FilenameV1) || !offer->IsPresent(EIe::FileSizeV1))
        return false;
    m_outbound = false;
    m_transferId = uint32_t(offer->m_FileIdV2.id);
    m_fileSize = uint32_t(offer->m_FileSizeV1.value);
    m_fileName = offer->m_FilenameV1.text;
    // Attached before the size and name checks, so that a refusal can go out through m_session;
    // End detaches it again.
    AddObservers(*session);
    if (m_fileSize > m_maximumSize) {
        Tracef("FILETRANSFER[%d]: an offer of %u bytes is above the %u allowed", int(m_transferId),
               m_fileSize, m_maximumSize);
        return false;
    }
    if (!IsPlainFileName(m_fileName)) {
        Tracef("FILETRANSFER[%d]: the offered file name is not a plain file name", int(m_transferId));
        return false;
    }
    return true;
}

void CP2PFileTransfer::AddObservers(CP2PSession& session)
{
    session.AddObserver(&CP2PFileTransfer::OnSessionState, this);
    session.AddMessageObserver(&CP2PFileTransfer::OnSessionMessage, this);
    // Kept so that RemoveObservers detaches from this same session without another lookup by call
    // id.
    m_session = session.GetRef();
}

void CP2PFileTransfer::RemoveObservers()
{
    if (CP2PSession* session = m_session.Get()) {
        session->RemoveObserver(&CP2PFileTransfer::OnSessionState, this);
        session->RemoveMessageObserver(&CP2PFileTransfer::OnSessionMessage, this);
    }
    // Emptying the reference makes a second call harmless: both the finished state and the
    // destructor come here.
    m_session = CP2PSessionRef();
}

// The three states listed let a transfer go on; a change to another one ends it as evDisconnect.
void CP2PFileTransfer::OnSessionState(void* context, int32_t, int32_t, int32_t newState)
{
    if (newState != CP2PSession::kAccepted && newState != CP2PSession::kConnected &&
        newState != CP2PSession::kAcceptedNatFailed)
        static_cast<CP2PFileTransfer*>(context)->PostEvent(evDisconnect);
}

void CP2PFileTransfer::OnSessionMessage(void* context, int32_t, const CVoipSignalingMessageV2& message)
{
    auto* self = static_cast<CP2PFileTransfer*>(context);
    // Messages carry their sender's m_outbound, so one from the peer has the opposite flag. If
    // both sides run a transfer 1, the flag true marks the offering side's messages, and only the
    // receiving transfer takes them.
    if (!message.IsPresent(EIe::FileIdV2) || message.m_FileIdV2.byPosition == self->m_outbound ||
        uint32_t(message.m_FileIdV2.id) != self->m_transferId)
        return;
    int32_t event = -1;
    switch (message.m_Header.messageType) {
    case kAnswerType:
        event = message.IsPresent(EIe::ResultV1) && message.m_ResultV1.code == kAnswerAccept ? evRmtAccept
                                                                                             : evRmtReject;
        break;
    case kCancelType:
        event = evRmtCancel;
        break;
    case kDataType:
        // Data without a payload is ignored, so ReceiveBlock can rely on the field being there.
        if (message.IsPresent(EIe::BinaryDataV1))
            event = evRmtData;
        break;
    case kAckType:
        event = evRmtDataAck;
        break;
    default:
        break;
    }
    if (event < 0)
        return;
    self->m_currentMessage = &message;
    self->PostEvent(event); // may delete self
}

// --- files --------------------------------------------------------------------------------------

bool CP2PFileTransfer::OpenSource()
{
    m_file.Reset(CreateFileA(m_filePath.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // The 64-bit size is checked before it is cut to the 32 bits of m_fileSize.
    if (!m_file || !GetFileSizeEx(m_file.Get(), &size) || uint64_t(size.QuadPart) > kLargestFile)
        return false;
    m_fileSize = uint32_t(size.QuadPart);
    // Only the part after the last slash of either kind is offered: "C:\a/b.txt" gives "b.txt".
    // The receiver would refuse a name with a folder in it.
    const int slash = std::max(m_filePath.ReverseFind('\\'), m_filePath.ReverseFind('/'));
    m_fileName = slash < 0 ? m_filePath : m_filePath.Mid(slash + 1);
    return true;
}

// Opens a temporary file, not the path the owner accepted, so that path is left alone until the
// offered bytes have arrived.
bool CP2PFileTransfer::OpenTarget()
{
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    // A return above the buffer size is the length Windows would need, with no path stored.
    if (length == 0 || length > MAX_PATH)
        return false;
    CString nameText;
    nameText.Format("%s_%s_%u", m_host.GetSessionDisplayText(m_sessionCallId).GetString(),
                    m_fileName.GetString(), m_transferId);
    // The hash turns session text, file name and id into a short name of hex digits, whatever
    // characters the texts hold.
    const CString md5 = CMD5Checksum::GetMD5OfBuffer(nameText.GetString(), uint32_t(nameText.GetLength()));
    m_temporaryPath.Format("%s%s.dat", folder, md5.GetString());
    // Share mode 0 keeps others out while blocks arrive, and CREATE_ALWAYS empties a file left
    // under the same name.
    m_file.Reset(CreateFileA(m_temporaryPath.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return bool(m_file);
}

bool CP2PFileTransfer::FinishReceiver()
{
    // The file must be closed before the copy: its handle shares nothing, so CopyFileA could not
    // open it.
    CloseFile();
    // FALSE lets the copy replace a file that already stands at the target path.
    if (!CopyFileA(m_temporaryPath.GetString(), m_filePath.GetString(), FALSE)) {
        Tracef("FILETRANSFER[%d]: the received file could not be moved (%lu)", int(m_transferId),
               GetLastError());
        return false;
    }
    DeleteFileA(m_temporaryPath.GetString());
    return true;
}

void CP2PFileTransfer::CloseFile()
{
    m_file.Reset();
}

// Closes first, because Windows refuses to delete a file whose open handle does not share
// deletion.
void CP2PFileTransfer::DropTemporaryFile()
{
    // A part of a file is of no use to anyone.
    CloseFile();
    if (!m_temporaryPath.IsEmpty())
        DeleteFileA(m_temporaryPath.GetString());
}

bool CP2PFileTransfer::SendBlock()
{
    DWORD read = 0;
    if (!ReadFile(m_file.Get(), m_block, kBlockSize, &read, nullptr))
        return false;
    CP2PSession* session = m_session.Get();
    if (session == nullptr)
        return false;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kDataType;
    message.m_FileIdV2 = IECallId{m_outbound, int32_t(m_transferId)};
    message.SetPresent(EIe::FileIdV2);
    // The length travels as 16 bits, so kBlockSize must not go above 65535.
    message.m_BinaryDataV1.SetData(m_block, uint16_t(read));
    message.SetPresent(EIe::BinaryDataV1);
    session->Send(message);
    // Counts whole blocks, so the sum can pass the file size, and the row for evRmtDataAck
    // compares with >=. With blocks of 1000, say, a file of 2500 bytes gives 1000, 2000, 3000 and
    // ends after the third.
    m_bytesDone += kBlockSize;
    return true;
}

bool CP2PFileTransfer::ReceiveBlock()
{
    const IEBinaryDataV1& data = m_currentMessage->m_BinaryDataV1;
    const uint32_t size = data.GetSize();
    // The receiver counts real bytes and never passes m_fileSize, so the subtraction cannot wrap.
    // With 2500 offered and 2000 written, a block of 600 is refused because only 500 remain.
    if (size > m_fileSize - m_bytesDone) {
        Tracef("FILETRANSFER[%d]: a block of %u bytes goes past the %u offered", int(m_transferId), size,
               m_fileSize);
        return false;
    }
    DWORD written = 0;
    if (size != 0 && (!WriteFile(m_file.Get(), data.GetData(), size, &written, nullptr) || written != size))
        return false;
    m_bytesDone += size;
    return true;
}

// Builds the messages without file data. The flags withResult and accept matter for answers only;
// a refusal also carries an end cause. Returns false when there is no session to send on.
bool CP2PFileTransfer::SendMessage(int32_t type, bool withResult, bool accept)
{
    CP2PSession* session = m_session.Get();
    if (session == nullptr)
        session = Session();
    if (session == nullptr)
        return false;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = type;
    message.m_FileIdV2 = IECallId{m_outbound, int32_t(m_transferId)};
    message.SetPresent(EIe::FileIdV2);
    if (type == kOfferType) {
        message.m_FilenameV1.text = m_fileName;
        message.SetPresent(EIe::FilenameV1);
        // The field is signed; the receiver casts it back to uint32_t and gets the same bits.
        message.m_FileSizeV1.value = int32_t(m_fileSize);
        message.SetPresent(EIe::FileSizeV1);
    }
    if (withResult) {
        message.m_ResultV1.code = accept ? kAnswerAccept : kAnswerReject;
        message.SetPresent(EIe::ResultV1);
        if (!accept) {
            message.m_EndCauseV1.cause = kRejectCause;
            message.SetPresent(EIe::EndCauseV1);
        }
    }
    return session->Send(message);
}

void CP2PFileTransfer::SetAcceptTimer()
{
    // The object's address and the kind identify the timer, so KillAcceptTimer must pass the same
    // values.
    m_host.SetTimer(IP2PSessionHost::kTimerFileTransfer, reinterpret_cast<uintptr_t>(this), kAcceptTimerKind,
                    uint32_t(m_acceptTimeoutMs));
    m_timerSet = true;
}

void CP2PFileTransfer::KillAcceptTimer()
{
    // Lets callers skip the check whether a timer was started; with a timeout of -1 none was.
    if (!m_timerSet)
        return;
    m_host.KillTimer(IP2PSessionHost::kTimerFileTransfer, reinterpret_cast<uintptr_t>(this),
                     kAcceptTimerKind);
    m_timerSet = false;
}

void CP2PFileTransfer::Tracef(const char* format, ...)
{
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    // The tracer takes a format, so the finished text goes in as an argument: a percent sign in it
    // must not be read as a conversion.
    if (m_tracer != nullptr)
        m_tracer->Trace("%s", text.GetString());
    else
        m_host.Trace(text.GetString());
}
