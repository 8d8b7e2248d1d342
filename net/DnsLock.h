#pragma once
// The owner's lock object of the DNS services: any synchronisation object of
// the framework, taken with an infinite wait around their call-backs.
#if __has_include("framework/Sync.h")
#include "framework/Sync.h"
#else
#include <windows.h>
// Until the framework's locks are in the tree: the part of their base class
// these services use.
class CSyncObject
{
public:
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;
    virtual ~CSyncObject() = default;
    virtual BOOL Lock(DWORD timeout = INFINITE) = 0;
    virtual BOOL Unlock() = 0;

protected:
    CSyncObject() = default;
};
#endif
