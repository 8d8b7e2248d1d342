#pragma once
// Move-only owners of Windows resources, one per release function. An owner
// releases its value exactly once: on destruction, Reset or Put; Release hands
// the value back without releasing it. Copies are refused so no value can be
// released twice.
#include <winsock2.h>
#include <windows.h>

#include <utility>

template <class Traits> class CUniqueResource
{
public:
    using Value = typename Traits::Value;

    CUniqueResource() = default;
    explicit CUniqueResource(Value value) : m_value(value) {}
    CUniqueResource(const CUniqueResource&) = delete;
    CUniqueResource& operator=(const CUniqueResource&) = delete;
    CUniqueResource(CUniqueResource&& other) noexcept : m_value(other.Release()) {}
    CUniqueResource& operator=(CUniqueResource&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    ~CUniqueResource() { Reset(); }

    Value Get() const { return m_value; }
    explicit operator bool() const { return !Traits::IsEmpty(m_value); }

    // Gives up ownership: the caller releases the value.
    Value Release() { return std::exchange(m_value, Traits::Empty()); }

    void Reset(Value value = Traits::Empty())
    {
        Value old = std::exchange(m_value, value);
        if (!Traits::IsEmpty(old))
            Traits::Free(old);
    }

    // For out-parameters: releases the value held, then lends its address.
    Value* Put()
    {
        Reset();
        return &m_value;
    }

private:
    Value m_value = Traits::Empty();
};

struct HandleTraits
{
    using Value = HANDLE;
    static Value Empty() { return nullptr; }
    // Functions disagree on their failure value; neither is a handle to close.
    static bool IsEmpty(Value v) { return v == nullptr || v == INVALID_HANDLE_VALUE; }
    static void Free(Value v) { CloseHandle(v); }
};

struct SocketTraits
{
    using Value = SOCKET;
    static Value Empty() { return INVALID_SOCKET; }
    static bool IsEmpty(Value v) { return v == INVALID_SOCKET; }
    static void Free(Value v) { closesocket(v); }
};

struct ModuleTraits
{
    using Value = HMODULE;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value v) { return v == nullptr; }
    static void Free(Value v) { FreeLibrary(v); }
};

struct RegKeyTraits
{
    using Value = HKEY;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value v) { return v == nullptr; }
    static void Free(Value v) { RegCloseKey(v); }
};

struct FindHandleTraits
{
    using Value = HANDLE;
    static Value Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Value v) { return v == nullptr || v == INVALID_HANDLE_VALUE; }
    static void Free(Value v) { FindClose(v); }
};

struct GdiObjectTraits
{
    using Value = HGDIOBJ;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value v) { return v == nullptr; }
    static void Free(Value v) { DeleteObject(v); }
};

// WinInet handles (HINTERNET: session, connection, request or reply). Closed
// in Internet.cpp, so this header need not include wininet.h, which cannot
// meet winhttp.h in one source file.
struct InternetHandleTraits
{
    using Value = void*;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value v) { return v == nullptr; }
    static void Free(Value v);
};

using CUniqueHandle = CUniqueResource<HandleTraits>;
using CUniqueSocket = CUniqueResource<SocketTraits>;
using CUniqueModule = CUniqueResource<ModuleTraits>;
using CUniqueRegKey = CUniqueResource<RegKeyTraits>;
using CUniqueFindHandle = CUniqueResource<FindHandleTraits>;
using CUniqueGdiObject = CUniqueResource<GdiObjectTraits>;
using CUniqueInternetHandle = CUniqueResource<InternetHandleTraits>;
