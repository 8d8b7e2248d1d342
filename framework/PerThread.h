#pragma once
// One object of T per thread, made on first use and deleted when the thread
// ends.
//
// Not a C++ thread_local: with this compiler's emulated thread storage the
// destructor of a thread_local object can run after the thread's storage block
// has been freed, and writes into freed heap (seen as heap corruption in the
// next thread that starts). The system's fiber-local slots call their clean-up
// at thread end while the thread still stands.
#ifdef _WIN32
#include <windows.h>
#endif

namespace framework {

template <class T> T& PerThread()
{
#ifdef _WIN32
    static const DWORD slot = ::FlsAlloc([](void* object) { delete static_cast<T*>(object); });
    auto* mine = static_cast<T*>(::FlsGetValue(slot));
    if (mine == nullptr) {
        mine = new T;
        // late in a thread's end the slot may refuse: the object then lives on
        ::FlsSetValue(slot, mine);
    }
    return *mine;
#else
    thread_local T mine;
    return mine;
#endif
}

} // namespace framework
