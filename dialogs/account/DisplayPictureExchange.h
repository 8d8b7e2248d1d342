#pragma once
// Display pictures between clients, over a P2P session of kind 5: the
// requester (CDisplayPictureSender) opens the session and takes the file the
// other side offers; the answering side (CDisplayPictureReceiver) accepts the
// session and offers its own picture.
//
// What comes from the peer is outside input: an offer of the limit's size or
// more is refused, the file goes only to the contact's own picture file (the
// name made safe by the kernel's file-name rule), and it replaces the picture
// kept there only when it is a PNG that decodes; until then it waits beside it.
//
// Threads: the owner's calls run on the GUI thread and take the calls lock;
// the session's and the transfer's call-backs run on the P2P engine's and the
// kernel timer's threads with it held. Windows only.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "framework/String.h"
#include "p2p/P2PSession.h"

class CKernel;
class CP2PFileTransfer;
class IWebConfig;

// What the exchange needs of the program.
class IDisplayPictureLinks
{
public:
    virtual IP2PSessionHost& Sessions() = 0;
    // ALLOWDISPLAYPICTURETHROUGHCS: whether a picture may travel through the
    // connection server.
    virtual bool AllowThroughServer() = 0;
    // The contact list holds a user contact of that name.
    virtual bool IsUserContact(const CString& userName) = 0;
    // Where a contact's picture is kept ("" without a data folder).
    virtual CString ContactPicturePath(const CString& userName) = 0;
    // The own picture the user chose ("" when there is none to send).
    virtual CString OwnPicturePath() = 0;

protected:
    ~IDisplayPictureLinks() = default;
};

// The program's links: the kernel's contacts, settings and sessions.
// ownPicturesFolder gives the own pictures' folder of a user ("" when none).
class CKernelPictureLinks final : public IDisplayPictureLinks
{
public:
    using FolderFn = CString (*)(const CString& userName);
    CKernelPictureLinks(CKernel& kernel, IP2PSessionHost& sessions, IWebConfig* config,
                        FolderFn ownPicturesFolder);

    IP2PSessionHost& Sessions() override { return m_sessions; }
    bool AllowThroughServer() override;
    bool IsUserContact(const CString& userName) override;
    CString ContactPicturePath(const CString& userName) override;
    CString OwnPicturePath() override;

private:
    CKernel& m_kernel;
    IP2PSessionHost& m_sessions;
    IWebConfig* m_config;
    FolderFn m_ownPicturesFolder;
};

// Asks one contact for its picture. On success the window gets the message
// with wParam 1 and a heap CString of the user name, which it deletes. The
// object never deletes itself; its owner may once HasEnded.
class CDisplayPictureSender
{
public:
    // The oldest client that answers such a request.
    static constexpr int32_t kMinimumPeerVersion[4] = {4, 1, 462, -1};

    CDisplayPictureSender(IDisplayPictureLinks& links, HWND window, UINT message);
    ~CDisplayPictureSender();
    CDisplayPictureSender(const CDisplayPictureSender&) = delete;
    CDisplayPictureSender& operator=(const CDisplayPictureSender&) = delete;

    // Opens the session; false when it could not start.
    bool Send(const CString& userName);
    // The session is over (or never started).
    bool HasEnded();
    const CString& GetUserName() const { return m_userName; }

private:
    static void OnSessionMessage(void* context, int32_t callId, const CVoipSignalingMessageV2& message);
    static void OnSessionState(void* context, int32_t callId, int32_t oldState, int32_t newState);
    static void OnTransfer(void* context, int code, const void* data);
    bool MayAccept(uint32_t size);
    void Finish(bool received);
    void EndSession();
    void Detach();

    IDisplayPictureLinks& m_links;
    HWND m_window;
    UINT m_message;
    CString m_userName;
    CP2PSessionRef m_session;
    int32_t m_callId = -1;
    std::unique_ptr<CP2PFileTransfer> m_transfer;
    CString m_staged; // where the file arrives before it is checked
    bool m_started = false;
    bool m_ended = false;
};

// Answers one request: accepts (or refuses) the session in the slot and, once
// it is up, offers the own picture. After a true result it deletes itself when
// the session is gone; after false the owner deletes it.
class CDisplayPictureReceiver
{
public:
    // The time the peer has to take the offered picture.
    static constexpr int32_t kAcceptTimeoutMs = 2000;

    explicit CDisplayPictureReceiver(IDisplayPictureLinks& links);
    ~CDisplayPictureReceiver();
    CDisplayPictureReceiver(const CDisplayPictureReceiver&) = delete;
    CDisplayPictureReceiver& operator=(const CDisplayPictureReceiver&) = delete;

    bool Accept(int32_t callId);
    bool Reject(int32_t callId, int32_t reason);

private:
    bool Answer(int32_t callId, bool accept, int32_t reason);
    static void OnSessionState(void* context, int32_t callId, int32_t oldState, int32_t newState);
    static void OnTransfer(void* context, int code, const void* data);
    void SendOwnPicture();

    IDisplayPictureLinks& m_links;
    CP2PSessionRef m_session;
    int32_t m_callId = -1;
    std::unique_ptr<CP2PFileTransfer> m_transfer;
    bool m_sending = false;
};
