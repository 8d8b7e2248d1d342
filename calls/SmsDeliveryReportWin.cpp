/*
 * Reads the delivery status out of a report with the system's XML parser. The text is checked for
 * a document type first, then widened, loaded into a DOM document and queried for the status node.
 * Small owners release the COM pointers, strings and COM itself on every return path.
 */
#include "calls/SmsDeliveryReport.h"

#include <windows.h>

#include <msxml2.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The system's DOM document (MSXML 3).
const CLSID kDomDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// IXMLDOMDocument2, which mingw's uuid library lacks.
const IID kDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

template <class T> struct ComPtr
{
    // Filled through its address by calls that return an interface; use it once, since a second
    // fill would lose the first reference.
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr()
    {
        if (p != nullptr)
            p->Release();
    }
};

struct Bstr
{
    BSTR s = nullptr;
    explicit Bstr(const wchar_t* text) : s(SysAllocString(text)) {}
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s); }
};

// Initialises COM for the call when the thread had not, and undoes it.
struct ComScope
{
    bool ours = false;
    ComScope()
    {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE, for a thread already initialised, also succeeds and needs its own
        // CoUninitialize. A thread in another mode fails here and is left alone.
        ours = SUCCEEDED(hr);
    }
    ~ComScope()
    {
        if (ours)
            CoUninitialize();
    }
};

std::wstring Widen(const char* text)
{
    // Length -1 makes the count include the terminator, which the resize below drops again.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(size_t(length) - 1);
    return wide;
}

} // namespace

bool ParseSmsDeliveryStatus(const char* xml, int32_t& status)
{
    if (xml == nullptr || DeclaresDocumentType(xml))
        return false;
    // Declared before the COM pointers so that it is destroyed after them: they must be released
    // before COM is uninitialised.
    ComScope com;
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(CoCreateInstance(kDomDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&document.p))))
        return false;
    // These settings govern parsing, so they come before loadXML.
    document.p->put_async(VARIANT_FALSE);
    document.p->put_resolveExternals(VARIANT_FALSE);
    document.p->put_validateOnParse(VARIANT_FALSE);
    ComPtr<IXMLDOMDocument2> document2;
    if (SUCCEEDED(document.p->QueryInterface(kDomDocument2, reinterpret_cast<void**>(&document2.p)))) {
        VARIANT on;
        VariantInit(&on);
        on.vt = VT_BOOL;
        on.boolVal = VARIANT_TRUE;
        Bstr name(L"ProhibitDTD");
        // The result is ignored; the doctype check after loading covers a parser that does not
        // take the property.
        document2.p->setProperty(name.s, on);
    }
    const std::wstring text = Widen(xml);
    Bstr source(text.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (source.s == nullptr || FAILED(document.p->loadXML(source.s, &loaded)) || loaded != VARIANT_TRUE)
        return false;
    // A parser that let a declaration through still gives it up here.
    ComPtr<IXMLDOMDocumentType> type;
    if (SUCCEEDED(document.p->get_doctype(&type.p)) && type.p != nullptr)
        return false;
    ComPtr<IXMLDOMNode> node;
    Bstr path(L"//smsdc-notify/notification/Status");
    // No match returns S_FALSE, which SUCCEEDED would accept, hence the comparison with S_OK.
    if (document.p->selectSingleNode(path.s, &node.p) != S_OK || node.p == nullptr)
        return false;
    Bstr value;
    if (FAILED(node.p->get_text(&value.s)) || value.s == nullptr)
        return false;
    // Text that does not begin with a number gives 0. The caller's status is written only on this
    // path.
    status = int32_t(std::wcstol(value.s, nullptr, 10));
    return true;
}
