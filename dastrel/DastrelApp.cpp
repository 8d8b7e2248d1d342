/*
 * Keeps the library's one state object, from event creation to teardown, and batches reported
 * folders under a lock until a single take empties them.
 */
#include "dastrel/DastrelApp.h"

#include "dastrel/BoundaryStrings.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// More folders than this waiting for the worker means MAPI is reporting a
// storm; beyond it the worker reads without looking at each folder.
constexpr std::size_t kMaxNotifiedFolders = 64;

} // namespace

CDastrelApp& DastrelApp()
{
    static CDastrelApp app;
    return app;
}

BOOL CDastrelApp::InitInstance()
{
    m_stopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_refreshEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    boundary_heap::Create();
    return TRUE;
}

int CDastrelApp::ExitInstance()
{
    m_callback = nullptr;
    m_context = nullptr;
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
    if (m_refreshEvent)
        CloseHandle(m_refreshEvent);
    m_stopEvent = nullptr;
    m_refreshEvent = nullptr;
    m_previous.reset();
    boundary_heap::Destroy();
    return 0;
}

// Up to 64 distinct identifiers are kept. A repeat of a kept one changes nothing, while a 65th
// distinct one is dropped and sets overflow.
void CDastrelApp::AddNotifiedFolder(const BYTE* id, ULONG size)
{
    std::scoped_lock lock(m_notifiedLock);
    for (const auto& known : m_notified.folders) {
        if (known.size() == size && std::equal(known.begin(), known.end(), id))
            return;
    }
    if (m_notified.folders.size() < kMaxNotifiedFolders)
        m_notified.folders.emplace_back(id, id + size);
    else
        m_notified.overflow = true;
}

CDastrelApp::TNotifiedFolders CDastrelApp::TakeNotifiedFolders()
{
    std::scoped_lock lock(m_notifiedLock);
    // List and overflow flag leave together under the lock, so a report arriving afterwards starts
    // the next batch instead of being lost.
    return std::exchange(m_notified, TNotifiedFolders());
}
