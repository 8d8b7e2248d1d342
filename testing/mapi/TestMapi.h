#pragma once
// Control of the MAPI provider double (brivora_test_mapi.dll), for tests.
//
// The double is an Extended MAPI library of our own: registered as the mail
// client "Microsoft Outlook" of the Wine prefix, it is what mapi32's
// FGetComponentPath names, so code looking for Outlook's MAPI library loads
// it through the system's normal path. It serves one default profile, a
// default message store (and a second one), an inbox, a contacts folder and
// two more folders, all in memory. A test fills and changes the contacts,
// raises store notifications, fails or holds any step, and reads counters
// that show what the code under test left open.
//
// All functions are safe from any thread. Entry points of the MAPI side:
// MAPIInitialize, MAPIUninitialize, MAPILogonEx, MAPIAllocateBuffer,
// MAPIAllocateMore, MAPIFreeBuffer, FreeProws, FGetComponentPath.
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// The steps a test can fail or hold.
enum TestMapiStep
{
    TestMapiStepInitialize,    // MAPIInitialize
    TestMapiStepLogon,         // MAPILogonEx
    TestMapiStepStoresTable,   // IMAPISession::GetMsgStoresTable
    TestMapiStepOpenStore,     // IMAPISession::OpenMsgStore
    TestMapiStepReceiveFolder, // IMsgStore::GetReceiveFolder
    TestMapiStepOpenFolder,    // IMsgStore::OpenEntry of a folder
    TestMapiStepFolderProps,   // IMAPIFolder::GetProps
    TestMapiStepAdvise,        // IMsgStore::Advise
    TestMapiStepContentsTable, // IMAPIFolder::GetContentsTable
    TestMapiStepSetColumns,    // IMAPITable::SetColumns of a contents table
    TestMapiStepQueryRows,     // IMAPITable::QueryRows of a contents table
    TestMapiStepOpenMessage,   // IMAPISession::OpenEntry of a message
    TestMapiStepMessageProps,  // IMessage::GetProps
    TestMapiStepCount
};

enum TestMapiFolder
{
    TestMapiFolderInbox,
    TestMapiFolderContacts,
    TestMapiFolderDeferredAction, // "Deferred Action"
    TestMapiFolderCalendar,
    TestMapiFolderCount
};

// Which qualifiers FGetComponentPath answers (bits).
enum TestMapiQualifier
{
    TestMapiQualifierApplicationLcid = 1, // the MSIApplicationLCID data
    TestMapiQualifierOfficeLcid = 2,      // the MSIOfficeLCID data
    TestMapiQualifierNone = 4,            // no qualifier
};

typedef struct TestMapiCounters
{
    LONG liveObjects;       // interfaces handed out and not released
    LONG liveBuffers;       // MAPIAllocateBuffer blocks not freed
    LONG badFrees;          // MAPIFreeBuffer of a pointer that was no block
    LONG initializeBalance; // MAPIInitialize minus MAPIUninitialize
    LONG adviseConnections; // registered and not cancelled
    LONG logons;            // successful MAPILogonEx
    ULONG lastLogonFlags;
    LONG contentsTables; // GetContentsTable of the contacts folder
    LONG queryRows;      // QueryRows of contents tables
    LONG openMessages;   // contact messages open now
    LONG maxOpenMessages;
    LONG messagePropsCalls;                // IMessage::GetProps
    LONG folderOpens[TestMapiFolderCount]; // IMsgStore::OpenEntry per folder
    LONG notificationsDelivered;
} TestMapiCounters;

// A notification a test raises; `message` names a contact for MAPI_MESSAGE.
typedef struct TestMapiNotice
{
    ULONG eventType;  // fnev...
    ULONG objectType; // MAPI_FOLDER or MAPI_MESSAGE
    int folder;       // TestMapiFolder (the object, or the message's folder)
    unsigned message; // contact id for messages
} TestMapiNotice;

// Writes the registry values of a mail client whose Extended MAPI library is
// this DLL (HKLM\Software\Clients\Mail and its "Microsoft Outlook" key with
// DLLPathEx, MSIApplicationLCID and MSIOfficeLCID). Idempotent.
BOOL WINAPI TestMapiRegister(void);

// An empty contacts folder, the stores as described above, no failures,
// holds or component-path limits; the counters of calls start again
// (the counts of what is open stay true).
void WINAPI TestMapiReset(void);

void WINAPI TestMapiSetQualifiers(unsigned acceptMask);
// The qualifiers FGetComponentPath was called with, oldest first: 'A'
// (application LCID), 'O' (office LCID), 'N' (none), '?' (another).
void WINAPI TestMapiGetQualifierLog(char* out, int size);

// The default store lacks PR_DEFAULT_STORE / STORE_NOTIFY_OK when cleared.
void WINAPI TestMapiSetStore(BOOL hasDefault, BOOL notifications);

// Fails the step after `skip` further successes, `times` times (-1: always).
void WINAPI TestMapiFailStep(int step, int skip, int times);
// The next time the step is reached, the calling thread waits there until
// TestMapiReleaseHold. TestMapiWaitHeld waits until a thread is held.
void WINAPI TestMapiHoldStep(int step);
BOOL WINAPI TestMapiWaitHeld(DWORD milliseconds);
void WINAPI TestMapiReleaseHold(void);

// A contact message in the contacts folder; a null name leaves it without
// PR_DISPLAY_NAME. Returns its id (never 0).
unsigned WINAPI TestMapiAddContact(const wchar_t* displayName);
// Sets (or with a null value removes) a PT_UNICODE property of the contact.
BOOL WINAPI TestMapiSetProperty(unsigned contact, ULONG tag, const wchar_t* value);
BOOL WINAPI TestMapiRemoveContact(unsigned contact);
// Opening this contact's message fails while set.
BOOL WINAPI TestMapiFailContact(unsigned contact, BOOL fail);

// Delivers one call of every advise sink whose mask covers the first notice,
// on the provider's notification thread. False when nobody listens.
BOOL WINAPI TestMapiNotify(const TestMapiNotice* notices, int count);
BOOL WINAPI TestMapiNotifyFolderModified(int folder);
// Waits until every raised notification has been delivered.
BOOL WINAPI TestMapiWaitDelivered(DWORD milliseconds);

// A provider that holds on to advise sinks: while set, a sink that is
// cancelled (Unadvise, or MAPIUninitialize) is kept, not released. Cleared,
// the kept sinks are released. TestMapiCallKeptSinks calls each kept sink
// with a modification of the folder, on the calling thread; the number called.
void WINAPI TestMapiKeepSinks(BOOL keep);
int WINAPI TestMapiCallKeptSinks(int folder);

void WINAPI TestMapiGetCounters(TestMapiCounters* counters);

#ifdef __cplusplus
}
#endif
