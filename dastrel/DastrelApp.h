#pragma once
// The library's application object and the process-wide state behind the
// exports. Created when the library is loaded (DllMain), torn down when it is
// unloaded, which the program does only after the worker has ended.
//
// Threads: the exports run on the program's thread and take no lock; the
// call-back and context are written before the worker exists and cleared only
// at unload. The previous contact list and the folder name belong to the
// worker. The notified folders are shared with MAPI's notification thread
// under m_notifiedLock (taken alone, never with another lock).
#include "dastrel/Contact.h"
#include "dastrel/DastrelApi.h"
#include "framework/Handles.h"
#include "framework/Sync.h"

#include <memory>
#include <string>
#include <vector>

class CDastrelApp
{
public:
    // Creates the two events and the heap of the boundary strings; always succeeds.
    BOOL InitInstance();
    // Clears call-back and context, closes the events.
    int ExitInstance();

    // Entry identifiers of folders MAPI reported modified since the worker
    // last looked. `overflow` says more were reported than kept.
    struct TNotifiedFolders
    {
        std::vector<std::vector<BYTE>> folders;
        bool overflow = false;
    };
    void AddNotifiedFolder(const BYTE* id, ULONG size);
    TNotifiedFolders TakeNotifiedFolders();

    CUniqueHandle m_thread;
    DastrelCallback m_callback = nullptr;
    void* m_context = nullptr;
    HANDLE m_stopEvent = nullptr;    // auto-reset
    HANDLE m_refreshEvent = nullptr; // auto-reset
    std::unique_ptr<CContactArray> m_previous;
    std::wstring m_folderName;

private:
    CCriticalSection m_notifiedLock;
    TNotifiedFolders m_notified;
};

CDastrelApp& DastrelApp();
