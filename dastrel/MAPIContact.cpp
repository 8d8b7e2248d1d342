/*
 * Opens one message by entry identifier through a borrowed session and reads its properties. Open
 * keeps the message and a copy of the identifier until Close or the next Open; the string getters
 * go through GetProperty and free its buffer with the owner's library. The session must therefore
 * outlive the contact's use.
 */
#include "dastrel/MAPIContact.h"

#include "dastrel/MAPISession.h"
#include "dastrel/MapiLibrary.h"

CMAPIContact::~CMAPIContact()
{
    Close();
}

bool CMAPIContact::Open(CMAPISession* owner, ULONG size, LPENTRYID id)
{
    // Closing first lets one object serve successive rows; when opening fails, no earlier message
    // or identifier remains.
    Close();
    m_owner = owner;
    if (!owner || !owner->GetSession() || !id || size == 0)
        return false;
    ULONG type = 0;
    LPUNKNOWN object = nullptr;
    if (owner->GetSession()->OpenEntry(size, id, nullptr, MAPI_BEST_ACCESS, &type, &object) != S_OK ||
        !object) {
        if (object)
            object->Release();
        return false;
    }
    m_message = reinterpret_cast<LPMESSAGE>(object);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(id);
    m_entryId.assign(bytes, bytes + size);
    return true;
}

void CMAPIContact::Close()
{
    m_entryId.clear();
    if (m_message)
        m_message->Release();
    m_message = nullptr;
    m_owner = nullptr;
}

HRESULT CMAPIContact::GetProperty(ULONG tag, LPSPropValue* value)
{
    *value = nullptr;
    if (!m_message)
        return MAPI_E_CALL_FAILED;
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    return m_message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, value);
}

bool CMAPIContact::GetPropertyString(std::wstring& out, ULONG tag)
{
    out.clear();
    LPSPropValue value = nullptr;
    const HRESULT hr = GetProperty(tag, &value);
    const bool ok = hr == S_OK && value;
    if (ok) {
        if (const wchar_t* text = GetValidString(value))
            out = text;
    }
    // GetProps can return a buffer along with a warning, for example when the property is missing,
    // so it is freed whether or not ok is set.
    if (value && m_owner)
        m_owner->GetLibrary()->FreeBuffer(value);
    return ok;
}

bool CMAPIContact::GetName(std::wstring& out, ULONG tag)
{
    switch (tag) {
    case PR_DISPLAY_NAME_W:
    case PR_GIVEN_NAME_W:
    case PR_MIDDLE_NAME_W:
    case PR_SURNAME_W:
    case PR_INITIALS_W:
        return GetPropertyString(out, tag);
    default:
        out.clear();
        return false;
    }
}
