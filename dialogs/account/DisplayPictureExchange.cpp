/*
 * Moves one display picture across a P2P session, seen from both ends. The asking side opens the
 * session, hands the first file offer to a transfer that writes into a staging file, and lets the
 * disk code check that file and put it in place. The answering side accepts or rejects the call
 * and offers the user's own picture once the session state permits. Both sides register raw
 * pointers to themselves as call-back contexts, so each destructor takes the calls lock and
 * unhooks from the session before its transfer goes.
 */
#include "dialogs/account/DisplayPictureExchange.h"

#include "dialogs/account/DisplayPictures.h"
#include "kernel/ContactRecord.h"
#include "kernel/Kernel.h"
#include "kernel/KernelStores.h"
#include "p2p/P2PFileTransfer.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr int32_t kFileOffer = 319;
constexpr int kEndReason = 1;

} // namespace

// --- the program's links --------------------------------------------------------------------

CKernelPictureLinks::CKernelPictureLinks(CKernel& kernel, IP2PSessionHost& sessions, IWebConfig* config,
                                         FolderFn ownPicturesFolder)
    : m_kernel(kernel), m_sessions(sessions), m_config(config), m_ownPicturesFolder(ownPicturesFolder)
{
}

bool CKernelPictureLinks::AllowThroughServer()
{
    // With no web configuration at all the server route counts as allowed; a configuration that is
    // present decides by its flag.
    return m_config == nullptr || m_config->GetFlag("ALLOWDISPLAYPICTURETHROUGHCS");
}

bool CKernelPictureLinks::IsUserContact(const CString& userName)
{
    CContactRecord contact;
    return m_kernel.GetContactList().Find(userName, 1, &contact);
}

CString CKernelPictureLinks::ContactPicturePath(const CString& userName)
{
    return GetDisplayPicturePath(userName);
}

CString CKernelPictureLinks::OwnPicturePath()
{
    const CString name = m_kernel.GetUserSettings().GetMyDisplayPicture();
    const CString folder = m_ownPicturesFolder ? m_ownPicturesFolder(m_kernel.GetUserName()) : CString();
    // An empty name has to stop here: PicturePath would turn it into a hashed title and return a
    // path that looks usable.
    if (name.IsEmpty() || folder.IsEmpty())
        return CString();
    return display_pictures::PicturePath(std::string(folder), std::string(name)).c_str();
}

// --- asking a contact -----------------------------------------------------------------------

CDisplayPictureSender::CDisplayPictureSender(IDisplayPictureLinks& links, HWND window, UINT message)
    : m_links(links), m_window(window), m_message(message)
{
}

// Unhooks before ending the session, so that End cannot call back into an object that is going
// away. The staging file is deleted after the transfer is gone, which covers a request dropped
// while the file was still arriving.
CDisplayPictureSender::~CDisplayPictureSender()
{
    CP2PHostLock hold(m_links.Sessions());
    Detach();
    if (CP2PSession* session = m_session.Get())
        session->End(kEndReason);
    m_transfer.reset();
    if (!m_staged.IsEmpty())
        ::DeleteFileA(m_staged);
}

bool CDisplayPictureSender::Send(const CString& userName)
{
    CP2PHostLock hold(m_links.Sessions());
    // One object makes one request: after a successful start, further calls fail even when the
    // session is over.
    if (m_started)
        return false;
    m_userName = userName;
    auto* session = new CP2PSession(m_links.Sessions(), nullptr, 0);
    // Hooked before Start, so that a message or state change raised while starting already arrives
    // here.
    session->AddMessageObserver(&CDisplayPictureSender::OnSessionMessage, this);
    session->AddObserver(&CDisplayPictureSender::OnSessionState, this);
    const int32_t* v = kMinimumPeerVersion;
    session->SetMinimumPeerVersion(CVersionNumber(v[0], v[1], v[2], v[3]));
    // On failure the session is still this function's to delete, as no reference has been taken
    // yet. Setting m_ended makes HasEnded true, so the owner can drop the object in the same way
    // as a finished one.
    if (!session->Start(CP2PSession::kTypeDisplayPicture, userName, "", &m_callId, 0)) {
        delete session;
        m_callId = -1;
        m_ended = true;
        return false;
    }
    m_session = session->GetRef();
    m_started = true;
    return true;
}

bool CDisplayPictureSender::HasEnded()
{
    CP2PHostLock hold(m_links.Sessions());
    // A reference that has become empty after a successful start means the session is gone, which
    // counts as ended whatever state was seen last.
    return m_ended || (m_started && m_session.Get() == nullptr);
}

void CDisplayPictureSender::Detach()
{
    if (CP2PSession* session = m_session.Get()) {
        session->RemoveMessageObserver(&CDisplayPictureSender::OnSessionMessage, this);
        session->RemoveObserver(&CDisplayPictureSender::OnSessionState, this);
    }
}

void CDisplayPictureSender::OnSessionMessage(void* context, int32_t callId,
                                             const CVoipSignalingMessageV2& message)
{
    auto* self = static_cast<CDisplayPictureSender*>(context);
    // one picture a session: later offers are the transfer's own business
    if (message.m_Header.messageType != kFileOffer || self->m_transfer)
        return;
    // The transfer is made when the offer arrives and is then given that same message, so it
    // begins in the middle of the exchange instead of waiting for an offer of its own.
    self->m_transfer = std::make_unique<CP2PFileTransfer>(self->m_links.Sessions(), nullptr,
                                                          &CDisplayPictureSender::OnTransfer, self);
    // 51200 - 1 = 51199 bytes, the largest size that IsAcceptableSize lets through.
    self->m_transfer->SetMaximumSize(uint32_t(display_pictures::kMaxPictureBytes - 1));
    self->m_transfer->OnRemoteStart(callId, message);
}

void CDisplayPictureSender::OnSessionState(void* context, int32_t, int32_t, int32_t newState)
{
    auto* self = static_cast<CDisplayPictureSender*>(context);
    if (newState == CP2PSession::kEnded || newState == CP2PSession::kIdle)
        self->m_ended = true;
}

// Judges an offer and, when it passes, also sets m_staged, the path OnTransfer then gives to
// Accept. When the server route is not allowed, the session must be in kConnected at this moment;
// any other state refuses the picture whatever its size.
bool CDisplayPictureSender::MayAccept(uint32_t size)
{
    if (!m_links.AllowThroughServer()) {
        CP2PSession* session = m_session.Get();
        int32_t state = 0;
        if (session == nullptr || !session->IsConnected(&state) || state != CP2PSession::kConnected)
            return false;
    }
    if (!display_pictures::IsAcceptableSize(size))
        return false;
    const CString target = m_links.ContactPicturePath(m_userName);
    if (target.IsEmpty())
        return false;
    // Kept in the target's own folder, because MoveFileExA as KeepReceivedPicture calls it cannot
    // move a file to another volume.
    m_staged = target + ".part";
    return true;
}

// The data is read as a TOffer for kOffered alone; the two outcomes go to Finish, and other codes
// need no action.
void CDisplayPictureSender::OnTransfer(void* context, int code, const void* data)
{
    auto* self = static_cast<CDisplayPictureSender*>(context);
    switch (code) {
    case CP2PFileTransfer::kOffered: {
        const auto* offer = static_cast<const CP2PFileTransfer::TOffer*>(data);
        if (self->MayAccept(offer->fileSize))
            self->m_transfer->Accept(self->m_staged);
        else
            self->m_transfer->Reject();
        break;
    }
    case CP2PFileTransfer::kFailed:
        self->Finish(false);
        break;
    case CP2PFileTransfer::kCompleted:
        self->Finish(true);
        break;
    default:
        break;
    }
}

void CDisplayPictureSender::Finish(bool received)
{
    bool kept = false;
    if (received && !m_staged.IsEmpty()) {
        const CString target = m_links.ContactPicturePath(m_userName);
        kept = !target.IsEmpty() && display_pictures::KeepReceivedPicture(m_staged, target);
    }
    // KeepReceivedPicture has already removed the file when it ran; this covers a failed transfer
    // and a missing target. Emptying the name keeps the destructor from deleting the path a second
    // time.
    if (!m_staged.IsEmpty())
        ::DeleteFileA(m_staged);
    m_staged.Empty();
    if (kept && m_window != nullptr && m_links.IsUserContact(m_userName)) {
        // The name is copied to the heap because the window may handle the message after this
        // object is gone. SendNotifyMessageA does not wait for a window of another thread, so the
        // calls lock is not held while that window works. The string stays ours to delete when the
        // send fails.
        auto* name = new CString(m_userName);
        if (!::SendNotifyMessageA(m_window, m_message, 1, reinterpret_cast<LPARAM>(name)))
            delete name;
    }
    EndSession();
}

void CDisplayPictureSender::EndSession()
{
    if (CP2PSession* session = m_session.Get())
        session->End(kEndReason);
}

// --- answering a request --------------------------------------------------------------------

CDisplayPictureReceiver::CDisplayPictureReceiver(IDisplayPictureLinks& links) : m_links(links) {}

CDisplayPictureReceiver::~CDisplayPictureReceiver()
{
    CP2PHostLock hold(m_links.Sessions());
    if (CP2PSession* session = m_session.Get())
        session->RemoveObserver(&CDisplayPictureReceiver::OnSessionState, this);
    m_transfer.reset();
}

bool CDisplayPictureReceiver::Accept(int32_t callId)
{
    return Answer(callId, true, 0);
}

bool CDisplayPictureReceiver::Reject(int32_t callId, int32_t reason)
{
    return Answer(callId, false, reason);
}

// Serves Accept and Reject. The observer is hooked before the answer is given, so that a state
// change the answer causes is seen.
bool CDisplayPictureReceiver::Answer(int32_t callId, bool accept, int32_t reason)
{
    CP2PHostLock hold(m_links.Sessions());
    // The cast gives null both for an unknown call and for a session of another class; neither can
    // be answered here.
    auto* session = dynamic_cast<CP2PSession*>(m_links.Sessions().GetP2PSession(callId));
    if (session == nullptr)
        return false;
    m_session = session->GetRef();
    m_callId = callId;
    session->AddObserver(&CDisplayPictureReceiver::OnSessionState, this);
    if (accept)
        session->Accept(0);
    else
        session->Reject(reason, 0);
    return true;
}

void CDisplayPictureReceiver::OnSessionState(void* context, int32_t, int32_t, int32_t newState)
{
    auto* self = static_cast<CDisplayPictureReceiver*>(context);
    switch (newState) {
    case CP2PSession::kConnected:
        self->SendOwnPicture();
        break;
    case CP2PSession::kAcceptedNatFailed:
        if (self->m_links.AllowThroughServer())
            self->SendOwnPicture();
        else if (CP2PSession* session = self->m_session.Get())
            session->End(kEndReason);
        break;
    // Nothing may touch self after this case. The destructor also removes the observer from the
    // session that is making this call.
    case CP2PSession::kIdle:
        // the session goes: so does its answer (calls lock held)
        delete self;
        break;
    default:
        break;
    }
}

// Both connecting states may lead here, and m_sending lets the picture be offered once. It is set
// after the path check, so a try without a picture does not use up that one offer.
void CDisplayPictureReceiver::SendOwnPicture()
{
    if (m_sending)
        return;
    const CString path = m_links.OwnPicturePath();
    if (path.IsEmpty())
        return;
    m_sending = true;
    m_transfer = std::make_unique<CP2PFileTransfer>(m_links.Sessions(), nullptr,
                                                    &CDisplayPictureReceiver::OnTransfer, this);
    m_transfer->Start(m_callId, path, kAcceptTimeoutMs);
}

void CDisplayPictureReceiver::OnTransfer(void* context, int code, const void*)
{
    auto* self = static_cast<CDisplayPictureReceiver*>(context);
    // Failure and completion both end the session; the object itself stays until the state reaches
    // kIdle.
    if (code != CP2PFileTransfer::kFailed && code != CP2PFileTransfer::kCompleted)
        return;
    if (CP2PSession* session = self->m_session.Get())
        session->End(kEndReason);
}
