#pragma once
// Where the kernel's stores write their trace lines (a refused entry, a file
// they could not write): a sink the kernel points at the application's trace.
// Without one, lines go nowhere. Portable.
#include "framework/String.h"

struct TStoreTrace
{
    void (*write)(void* context, const char* text) = nullptr;
    void* context = nullptr;

    void Line(const char* text) const
    {
        if (write != nullptr)
            write(context, text);
    }
    template <typename... Args> void Format(const char* format, const Args&... args) const
    {
        if (write == nullptr)
            return;
        CString text;
        text.Format(format, args...);
        write(context, text);
    }
};

// Where a store tells the user something once (a file it keeps because it
// could not read it): the kernel points it at its notification to the main
// window. tell returns whether the text reached the user.
struct TStoreNotice
{
    bool (*tell)(void* context, const char* text) = nullptr;
    void* context = nullptr;

    bool Tell(const char* text) const { return tell != nullptr && tell(context, text); }
};

// Whom a store tells that everything it holds is on disk now (the kernel
// acknowledges offline messages only then).
struct TStoreSaved
{
    void (*saved)(void* context) = nullptr;
    void* context = nullptr;

    void Tell() const
    {
        if (saved != nullptr)
            saved(context);
    }
};
