#pragma once
// What the connection needs of the kernel's per-user stores: the settings
// store, the contact list with the contact groups, and the web configuration.
// The stores themselves come with their own work; until then the application
// (or a test) hands objects implementing these to CKernel::Attach, and a store
// not given is skipped. All are called with the kernel lock held.
#include <cstdint>

#include "framework/String.h"

class IUserSettings
{
public:
    // Loads the settings of the user (saving pending changes of the last one).
    virtual void Load(const char* userName) = 0;
    // Back to the defaults, after saving pending changes.
    virtual void SetDefaults() = 0;
    // The proxy authentication switch with the proxy's user name and password.
    virtual void GetProxyAuthentication(bool& enabled, CString& userName, CString& password) = 0;
    // The name of the own display picture, empty when none.
    virtual CString GetMyDisplayPicture() = 0;

protected:
    ~IUserSettings() = default;
};

class IContactLists
{
public:
    // Empties the contact list and the contact group list.
    virtual void RemoveAll() = 0;

protected:
    ~IContactLists() = default;
};

class IWebConfig
{
public:
    // (context, changed): the fetch ended; changed when the reply changed values.
    using CompletionFn = void (*)(void* context, bool changed);

    // Fetches the configuration for the user on a thread of its own; the
    // completion runs on that thread, never inside Start. Without a web
    // configuration a connection attempt goes on at once, as if an empty one
    // had loaded.
    virtual void Start(const char* userName, bool force, CompletionFn completion, void* context) = 0;
    virtual bool GetFlag(const char* key) = 0;
    // The value of the key as a number; defaultValue when not set.
    virtual int32_t GetInt(const char* key, int32_t defaultValue) = 0;

protected:
    ~IWebConfig() = default;
};
