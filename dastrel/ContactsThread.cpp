#include "dastrel/ContactsThread.h"

#include "dastrel/BoundaryStrings.h"
#include "dastrel/ContactReader.h"
#include "dastrel/DastrelApp.h"
#include "dastrel/MAPISession.h"
#include "dastrel/MAPISink.h"
#include "dastrel/MapiLibrary.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr ULONG kWatchedEvents = fnevCriticalError | fnevObjectCreated | fnevObjectModified | fnevObjectMoved;
static_assert(kWatchedEvents == 0x35);

// How long MAPI is given to release the sink after the log-out.
constexpr DWORD kSinkReleaseWaitMs = 1000;

// Far above any store's entry identifier; a longer one is not taken.
constexpr ULONG kMaxEntryIdBytes = 4096;

// The folder Outlook touches when it applies its deferred actions to contacts.
constexpr wchar_t kDeferredActionFolder[] = L"Deferred Action";

const char* ErrorText(int error)
{
    switch (error) {
    case DastrelErrorUnableToNotifyEventSink:
        return "Unable to notify the event sink";
    case DastrelErrorUnableToGetContactsFolder:
        return "Unable to get the contacts folder";
    case DastrelErrorUnableToOpenMessageStore:
        return "Unable to open the messagestore";
    case DastrelErrorUnableToLogonToMapi:
        return "Unable to logon to MAPI";
    case DastrelErrorUnableToInitializeMapi:
        return "Unable to initialize MAPI";
    case DastrelErrorUnableToLoadMapiDll:
        return "Unable to load the MAPI dll";
    default:
        return "";
    }
}

// One call of the program's call-back. The program may clear nothing while
// the worker runs, but the call-back is read anew for every call.
void Send(int event, const CAnsiString& name, const CContact* contact, int error)
{
    CDastrelApp& app = DastrelApp();
    const DastrelCallback callback = app.m_callback;
    if (!callback)
        return;
    if (!contact) {
        callback(app.m_context, event, name.Share(), nullptr, nullptr, 0, error);
        return;
    }
    if (!name.IsValid()) {
        std::printf("Dastrel: no memory for a contact's name; event %d not sent\n", event);
        return;
    }
    CAnsiStringArray numbers = ToAnsiStringArray(contact->m_numbers);
    CIntArray types = ToIntArray(contact->m_types);
    if (!numbers.GetData() || !types.GetData() || numbers.GetCount() != types.GetCount()) {
        std::printf("Dastrel: no memory for a contact's numbers; event %d not sent\n", event);
        return;
    }
    callback(app.m_context, event, name.Share(), numbers.GetData(), types.GetData(), numbers.GetCount(), 0);
}

void SendError(int error)
{
    const char* text = ErrorText(error);
    Send(DastrelEventError, CAnsiString(text, static_cast<int>(std::strlen(text))), nullptr, error);
}

void SendContact(int event, const CContact& contact)
{
    Send(event, WideToAnsi(contact.m_name), event == DastrelEventContactRemoved ? nullptr : &contact, 0);
}

// Reads the folder and reports what changed since the last read. A read that
// failed is not compared: no contact is withdrawn because MAPI failed once,
// and the pass still ends with event 6, as the program waits for it.
void ReadAndReport(CMAPISession& session)
{
    CDastrelApp& app = DastrelApp();
    const DWORD start = GetTickCount();
    auto current = std::make_unique<CContactArray>();
    if (!ReadContacts(&session, nullptr, current.get())) {
        std::printf("Dastrel: the contacts folder could not be read\n");
        Send(DastrelEventContactsComplete, CAnsiString(), nullptr, 0);
        return;
    }
    for (const TContactChange& change : ContactChanges(app.m_previous.get(), *current)) {
        switch (change.kind) {
        case ContactChangeKind::Added:
            SendContact(DastrelEventContactAdded, *change.contact);
            break;
        case ContactChangeKind::Changed:
            SendContact(DastrelEventContactChanged, *change.contact);
            break;
        case ContactChangeKind::Removed:
            SendContact(DastrelEventContactRemoved, *change.contact);
            break;
        }
    }
    app.m_previous = std::move(current);
    Send(DastrelEventContactsComplete, CAnsiString(), nullptr, 0);
    std::printf("%u\n", static_cast<unsigned>(GetTickCount() - start));
}

// Whether one of the folders MAPI reported modified is the contacts folder,
// or the folder of Outlook's deferred actions.
bool ContactsFolderNotified(CMAPISession& session)
{
    CDastrelApp& app = DastrelApp();
    const CDastrelApp::TNotifiedFolders notified = app.TakeNotifiedFolders();
    if (notified.overflow)
        return true;
    for (const auto& id : notified.folders) {
        std::vector<BYTE> copy = id; // MAPI takes a non-const identifier
        LPMAPIFOLDER folder = session.OpenFolderEntry(static_cast<ULONG>(copy.size()),
                                                      reinterpret_cast<LPENTRYID>(copy.data()));
        if (!folder)
            continue;
        std::wstring name;
        const bool named = session.GetFolderName(folder, name);
        folder->Release();
        if (named && (name == app.m_folderName || _wcsicmp(name.c_str(), kDeferredActionFolder) == 0))
            return true;
    }
    return false;
}

enum class Wake
{
    Stop,
    Read,
};

Wake WaitForWork(CMAPISession& session)
{
    CDastrelApp& app = DastrelApp();
    for (;;) {
        // The stop event comes first: when both are set, stopping wins.
        const HANDLE events[2] = {app.m_stopEvent, app.m_refreshEvent};
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0 + 1) {
            if (ContactsFolderNotified(session))
                return Wake::Read;
            continue;
        }
        // The stop event, or events that can no longer be waited on.
        return Wake::Stop;
    }
}

// Steps from the log-on to the log-out; every error ends the run through the
// clean-up of what was opened before it.
void RunSession(CMAPISession& session)
{
    CDastrelApp& app = DastrelApp();
    if (!session.Initialize(true)) {
        SendError(DastrelErrorUnableToInitializeMapi);
        return;
    }
    if (!session.Logon(nullptr)) {
        SendError(DastrelErrorUnableToLogonToMapi);
        session.Uninitialize();
        return;
    }
    bool watching = false;
    if (!session.OpenMessageStore(nullptr, MAPI_MODIFY)) {
        SendError(DastrelErrorUnableToOpenMessageStore);
    } else if (LPMAPIFOLDER contacts = session.OpenContacts(true); !contacts) {
        SendError(DastrelErrorUnableToGetContactsFolder);
    } else {
        contacts->Release(); // the session keeps it as its current folder
        std::wstring name;
        session.GetFolderName(session.GetCurrentFolder(), name);
        app.m_folderName = name;
        if (!session.Notify(OnContactsFolderModified, &session, kWatchedEvents, 0, nullptr))
            SendError(DastrelErrorUnableToNotifyEventSink);
        else
            watching = true;
    }
    if (watching) {
        do
            ReadAndReport(session);
        while (WaitForWork(session) == Wake::Read);

        session.Notify(nullptr, nullptr, 0, 0, nullptr);
        if (app.m_previous) {
            for (int i = 0; i < app.m_previous->GetSize(); ++i)
                SendContact(DastrelEventContactRemoved, *app.m_previous->GetAt(i));
        }
        app.m_previous.reset();
    }
    session.Logout();
    session.Uninitialize();
}

// The program frees the library once this thread has ended. A sink MAPI
// still holds after the log-out (a provider that releases it late, or never)
// could then call into code that is gone: the library stays loaded instead.
void KeepLoadedWhileMapiHoldsASink()
{
    const DWORD start = GetTickCount();
    while (CMAPISink::Activity() != 0 && GetTickCount() - start < kSinkReleaseWaitMs)
        Sleep(10);
    const LONG held = CMAPISink::Activity();
    if (held == 0)
        return;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&ContactsThreadProc), &self);
    std::printf("Dastrel: MAPI still holds %ld sink(s); the library stays loaded\n", static_cast<long>(held));
}

} // namespace

namespace {

void RunWorker()
{
    char path[256];
    GetMAPIDllPath(path, sizeof(path));
    CMapiLibrary library;
    if (!path[0] || !library.Load(path)) {
        SendError(DastrelErrorUnableToLoadMapiDll);
        return;
    }
    {
        CMAPISession session(&library);
        RunSession(session);
    }
    KeepLoadedWhileMapiHoldsASink();
    Send(DastrelEventStopped, CAnsiString(), nullptr, 0);
    library.Unload();
}

} // namespace

DWORD WINAPI ContactsThreadProc(void* module)
{
    RunWorker();
    // The worker's hold may be the library's last: the thread leaves through
    // the system, not through code that the unload removes.
    if (module != nullptr)
        FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
    return 0;
}

ULONG WINAPI OnContactsFolderModified(void*, ULONG count, LPNOTIFICATION notifications)
{
    std::wprintf(L"OnModified [%u]\n", static_cast<unsigned>(count));
    if (count == 0 || !notifications)
        return 0;
    const NOTIFICATION& first = notifications[0];
    if (first.ulEventType != fnevObjectModified || first.info.obj.ulObjType != MAPI_FOLDER)
        return 0;
    const OBJECT_NOTIFICATION& object = first.info.obj;
    if (!object.lpEntryID || object.cbEntryID == 0 || object.cbEntryID > kMaxEntryIdBytes)
        return 0;
    CDastrelApp& app = DastrelApp();
    app.AddNotifiedFolder(reinterpret_cast<const BYTE*>(object.lpEntryID), object.cbEntryID);
    SetEvent(app.m_refreshEvent);
    return 0;
}
