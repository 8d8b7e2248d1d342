#include "contacts/ContactSourceReaders.h"

#include <commctrl.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <mutex>
#include <string>

#include "contacts/ImportText.h"
#include "framework/Handles.h"

// {0006F03A-0000-0000-C000-000000000046}
const CLSID kOutlookApplicationClass = {
    0x0006F03A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {B69003B3-C55E-4B48-836C-BC5946FC3B28}
const CLSID kMessengerClass = {0xB69003B3, 0xC55E, 0x4B48, {0x83, 0x6C, 0xBC, 0x59, 0x46, 0xFC, 0x3B, 0x28}};

namespace import_readers {

using ReadFn = void (*)(TState& state);

struct TState
{
    std::mutex lock;
    HWND window = nullptr;
    UINT message = 0;
    HWND progress = nullptr;
    CUniqueHandle stop;
    ReadFn read = nullptr;
    std::atomic<bool> abandoned{false};
    std::atomic<bool> running{false};
    // written under the lock
    std::vector<CString> lines;
    int status = 0;
    CString statusText;

    bool Stopping() const { return ::WaitForSingleObject(stop.Get(), 0) == WAIT_OBJECT_0; }
    void SetStatus(int value, const char* text = nullptr)
    {
        std::scoped_lock guard(lock);
        status = value;
        if (text != nullptr)
            statusText = text;
    }
};

namespace {

// One COM reference, released at the end of its scope.
class CDispatch
{
public:
    CDispatch() = default;
    explicit CDispatch(IDispatch* p) : m_p(p) {}
    ~CDispatch() { Reset(); }
    CDispatch(const CDispatch&) = delete;
    CDispatch& operator=(const CDispatch&) = delete;
    CDispatch(CDispatch&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CDispatch& operator=(CDispatch&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    void Reset()
    {
        if (m_p != nullptr)
            m_p->Release();
        m_p = nullptr;
    }
    IDispatch* Get() const { return m_p; }
    IDispatch** Put()
    {
        Reset();
        return &m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    IDispatch* m_p = nullptr;
};

// The outcome of one call into the other program.
struct TCall
{
    HRESULT hr = S_OK;
    CString error; // the description of a raised error
};

class CVariant
{
public:
    CVariant() { ::VariantInit(&v); }
    ~CVariant() { ::VariantClear(&v); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
    VARIANT v;
};

TCall Invoke(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* result,
             VARIANT* arguments = nullptr, UINT count = 0)
{
    TCall call;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    call.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(call.hr))
        return call;
    DISPPARAMS parameters{arguments, nullptr, count, 0};
    EXCEPINFO exception{};
    call.hr =
        object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result, &exception, nullptr);
    if (call.hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn != nullptr)
            exception.pfnDeferredFillIn(&exception);
        call.error =
            exception.bstrDescription != nullptr ? CString(exception.bstrDescription) : CString("COM error");
        ::SysFreeString(exception.bstrDescription);
        ::SysFreeString(exception.bstrSource);
        ::SysFreeString(exception.bstrHelpFile);
    }
    return call;
}

// A property or method that gives an object; false when there is none.
bool GetObject(IDispatch* object, const wchar_t* name, WORD flags, CDispatch& out, TCall& call,
               VARIANT* arguments = nullptr, UINT count = 0)
{
    CVariant result;
    call = Invoke(object, name, flags, &result.v, arguments, count);
    out.Reset();
    if (FAILED(call.hr) || result.v.vt != VT_DISPATCH || result.v.pdispVal == nullptr)
        return false;
    result.v.pdispVal->AddRef();
    *out.Put() = result.v.pdispVal;
    return true;
}

bool GetText(IDispatch* object, const wchar_t* name, CString& out, TCall& call)
{
    CVariant result;
    call = Invoke(object, name, DISPATCH_PROPERTYGET, &result.v);
    if (FAILED(call.hr))
        return false;
    if (FAILED(::VariantChangeType(&result.v, &result.v, 0, VT_BSTR)))
        return false;
    out = result.v.bstrVal != nullptr ? CString(result.v.bstrVal) : CString();
    return true;
}

bool GetNumber(IDispatch* object, const wchar_t* name, long& out, TCall& call)
{
    CVariant result;
    call = Invoke(object, name, DISPATCH_PROPERTYGET, &result.v);
    if (FAILED(call.hr) || FAILED(::VariantChangeType(&result.v, &result.v, 0, VT_I4)))
        return false;
    out = result.v.lVal;
    return true;
}

constexpr long kContactItemClass = 40; // the object model's class of a contact

void ReadOutlook(TState& state)
{
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        std::scoped_lock guard(state.lock);
        state.status = 2;
    }
    CString text;
    int invalid = 0;
    long count = 0;
    auto raised = [&](const TCall& call) {
        if (call.hr != DISP_E_EXCEPTION)
            return false;
        text.Format("6;%s;Outlook Error", call.error.GetString());
        return true;
    };
    do {
        CDispatch app;
        if (FAILED(::CoCreateInstance(kOutlookApplicationClass, nullptr, CLSCTX_ALL, IID_IDispatch,
                                      reinterpret_cast<void**>(app.Put()))) ||
            !app) {
            text = "1;Unable to instantiate Outlook.;Outlook Error";
            break;
        }
        TCall call;
        CVariant mapi;
        mapi.v.vt = VT_BSTR;
        mapi.v.bstrVal = ::SysAllocString(L"MAPI");
        CDispatch space, folder, items;
        if (!GetObject(app.Get(), L"GetNamespace", DISPATCH_METHOD, space, call, &mapi.v, 1)) {
            if (!raised(call))
                text = "2;Could not find default contacts folder.;Outlook Error";
            break;
        }
        CVariant which;
        which.v.vt = VT_I4;
        which.v.lVal = 10; // the contacts folder
        if (!GetObject(space.Get(), L"GetDefaultFolder", DISPATCH_METHOD, folder, call, &which.v, 1)) {
            if (!raised(call))
                text = "2;Could not find default contacts folder.;Outlook Error";
            break;
        }
        if (!GetObject(folder.Get(), L"Items", DISPATCH_PROPERTYGET, items, call)) {
            if (!raised(call))
                text = "5;Unable to get Contact Items.;Outlook Error";
            break;
        }
        if (!GetNumber(items.Get(), L"Count", count, call) && raised(call))
            break;
        if (state.progress != nullptr) {
            ::PostMessageA(state.progress, PBM_SETRANGE32, 0, count);
            ::PostMessageA(state.progress, PBM_SETPOS, 0, 0);
            ::PostMessageA(state.progress, PBM_SETSTEP, 1, 0);
        }
        state.SetStatus(1);
        CDispatch item;
        GetObject(items.Get(), L"GetFirst", DISPATCH_METHOD, item, call);
        while (item && !state.Stopping()) {
            long itemClass = 0;
            if (!GetNumber(item.Get(), L"Class", itemClass, call) && raised(call))
                break;
            if (itemClass == kContactItemClass) {
                if (state.progress != nullptr)
                    ::PostMessageA(state.progress, PBM_STEPIT, 0, 0);
                TOutlookContactValues values;
                const std::pair<const wchar_t*, CString*> names[] = {
                    {L"FirstName", &values.firstName}, {L"MiddleName", &values.middleName},
                    {L"LastName", &values.lastName},   {L"CompanyName", &values.companyName},
                    {L"Email1Address", &values.email},
                };
                bool failed = false;
                for (const auto& [name, field] : names)
                    failed = failed || (!GetText(item.Get(), name, *field, call) && raised(call));
                for (int i = 0; i < kOutlookPhoneProperties && !failed; ++i) {
                    const CString property = kOutlookPhoneTable[i].property;
                    std::wstring wide(property.GetString(), property.GetString() + property.GetLength());
                    failed = !GetText(item.Get(), wide.c_str(), values.phones[i], call) && raised(call);
                }
                if (failed)
                    break;
                int numbers = 0;
                const CString line = BuildOutlookContactLine(values, &numbers);
                if (numbers > 0 || !values.email.IsEmpty()) {
                    std::scoped_lock guard(state.lock);
                    state.lines.push_back(line);
                } else {
                    ++invalid;
                }
            }
            if (!GetObject(items.Get(), L"GetNext", DISPATCH_METHOD, item, call) && raised(call))
                break;
        }
    } while (false);

    if (text.IsEmpty())
        text.Format("0;Count(%d) Invalid(%d), ;Outlook Contacts", static_cast<int>(count), invalid);
    std::scoped_lock guard(state.lock);
    state.statusText = text;
    if (text[0] != '0' && text[0] != '6')
        state.status = 2;
    if (state.lines.empty() && state.status == 1 && text[0] == '0') {
        state.status = 2;
        state.statusText =
            "7;No contacts found, if you believe this is incorrect...\r\nTry to restart outlook and "
            "import once again.;Outlook Contacts";
    }
    if (SUCCEEDED(init))
        ::CoUninitialize();
}

void ReadMessenger(TState& state)
{
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    state.SetStatus(2);
    do {
        CDispatch messenger;
        const HRESULT hr = ::CoCreateInstance(kMessengerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                              reinterpret_cast<void**>(messenger.Put()));
        if (hr == REGDB_E_CLASSNOTREG || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            state.SetStatus(4);
            break;
        }
        if (FAILED(hr) || !messenger)
            break;
        TCall call;
        CDispatch contacts;
        long count = 0;
        if (!GetObject(messenger.Get(), L"MyContacts", DISPATCH_PROPERTYGET, contacts, call) ||
            !GetNumber(contacts.Get(), L"Count", count, call))
            break;
        for (long i = 0; i < count && !state.Stopping(); ++i) {
            CVariant index;
            index.v.vt = VT_I4;
            index.v.lVal = i;
            CDispatch contact;
            if (!GetObject(contacts.Get(), L"Item", DISPATCH_METHOD, contact, call, &index.v, 1))
                continue;
            CString signIn, friendly;
            if (!GetText(contact.Get(), L"SigninName", signIn, call) ||
                !GetText(contact.Get(), L"FriendlyName", friendly, call))
                continue;
            std::scoped_lock guard(state.lock);
            state.lines.push_back(BuildMessengerLine(friendly, signIn));
            state.status = 1;
        }
    } while (false);
    if (SUCCEEDED(init))
        ::CoUninitialize();
}

} // namespace
} // namespace import_readers

using import_readers::TState;

CContactSourceReader::~CContactSourceReader()
{
    Stop();
}

DWORD WINAPI CContactSourceReader::ThreadMain(void* parameter)
{
    std::unique_ptr<std::shared_ptr<TState>> owned(static_cast<std::shared_ptr<TState>*>(parameter));
    const std::shared_ptr<TState> state = *owned;
    state->read(*state);
    state->running = false;
    if (!state->abandoned && state->window != nullptr)
        ::SendNotifyMessageA(state->window, state->message, static_cast<WPARAM>(state->status),
                             reinterpret_cast<LPARAM>(&state->lines));
    return 0;
}

void CContactSourceReader::Start(HWND window, UINT message, HWND progress)
{
    Stop();
    auto state = std::make_shared<TState>();
    state->window = window;
    state->message = message;
    state->progress = progress;
    state->stop.Reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    state->read = dynamic_cast<COutlookContactsReader*>(this) != nullptr ? &import_readers::ReadOutlook
                                                                         : &import_readers::ReadMessenger;
    state->running = true;
    m_state = state;
    auto* parameter = new std::shared_ptr<TState>(state);
    m_thread = ::CreateThread(nullptr, 0, &CContactSourceReader::ThreadMain, parameter, 0, nullptr);
    if (m_thread == nullptr) {
        delete parameter;
        state->running = false;
        state->status = 2;
    }
}

bool CContactSourceReader::Stop(DWORD boundMs)
{
    if (m_thread == nullptr)
        return true;
    ::SetEvent(m_state->stop.Get());
    const bool ended = ::WaitForSingleObject(m_thread, boundMs) == WAIT_OBJECT_0;
    if (!ended)
        m_state->abandoned = true; // it ends on its own, holding its own share
    ::CloseHandle(m_thread);
    m_thread = nullptr;
    return ended;
}

std::vector<CString> CContactSourceReader::GetLines() const
{
    if (!m_state || m_state->running)
        return {};
    std::scoped_lock guard(m_state->lock);
    return m_state->lines;
}

bool COutlookContactsReader::GetStatusText(CString& message, CString& caption) const
{
    if (!m_state)
        return false;
    std::scoped_lock guard(m_state->lock);
    const CString& text = m_state->statusText;
    const int first = text.Find(';');
    if (first < 0)
        return false;
    const int second = text.Find(';', first + 1);
    message = second < 0 ? text.Mid(first + 1) : text.Mid(first + 1, second - first - 1);
    if (second >= 0)
        caption = text.Mid(second + 1);
    return true;
}
