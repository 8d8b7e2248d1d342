#pragma once
// Locks and events over the Win32 kernel objects: CCriticalSection, CMutex,
// CEvent, with CSingleLock to take any of them for a scope.
//
// Lock (timeout in ms, INFINITE to wait for ever) answers true when the object
// was acquired: for a mutex also when its previous owner ended without
// releasing it. A critical section honours a finite timeout by polling.
// Creation failures leave the object without a handle; its Lock then fails.
//
// Scoped locking everywhere in the program is std::scoped_lock: Windows code
// guards with CCriticalSection (lock/unlock/try_lock make it usable there),
// portable code with std::mutex. CSingleLock stays for code written against
// the framework vocabulary.

#include <windows.h>

class CSyncObject
{
public:
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;
    virtual ~CSyncObject();

    virtual BOOL Lock(DWORD timeout = INFINITE);
    virtual BOOL Unlock() = 0;
    virtual BOOL Unlock(LONG count, LPLONG previousCount = nullptr);

    operator HANDLE() const { return m_hObject; }
    HANDLE m_hObject = nullptr;

protected:
    CSyncObject() = default;
};

class CCriticalSection : public CSyncObject
{
public:
    CCriticalSection() { InitializeCriticalSection(&m_sect); }
    ~CCriticalSection() override { DeleteCriticalSection(&m_sect); }

    BOOL Lock()
    {
        EnterCriticalSection(&m_sect);
        return TRUE;
    }
    BOOL Lock(DWORD timeout) override;
    BOOL Unlock() override
    {
        LeaveCriticalSection(&m_sect);
        return TRUE;
    }
    using CSyncObject::Unlock;

    // Standard lockable interface, for std::scoped_lock.
    void lock() { EnterCriticalSection(&m_sect); }
    void unlock() { LeaveCriticalSection(&m_sect); }
    bool try_lock() { return TryEnterCriticalSection(&m_sect) != FALSE; }

    operator CRITICAL_SECTION*() { return &m_sect; }
    CRITICAL_SECTION m_sect;
};

class CMutex : public CSyncObject
{
public:
    explicit CMutex(BOOL initiallyOwn = FALSE, LPCSTR name = nullptr,
                    LPSECURITY_ATTRIBUTES attributes = nullptr);
    BOOL Unlock() override;
    using CSyncObject::Unlock;
};

class CEvent : public CSyncObject
{
public:
    explicit CEvent(BOOL initiallySet = FALSE, BOOL manualReset = FALSE, LPCSTR name = nullptr,
                    LPSECURITY_ATTRIBUTES attributes = nullptr);
    BOOL SetEvent();
    BOOL ResetEvent();
    BOOL Unlock() override { return TRUE; }
    using CSyncObject::Unlock;
};

// Takes one synchronisation object, and releases it at the end of the scope
// when it holds it.
class CSingleLock
{
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    ~CSingleLock() { Unlock(); }

    // A lock already held is not taken twice.
    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return m_acquired; }

private:
    CSyncObject* m_object;
    bool m_acquired = false;
};
