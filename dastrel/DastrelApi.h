#pragma once
// The boundary between the program and Dastrel.dll: the four exports, the
// call-back and the codes that cross. Plain C on both sides, because each
// module carries its own C++ runtime.
//
// Strings crossing into the call-back are DastrelString values: one pointer to
// NUL-terminated text in the system ANSI code page, with a small header in
// front that names the library's own release function. The call-back owns the
// `name` it is given and releases it (DastrelStringRelease) once it has copied
// what it keeps, so the string goes back to the heap it came from, inside the
// library. The number strings and both arrays belong to the library and are
// valid only during the call.
#include <windows.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum DastrelEvent
{
    DastrelEventError = 1,
    DastrelEventContactAdded = 2,
    DastrelEventContactRemoved = 3,
    DastrelEventContactChanged = 4,
    DastrelEventStopped = 5,
    DastrelEventContactsComplete = 6,
};

// Argument 7 of DastrelEventError.
enum DastrelError
{
    DastrelErrorUnableToGetContacts = 100, // never sent
    DastrelErrorUnableToNotifyEventSink = 101,
    DastrelErrorUnableToGetContactsFolder = 102,
    DastrelErrorUnableToOpenMessageStore = 103,
    DastrelErrorUnableToLogonToMapi = 104,
    DastrelErrorUnableToInitializeMapi = 105,
    DastrelErrorUnableToLoadMapiDll = 106,
};

enum DastrelNumberType
{
    DastrelNumberOther = 1,
    DastrelNumberHome = 2,
    DastrelNumberBusiness = 3,
    DastrelNumberMobile = 4,
};

typedef struct DastrelStringData DastrelStringData;
typedef void(WINAPI* DastrelStringReleaseFn)(DastrelStringData* data);

// Lies directly in front of the text.
struct DastrelStringData
{
    DastrelStringReleaseFn release;
    volatile LONG references;
    int length; // bytes before the terminating NUL
};

// Readable as a `const char*`; an array of them as an array of `const char*`.
typedef struct DastrelString
{
    const char* text;
} DastrelString;

static inline DastrelStringData* DastrelStringGetData(DastrelString s)
{
    return s.text ? (DastrelStringData*)(s.text) - 1 : (DastrelStringData*)0;
}

static inline int DastrelStringLength(DastrelString s)
{
    return s.text ? DastrelStringGetData(s)->length : 0;
}

// Gives the receiver's reference back; the string must not be used afterwards.
static inline void DastrelStringRelease(DastrelString* s)
{
    DastrelStringData* data = DastrelStringGetData(*s);
    s->text = 0;
    if (data)
        data->release(data);
}

// Runs on the library's worker thread, one call at a time. numbers and types
// are null for events 1, 3, 5 and 6, else arrays of `count` entries (non-null
// also when count is 0). error is non-zero only for event 1.
typedef void(WINAPI* DastrelCallback)(void* context, int event, DastrelString name,
                                      const DastrelString* numbers, const int* types, int count, int error);

// The exports, bound by name: "_GetVersion", "_Start", "_Stop", "_IsRunning".
typedef bool(WINAPI* DastrelGetVersionFn)(int* major, int* minor, int* build);
typedef bool(WINAPI* DastrelStartFn)(void* context, DastrelCallback callback);
typedef BOOL(WINAPI* DastrelStopFn)(void);
typedef bool(WINAPI* DastrelIsRunningFn)(unsigned milliseconds);

#ifdef __cplusplus
}
#endif
