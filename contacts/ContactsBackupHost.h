#pragma once
// What the contacts backup asks of the client kernel, the application shell
// and the main window. The main window supplies the implementation when it
// creates the backup; the calls of the contact list and AddContact are made
// from the worker threads, the others from the thread that calls Start or
// constructs the backup.

#include "framework/String.h"

#include <windows.h>

#include <cstdint>

class CContactRecord;

class IContactsBackupHost
{
public:
    virtual ~IContactsBackupHost() = default;

    // --- the kernel's contact list (every call takes the kernel lock)
    // A copy of the contact with this key; type 0 looks for a user, then a
    // phone contact. Whether one was found.
    virtual bool Exists(const CString& key, int type, CContactRecord* contact) = 0;
    // Copies of the contacts in the list's key order (user name, then type);
    // GetNext gives the one after the contact whose key `contact` holds.
    virtual bool GetFirst(CContactRecord* contact) = 0;
    virtual bool GetNext(CContactRecord* contact) = 0;

    // --- the kernel's requests
    // Sends the add-contact request while logged on; the answer comes to the
    // owner as `message`. False when nothing was sent.
    virtual bool AddContact(HWND owner, UINT message, std::uint16_t* transaction,
                            CContactRecord* contact) = 0;

    // --- registry of the kernel's services (failures are not reported)
    virtual CString RegReadString(HKEY root, const CString& path, const CString& name,
                                  const CString& defaultValue) = 0;
    virtual void RegWriteString(HKEY root, const CString& path, const CString& name,
                                const CString& value) = 0;

    // --- the shell and the main window
    // The string-table text of the id, through the active language file.
    virtual CString LoadTranslatedString(UINT id) = 0;
    // A copy of the user's own profile record.
    virtual void GetOwnRecord(CContactRecord* record) = 0;
};
