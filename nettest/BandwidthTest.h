#pragma once
// CBandwidthTest: one run of the bandwidth test against the service's
// bandwidth-test server over TCP (resolve, connect, identify, receive the
// configuration, further connections, upload, download, close), then the WAN
// quality test; everything reaches the owner through one call-back.
//
// The test owns no thread. Its events come from the owner (OnStart, OnStop),
// the DNS worker, the TCP engine's threads and the WAN test's state thread;
// each takes the owner lock for the whole event, so the owner call-back runs
// with that lock held and must not block. The engine is the owner's and may
// outlive the test: a connection's last event can come after the test is
// gone, and finds nothing then. Uninit and the destructor must not be called
// with the owner lock held. Windows only.
#include "framework/String.h"
#include "framework/StringArray.h"
#include "framework/Sync.h"
#include "net/DnsQuery.h"
#include "net/QuvAsyncSocket.h"
#include "nettest/BandwidthProtocol.h"
#include "nettest/NetTestServers.h"
#include "nettest/WanTesting.h"

#include <cstdint>
#include <vector>

class CQuvBase;

class CBandwidthTest : public Quv::Ng::Dns::IDnsQuery
{
public:
    enum ESignal : int
    {
        sigNotInitialised = 0,
        sigUnresolved = 1,
        sigNoConnection = 2,
        sigUploadFailed = 3,
        sigUploadProgress = 4,
        sigUploadFinished = 5,
        sigDownloadFailed = 6,
        sigDownloadProgress = 7,
        sigDownloadFinished = 8,
        sigFinished = 9,
        sigBadConfig = 10,
        sigWanFailed = 11,
        sigWanProgress = 12,
        sigWanResults = 13,
        sigStopped = 14,
        sigThresholds = 15,
        sigConnected = 16,
        sigReflector = 17,
    };

    // 26 words as the protocol's owners read them. The WAN results travel
    // beside the words: a pointer does not fit into one. They are lent for
    // the call-back only.
    struct TSignalData
    {
        static constexpr int kWords = 26;
        int32_t words[kWords] = {};
        const WanProbes::TResult* results = nullptr;
        uint32_t resultCount = 0;
        const char* Text() const { return reinterpret_cast<const char*>(words); }
    };
    using Callback = void (*)(void* userData, int code, const TSignalData& data);

    enum class EState
    {
        Null,
        WaitingForAddresses,
        Connecting,
        WaitingForConfig,
        StartingAdditionalConnections,
        Uploading,
        Downloading,
        Disconnecting,
        WanTesting,
        Stopping,
    };
    static const char* GetStateName(EState state);

    CBandwidthTest();
    CBandwidthTest(const CBandwidthTest&) = delete;
    CBandwidthTest& operator=(const CBandwidthTest&) = delete;
    ~CBandwidthTest() override;

    // Where the name server, HTTP DNS page and WAN zone are; while no run is
    // in progress.
    void SetServers(const TNetTestServers& servers);
    bool Init(CSyncObject* ownerLock, CQuvAsyncSocket* engine, CQuvBase* trace, Callback callback,
              void* userData);
    // False while a run is in progress.
    bool Uninit();

    void OnStart(const char* destination, uint32_t port);
    void OnStop();

    EState GetState();

    // IDnsQuery
    void OnFailed(uintptr_t id, const char* errorText, const uint32_t* errorCode) override;
    void OnAnswered(uintptr_t id, const CStringArray& addresses, const CStringArray& names,
                    const CStringArray& texts) override;

private:
    class CLockHold;
    class CSocketLink;

    static void OnSocketEvent(void* context, CQuvAsyncSocket* engine, int event, int port,
                              CQuvAsyncSocket::THandle handle, const void* connectData, int connectDataLength,
                              const void* reference, int referenceLength, const void* data, int length,
                              int tag, int result, int systemError);
    static void OnWanTestEvent(void* context, int code, uintptr_t value1, uintptr_t value2);

    void OnEngineEvent(int event, CQuvAsyncSocket::THandle handle, const void* data, int length);
    // After it no connection's event reaches the test (one under way ends first).
    void DetachFromEngine();

    // Events, with the owner lock held.
    void DnsQueryFailed();
    void DnsQueryOk(const CStringArray& addresses);
    void Connected(CQuvAsyncSocket::THandle handle);
    void DataReceived(const CString& text);
    void Disconnected(CQuvAsyncSocket::THandle handle);
    void WanTestError();
    void WanTestProgress(int32_t percent);
    void WanTestFinish(const WanProbes::TResult* results, uint32_t count);
    void WanTestStopped();
    void WanTestServerInfo(int32_t index);

    // Actions.
    void ChangeState(EState next);
    void Signal(int code);
    void Signal(int code, const TSignalData& data);
    void Trace(const char* format, ...);
    void TraceEvent(const char* name, const char* detail = nullptr);
    void ResetAllData();
    bool DestinationIsUrl() const;
    void QueryDns(uintptr_t id);
    void SaveAddressList(const CStringArray& addresses);
    void Connect();
    void ConnectOrNext();
    bool GetNextAddress();
    void SendClientId(CQuvAsyncSocket::THandle handle);
    void SendClientConfig(CQuvAsyncSocket::THandle handle);
    void SendMessages(int32_t n);
    bool SendText(const char* text, CQuvAsyncSocket::THandle handle);
    void Disconnect();
    void RemoveConnection(CQuvAsyncSocket::THandle handle);
    void StartStopwatch();
    void StopStopwatch();
    void StartWanTest();
    void UploadDone();
    bool AllConnectionsClosed() const { return m_connections.empty(); }
    void SignalRate(int code, int64_t n, int64_t total, bool final);

    bool m_initialised = false;
    EState m_state = EState::Null;
    CSyncObject* m_ownerLock = nullptr;
    CQuvAsyncSocket* m_engine = nullptr;
    CSocketLink* m_link = nullptr; // what the engine's connections call back
    CWanTesting m_wanTest;
    bool m_ownTrace = false;
    CQuvBase* m_trace = nullptr;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    TNetTestServers m_servers;

    CString m_destination;
    uint32_t m_port = 0;
    std::vector<CString> m_addresses;
    size_t m_addressIndex = 0;
    CQuvAsyncSocket::THandle m_pending = 0;              // a connection asked for and not yet connected
    std::vector<CQuvAsyncSocket::THandle> m_connections; // in the order they completed
    uint64_t m_clientId = 0;
    int32_t m_messagesSent = 0;
    int32_t m_acksSent = 0;
    int32_t m_acksReceived = 0;
    int32_t m_messagesReceived = 0;
    int32_t m_earlyData = 0; // download messages that came before the last ack
    uint32_t m_stopwatchStart = 0;
    uint32_t m_stopwatchStop = 0;
    int32_t m_lastPercent = 0;
    BandwidthProtocol::TConfig m_config;
    std::vector<char> m_message; // one upload message
};
