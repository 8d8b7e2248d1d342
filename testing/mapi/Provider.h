#pragma once
// The in-memory world of the MAPI provider double: stores, folders and
// contacts, the steps a test fails or holds, the MAPI buffers handed out,
// the advise connections and the notification thread, and the counters.
//
// One process-wide object. m_lock guards everything below it; it is never
// held while the double calls back into the code under test (OnNotify) or
// while a held step waits.
#include "testing/mapi/TestMapi.h"

#include <windows.h>

#include <mapix.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One property of the model, by its full tag.
struct TPropValue
{
    ULONG tag = 0;
    std::wstring text;        // PT_UNICODE
    std::vector<BYTE> binary; // PT_BINARY
    LONG number = 0;          // PT_LONG, PT_BOOLEAN
};
using TPropList = std::vector<TPropValue>;

TPropValue TextProp(ULONG tag, const std::wstring& text);
TPropValue BinaryProp(ULONG tag, const std::vector<BYTE>& bytes);
TPropValue NumberProp(ULONG tag, LONG number);

enum class EntryKind : uint32_t
{
    Store = 1,
    Folder = 2,
    Message = 3,
};
std::vector<BYTE> MakeEntryId(EntryKind kind, uint32_t id);
bool ParseEntryId(ULONG size, const void* bytes, EntryKind& kind, uint32_t& id);

// A value array for GetProps in MAPI buffers: the asked tags in order, a
// PT_ERROR value for each one `props` lacks (then MAPI_W_ERRORS_RETURNED).
HRESULT AnswerProps(const TPropList& props, LPSPropTagArray tags, ULONG* count, LPSPropValue* values);
// One value into `out`; strings and bytes go into buffers chained to `root`.
bool FillValue(const TPropValue& prop, SPropValue& out, void* root);

constexpr uint32_t kDefaultStoreId = 1;
constexpr uint32_t kArchiveStoreId = 2;

class CProvider
{
public:
    static CProvider& Get();

    // True when the step is to fail now; holds the calling thread first when
    // the test asked for it.
    bool Fails(int step);

    struct TContact
    {
        unsigned id = 0;
        std::map<ULONG, std::wstring> props; // PT_UNICODE tags
        bool failOpen = false;
    };
    // Snapshot of one contact's properties; false when it does not exist or
    // is not to be opened.
    bool ContactProps(unsigned id, TPropList& props);
    std::vector<TPropList> ContactRows();
    TPropList FolderProps(int folder);
    TPropList StoreProps(uint32_t store);
    std::vector<TPropList> StoreRows();

    // Advise connections of the default store.
    ULONG Advise(ULONG mask, IMAPIAdviseSink* sink);
    bool Unadvise(ULONG connection);

    // MAPIInitialize / MAPIUninitialize: the notification thread lives
    // between the first and the balancing last.
    bool Initialize();
    void Uninitialize();

    // Test side.
    void Reset();
    unsigned AddContact(const wchar_t* name);
    bool SetProperty(unsigned id, ULONG tag, const wchar_t* value);
    bool RemoveContact(unsigned id);
    bool FailContact(unsigned id, bool fail);
    void SetStore(bool hasDefault, bool notifications);
    void FailStep(int step, int skip, int times);
    void HoldStep(int step);
    bool WaitHeld(DWORD ms);
    void ReleaseHold();
    bool Notify(const TestMapiNotice* notices, int count);
    bool WaitDelivered(DWORD ms);
    void KeepSinks(bool keep);
    int CallKeptSinks(int folder);
    void SetQualifiers(unsigned mask) { m_qualifiers = mask; }
    unsigned Qualifiers() const { return m_qualifiers; }
    void LogQualifier(char kind);
    std::string QualifierLog();
    void GetCounters(TestMapiCounters* out);

    // Counters the objects keep up to date.
    std::atomic<LONG> m_liveObjects{0};
    std::atomic<LONG> m_liveBuffers{0};
    std::atomic<LONG> m_badFrees{0};
    std::atomic<LONG> m_logons{0};
    std::atomic<ULONG> m_lastLogonFlags{0};
    std::atomic<LONG> m_contentsTables{0};
    std::atomic<LONG> m_queryRows{0};
    std::atomic<LONG> m_openMessages{0};
    std::atomic<LONG> m_maxOpenMessages{0};
    std::atomic<LONG> m_messagePropsCalls{0};
    std::atomic<LONG> m_folderOpens[TestMapiFolderCount] = {};

    void MessageOpened();
    void MessageClosed() { --m_openMessages; }

private:
    CProvider();
    ~CProvider();

    struct TFailure
    {
        int skip = 0;
        int times = 0;
    };
    struct TConnection
    {
        ULONG mask = 0;
        IMAPIAdviseSink* sink = nullptr;
    };
    struct TDelivery
    {
        std::vector<ULONG> connections;
        std::vector<TestMapiNotice> notices;
    };

    void NotificationThread();
    void StopNotificationThread();
    void Deliver(const TDelivery& delivery);

    std::mutex m_lock;
    std::vector<TContact> m_contacts;
    unsigned m_nextContact = 1;
    bool m_hasDefaultStore = true;
    bool m_storeNotifications = true;
    TFailure m_failures[TestMapiStepCount];
    int m_holdStep = -1;
    HANDLE m_heldEvent;    // auto-reset: a thread waits at the held step
    HANDLE m_releaseEvent; // auto-reset: the held thread goes on
    std::map<ULONG, TConnection> m_connections;
    ULONG m_nextConnection = 1;
    LONG m_initializeBalance = 0;
    std::atomic<unsigned> m_qualifiers{TestMapiQualifierApplicationLcid | TestMapiQualifierOfficeLcid |
                                       TestMapiQualifierNone};
    std::string m_qualifierLog;
    LONG m_notificationsDelivered = 0;
    bool m_keepSinks = false;
    std::vector<IMAPIAdviseSink*> m_keptSinks; // cancelled, but not released

    // Notification thread: m_queue and m_busy under m_lock.
    std::thread m_thread;
    bool m_stopThread = false;
    std::deque<TDelivery> m_queue;
    bool m_busy = false;
    std::condition_variable m_queueChanged;
};

// MAPI buffers: each root block keeps the blocks chained to it by MAPIAllocateMore.
SCODE AllocateBuffer(ULONG size, void** buffer);
SCODE AllocateMore(ULONG size, void* root, void** buffer);
ULONG FreeBuffer(void* buffer);
