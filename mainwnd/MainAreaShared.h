#pragma once
// What several of the main window's area files share: the trace line, the
// kernel's calls lock held for one piece of work, the command-line switches
// and the window's own timers.
#include <windows.h>

#include "framework/Sync.h"
#include "kernel/Kernel.h"
#include "skin/SkinShell.h"

namespace main_area {

inline void TraceLine(const char* text)
{
    if (ISkinShell* shell = GetSkinShell())
        shell->Trace(text);
}

// Holds the kernel's calls lock for one piece of work.
class CCallsLock
{
public:
    explicit CCallsLock(CKernel& kernel) : m_lock(*kernel.GetLockPointer()) { m_lock.Lock(INFINITE); }
    ~CCallsLock() { m_lock.Unlock(); }
    CCallsLock(const CCallsLock&) = delete;
    CCallsLock& operator=(const CCallsLock&) = delete;

private:
    CSyncObject& m_lock;
};

inline bool HasOption(const char* name)
{
    ISkinShell* shell = GetSkinShell();
    return shell && shell->HasCommandLineOption(name);
}

} // namespace main_area
