#pragma once
// The kernel lock as the stores take it: the kernel's one recursive mutex,
// taken with an infinite wait and shared by the contact list, the group list,
// the history store and the settings store. On Windows the kernel's critical
// section; in the host build (where the portable stores are tested) a
// recursive standard mutex. Both take std::scoped_lock.
#ifdef _WIN32
#include "framework/Sync.h"
using CKernelLock = CCriticalSection;
#else
#include <mutex>
using CKernelLock = std::recursive_mutex;
#endif
