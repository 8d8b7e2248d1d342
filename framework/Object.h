#pragma once
// CObject and run-time class information: the root of the window classes.
//
// A class that names itself with DECLARE_DYNAMIC/IMPLEMENT_DYNAMIC answers
// IsKindOf; with DECLARE_DYNCREATE/IMPLEMENT_DYNCREATE it can also be built
// from its CRuntimeClass alone (RUNTIME_CLASS(CSomeWnd)->CreateObject()),
// which is how windows and threads are created by class.

#include <windows.h>

class CObject;

struct CRuntimeClass
{
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();       // null for a class that cannot be built by class
    CRuntimeClass* (*m_pfnGetBaseClass)(); // null for CObject

    // A new object of the class on the heap, or null when the class has no creator.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    CRuntimeClass* GetBaseClass() const { return m_pfnGetBaseClass ? m_pfnGetBaseClass() : nullptr; }
};

class CObject
{
public:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    virtual ~CObject() = default;

    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;

    static CRuntimeClass classCObject;

protected:
    CObject() = default;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

#define DECLARE_DYNAMIC(cls)                                                                                 \
public:                                                                                                      \
    static CRuntimeClass class##cls;                                                                         \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls)                                                                               \
    DECLARE_DYNAMIC(cls)                                                                                     \
    static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_(cls, base, create)                                                           \
    CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), create,                            \
                                     []() -> CRuntimeClass* { return RUNTIME_CLASS(base); }};                \
    CRuntimeClass* cls::GetRuntimeClass() const                                                              \
    {                                                                                                        \
        return RUNTIME_CLASS(cls);                                                                           \
    }

#define IMPLEMENT_DYNAMIC(cls, base) IMPLEMENT_RUNTIMECLASS_(cls, base, nullptr)

#define IMPLEMENT_DYNCREATE(cls, base)                                                                       \
    CObject* cls::CreateObject()                                                                             \
    {                                                                                                        \
        return new cls;                                                                                      \
    }                                                                                                        \
    IMPLEMENT_RUNTIMECLASS_(cls, base, &cls::CreateObject)

// The object as the class when it is one, else null.
#define DYNAMIC_DOWNCAST(cls, object) (::framework::DynamicDowncast<cls>(RUNTIME_CLASS(cls), object))

namespace framework {
template <class T> T* DynamicDowncast(const CRuntimeClass* cls, CObject* object)
{
    return object && object->IsKindOf(cls) ? static_cast<T*>(object) : nullptr;
}
} // namespace framework
