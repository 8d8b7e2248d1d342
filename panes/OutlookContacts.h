#pragma once
// COutlookContacts: the contact list's two optional groups. The Outlook
// contacts come live from Dastrel.dll: the library is loaded and started
// (its setting "View"/"ShowYourOutlookContacts", its version check in the
// loader), its call-backs become heap records posted to the main window
// (WM_APP+23), and each record, back on the GUI thread, becomes items of the
// contacts pane's list (contact type 3) and Outlook entries of the kernel's
// contact list. The most-used group is only switched on and off here.
//
// The main window owns one, gives it the loader it stops and unloads in its
// shut-down, and forwards: the two View commands and their menu state, the
// log-on and log-off, and the WM_APP+23 message (Handle). The call-back runs
// on the library's worker thread and touches no window; everything else runs
// on the GUI thread.
#include "contacts/DastrelLoader.h"
#include "framework/String.h"

#include <windows.h>

#include <vector>

class CChildDlgContacts;
class CContactList;
class CUserSettings;

// One call-back of the library, copied (the library's strings are not kept).
struct TDastrelEventRecord
{
    int event = 0;
    CString name;
    std::vector<CString> numbers;
    std::vector<int> types; // DastrelNumberType, parallel to numbers
    int error = 0;
};

// What the main window lends: the pane, the kernel's stores, the log-on state
// and the user-visible outcomes.
class IOutlookContactsHost
{
public:
    virtual ~IOutlookContactsHost() = default;
    // Null while the pane has no window.
    virtual CChildDlgContacts* GetContactsPane() = 0;
    virtual CContactList& GetKernelContacts() = 0;
    virtual CUserSettings& GetUserSettings() = 0;
    virtual bool IsLoggedOn() = 0;
    // The start page's "You have a total of ... contacts" line.
    virtual void ShowContactCounts() = 0;
    // A message box with the error icon; a null caption is the program's own.
    virtual void ShowError(const CString& text, const char* caption) = 0;
    // While on, OnUnloadRetry is called about once a second.
    virtual void SetUnloadRetry(bool on) = 0;
};

class COutlookContacts
{
public:
    static constexpr UINT kEventMessage = WM_APP + 23;
    static constexpr const char* kLibraryFile = "dastrel.dll";
    // The wait of the unload after the library reported its stop.
    static constexpr unsigned kUnloadWaitMs = 250;
    // The pace of the unload's retries while the worker winds down.
    static constexpr unsigned kUnloadRetryMs = 1000;

    struct TMenuState
    {
        bool enabled = false;
        bool checked = false;
    };

    // libraryFile: the library's file in the program's folder.
    COutlookContacts(CDastrelLoader& loader, IOutlookContactsHost& host,
                     const char* libraryFile = kLibraryFile);
    COutlookContacts(const COutlookContacts&) = delete;
    COutlookContacts& operator=(const COutlookContacts&) = delete;

    // The window the library's events go to (the main window, once created).
    void SetWindow(HWND window) { m_window = window; }

    // After a completed log-on: starts the library when the setting asks for it.
    void OnLoggedOn();
    // Log-off begins: the library stops, reports its stop and is unloaded.
    void OnLoggingOff();
    // The host's retry tick: another unload while one is owed.
    void OnUnloadRetry();
    bool UnloadOwed() const { return m_unloadOwed; }
    // Command 33175 "Your Outlook Contacts" and 33169 "Most Used Contact List".
    void OnToggleOutlookContacts();
    void OnToggleMostUsedContacts();
    TMenuState GetOutlookMenuState();
    TMenuState GetMostUsedMenuState();

    // The WM_APP+23 handler: takes the record (lParam) and deletes it.
    void Handle(LPARAM record);

    // The library's call-back: context is the window the events go to.
    static void WINAPI OnDastrelEvent(void* context, int event, DastrelString name,
                                      const DastrelString* numbers, const int* types, int count, int error);

    // The kernel's text of an error of the library or the loader.
    static CString ErrorText(int code);

private:
    // Loads and starts; a failure is shown and switches the feature off.
    void Start();
    void SwitchOff();
    // Unloads the stopped library, or owes it to the retries while its worker
    // still runs: a library left loaded keeps Outlook's MAPI session open.
    void Unload(unsigned waitMs);
    void Apply(const TDastrelEventRecord& record);
    // The first reading is over (complete, stopped or failed): the list sorts.
    void ReleaseSort(CChildDlgContacts* pane);

    CDastrelLoader& m_loader;
    IOutlookContactsHost& m_host;
    const char* m_libraryFile;
    HWND m_window = nullptr;
    bool m_unloadOwed = false;
    // the library's first reading runs; the pane's sort waits for its end
    bool m_reading = false;
    bool m_sortHeld = false;
};
