#pragma once
// CP2PFileTransfer: sends one file to another client, or receives one, over a
// connected P2P session: an offer (319) with the file's name and size, an
// answer (320), then the file in blocks of 8192 bytes (322), each acknowledged
// (323) before the next goes; either side may cancel (321). The receiver
// writes into a temporary file named from an MD5 and copies it over the target
// the owner chose once the last byte arrived.
//
// What a peer offers is outside input: a receiver refuses an offer larger than
// the owner allows (SetMaximumSize) and a file name that is not one plain name
// (no folder, drive, "..", device name or control character), and never takes
// more bytes than were offered.
//
// The owner creates the object, calls Start (sender) or OnRemoteStart on a
// received 319 (receiver), answers an offer with Accept or Reject, and deletes
// the object after code 2 or 3 (it may do so inside that call-back). The
// session's messages and changes reach the transfer through the session's
// observers, which the transfer removes when it finishes or is deleted.
//
// Threads: none; every event runs under the kernel's calls lock (the owner's
// operations take it; the session's observers and the kernel's timer call-back
// hold it). Windows only.
#include <windows.h>

#include <cstdint>

#include "framework/Handles.h"
#include "framework/String.h"
#include "kernel/ISession.h"
#include "p2p/P2PSession.h"

class CQuvBase;
class CVoipSignalingMessageV2;
class IP2PSessionHost;

class CP2PFileTransfer final : public IP2PFileTransfer
{
public:
    enum EState : int32_t
    {
        kNull = 0,
        kWaitForRmtAccept = 1,
        kWaitForLclAccept = 2,
        kSending = 3,
        kReceiving = 4,
        kFinished = 5,
    };
    enum EEvent : int32_t
    {
        evLclStart = 0,
        evLclCancel = 1,
        evLclReject = 2,
        evLclAccept = 3,
        evRmtStart = 4,
        evRmtAccept = 5,
        evRmtReject = 6,
        evRmtCancel = 7,
        evRmtData = 8,
        evRmtDataAck = 9,
        evDisconnect = 10,
        evAcceptTimeout = 11,
    };
    // Owner call-back codes.
    enum ECode : int
    {
        kProgress = 0,
        kOffered = 1, // data: a TOffer, valid during the call
        kFailed = 2,
        kCompleted = 3,
    };
    struct TOffer
    {
        CString fileName;
        uint32_t fileSize;
    };
    using OwnerFn = void (*)(void* context, int code, const void* data);

    static constexpr uint32_t kBlockSize = 8192;
    // What the protocol can carry (FileSizeV1 is 32 bits).
    static constexpr uint32_t kLargestFile = 0xFFFFFFFFu;
    // What the display-picture exchange takes: under 51,200 bytes.
    static constexpr uint32_t kDisplayPictureMaximum = 51199;

    CP2PFileTransfer(IP2PSessionHost& host, CQuvBase* tracer, OwnerFn owner, void* context);
    ~CP2PFileTransfer();
    CP2PFileTransfer(const CP2PFileTransfer&) = delete;
    CP2PFileTransfer& operator=(const CP2PFileTransfer&) = delete;

    // The largest offer a receiver accepts, in bytes (default: any).
    void SetMaximumSize(uint32_t bytes) { m_maximumSize = bytes; }

    void Start(int32_t sessionCallId, const CString& sourcePath, int32_t acceptTimeoutMs);
    void OnRemoteStart(int32_t sessionCallId, const CVoipSignalingMessageV2& offer);
    void Cancel();
    void Reject();
    void Accept(const CString& targetPath);
    // The kernel's timer (17, this transfer, 0): the accept time-out.
    void HandleEvent(int event) override;

    int32_t GetState() const { return m_state; }
    uint32_t GetTransferId() const { return m_transferId; }
    uint32_t GetBytesDone() const { return m_bytesDone; }
    const CString& GetTemporaryPath() const { return m_temporaryPath; }

    // One plain file name: not empty, no folder or drive, no "." or "..", no
    // device name, no control character, no trailing dot or space.
    static bool IsPlainFileName(const CString& name);

private:
    void PostEvent(int32_t event);
    bool RunEvent(int32_t event);
    void SetState(int32_t state);
    void End(int code);
    CP2PSession* Session() const;
    bool AttachOutbound();
    bool AttachInbound();
    void AddObservers(CP2PSession& session);
    void RemoveObservers();
    bool OpenSource();
    bool OpenTarget();
    bool FinishReceiver();
    void CloseFile();
    void DropTemporaryFile();
    bool SendBlock();
    bool ReceiveBlock();
    bool SendMessage(int32_t type, bool withResult = false, bool accept = false);
    void SetAcceptTimer();
    void KillAcceptTimer();
    void Tracef(const char* format, ...);
    static void OnSessionState(void* context, int32_t callId, int32_t oldState, int32_t newState);
    static void OnSessionMessage(void* context, int32_t callId, const CVoipSignalingMessageV2& message);

    IP2PSessionHost& m_host;
    OwnerFn m_owner;
    void* m_context;
    const CVoipSignalingMessageV2* m_currentMessage = nullptr;
    int32_t m_acceptTimeoutMs = -1;
    int32_t m_state = kNull;
    CQuvBase* m_tracer;
    int32_t m_sessionCallId = -1;
    CP2PSessionRef m_session; // while the observers are registered
    CString m_filePath;
    CString m_fileName;
    CString m_temporaryPath;
    CUniqueHandle m_file;
    uint32_t m_fileSize = 0;
    uint32_t m_bytesDone = 0;
    uint8_t m_block[kBlockSize] = {};
    bool m_outbound = false;
    uint32_t m_transferId = 0;
    uint32_t m_maximumSize = kLargestFile;
    bool m_timerSet = false;
};
