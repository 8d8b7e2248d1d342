#pragma once
// One contact message opened through a session. Owns the message and a copy
// of its entry identifier; the session is only borrowed. Worker thread only.
#include <windows.h>

#include <mapix.h>

#include <string>
#include <vector>

class CMAPISession;

class CMAPIContact
{
public:
    CMAPIContact() = default;
    CMAPIContact(const CMAPIContact&) = delete;
    CMAPIContact& operator=(const CMAPIContact&) = delete;
    ~CMAPIContact();

    bool Open(CMAPISession* owner, ULONG size, LPENTRYID id);
    void Close();

    // IMAPIProp::GetProps of one tag; the caller frees *value with the session's library.
    HRESULT GetProperty(ULONG tag, LPSPropValue* value);
    // True only for a value read without warnings; out is then its string.
    bool GetPropertyString(std::wstring& out, ULONG tag);
    // For the name tags (display, given, middle, surname, initials) only.
    bool GetName(std::wstring& out, ULONG tag);

    LPMESSAGE GetMessage() const { return m_message; }
    CMAPISession* GetOwner() const { return m_owner; }
    const std::vector<BYTE>& GetEntryId() const { return m_entryId; }

private:
    CMAPISession* m_owner = nullptr;
    LPMESSAGE m_message = nullptr;
    std::vector<BYTE> m_entryId;
};
