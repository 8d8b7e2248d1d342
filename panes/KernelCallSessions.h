#pragma once
// The program's side of the call panes' kernel interfaces: ICallSessions over
// a kernel (the process-wide one by default) and the web configuration, and
// the token links of the active call list over the same kernel. The main
// window makes one of each and hands them to the panes.
//
// Not served by the kernel yet, so answered as "none": a call's linked
// other-party id.
#include "panes/CallPanesHost.h"
#include "skin/HistoryListCtrl.h"

class CKernel;
class IWebConfig;

class CKernelCallSessions : public ICallSessions
{
public:
    // Without a configuration, the kernel's (none until it is attached).
    explicit CKernelCallSessions(CKernel& kernel, IWebConfig* webConfig = nullptr);

    bool GetCallOtherPartyId(int slot, int& id) override;
    int GetSessionKind(int slot) override;
    void GetClick2CallParties(int slot, CString& aSide, CString& bSide) override;
    bool GetClick2CallEndCause(int slot, int& cause) override;
    bool GetSessionEndCause(int slot, int& cause) override;
    CString GetSessionStatusText(int slot) override;
    bool GetSessionDurationText(int slot, CString& text) override;
    bool GetSessionTimeText(int slot, CString& text, bool timeOnly) override;
    bool GetSessionDetailText(int slot, CString& text) override;
    bool GetSessionRateText(int slot, CString& text) override;
    bool GetSessionPeerName(int slot, CString& name) override;
    bool GetSessionOtherParty(int slot, CString& number, CString& name) override;
    CString GetSessionDisplayText(int slot) override;
    int GetSessionCallType(int slot) override;
    bool IsSessionActive(int slot) override;
    bool IsSessionHeld(int slot) override;
    bool IsSessionConnected(int slot) override;
    bool IsSessionRinging(int slot, int& direction) override;
    bool IsSessionStarting(int slot, int& direction) override;
    bool CallHasSubSession(int slot) override;
    bool IsSessionInClear(int slot) override;
    int FindConnectedCall() override;
    bool GetSessionAudioLevels(int slot, float levels[4]) override;
    bool GetCallStatistics(int slot, TCallFigures& figures) override;
    bool GetCallVadData(int slot, float* buffer, int capacity, int& count) override;
    void SetSessionOtherPartyName(int slot, const char* name) override;
    void HoldSession(int slot, bool hold) override;
    void EndSession(int slot, const char* text, int reason, int code) override;
    void AddCallToConference(int slot) override;
    void RemoveCallFromConference(int slot) override;
    CString CurrentUserName() override;
    bool IsLoggedOn() override;
    bool FindContactDisplayName(const CString& userName, CString& displayName) override;
    bool FindContactByNumber(const CString& number, int country, CString& key, int& type) override;
    bool LoadDisplayPicture(const CString& userName, CGdiImage& image) override;
    void RegisterListener(bool add, HWND window, UINT message) override;
    bool RequestChargeInfoEnabled() override;
    CString GetCallerIdForCalls() override;
    bool SendChargeRequest(HWND window, UINT message, uint16_t* transaction, int country,
                           const CString& ownNumber, const CString& destination, bool isContact) override;
    void CancelRequest(uint16_t transaction) override;
    void ReadChargeAnswer(LPARAM answer, TChargeAnswer* out) override;
    void VoiceEngineVersion(int& major, int& minor) override;

private:
    CKernel& m_kernel;
    IWebConfig* m_webConfig;
};

class CKernelLinkTokens : public IHistoryLinkTokens
{
public:
    explicit CKernelLinkTokens(CKernel& kernel);
    CString CurrentUserName() override;
    CString NewGuid() override;
    bool SendTokenRequest(HWND owner, UINT message, const CString& guid, uint16_t* transaction) override;
    void CancelRequest(uint16_t transaction) override;
    void ReadAnswer(LPARAM answer, int* type, int* result) override;
    CString AutoLogonUrl() override;
    void Open(const CString& url) override;

private:
    CKernel& m_kernel;
};
