#pragma once
// CImportRun: the working part of a contacts import on the real kernel: it
// reads a source's lines, searches the service for every e-mail address (one
// request at a time, on a hidden window of its own that takes the kernel's
// answers and its timers), remembers the people who do not use the service,
// and adds the chosen users and phone contacts one add request at a time.
// The import dialog shows what it reports and keeps its three lists in step
// with the user's ticks.
//
// GUI thread only. Windows only.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "contacts/ImportBookkeeping.h"
#include "contacts/ImportSearch.h"
#include "contacts/ImportText.h"

class CVoipSignalingMessageV2;

class CKernel;

// What a run tells the window that shows it.
class IImportRunView
{
public:
    virtual ~IImportRunView() = default;
    // image: 0 user to add, 1 user already a contact, 2 person to invite, 5 phone contact
    virtual void OnItem(const CString& text, int image, bool ticked) = 0;
    virtual void OnProgress(int done, int total) = 0;
    virtual void OnSearchFinished(bool complete) = 0;
    virtual void OnNotLoggedOn() = 0;
    // The add loop ended; `failure` is 0 when every add was answered 1 to 3,
    // else the result code that stopped it (-1 for a time-out).
    virtual void OnAddingFinished(int added, int failure) = 0;
    // The restore's addresses are all searched (and the users found added).
    virtual void OnRestoreFinished() {}
};

class CImportRun : private IImportSearchOwner
{
public:
    static constexpr UINT kSearchAnswer = WM_APP + 0;
    static constexpr UINT kAddAnswer = WM_APP + 1;
    static constexpr UINT_PTR kAddTimer = 1;    // 5000 ms
    static constexpr UINT_PTR kSearchTimer = 3; // 1000 ms before a repeat

    CImportRun(CKernel& kernel, CImportBookkeeping& book, IImportRunView& view);
    ~CImportRun() override;
    CImportRun(const CImportRun&) = delete;
    CImportRun& operator=(const CImportRun&) = delete;

    // Parses the lines, lists the phone contacts and starts the search. The
    // remembered non-users of the source are loaded first.
    void Start(CImportBookkeeping::ESource source, const std::vector<CString>& lines);
    void Pause() { m_search.Pause(); }
    void Resume() { m_search.Resume(); }
    // Adds the users whose address is in foundUsers and the phone contacts
    // of phoneEntries that the contact list does not hold yet.
    void StartAdding();
    // Cancels what is pending and forgets the run.
    void Cancel();
    // A restore's e-mail addresses: each valid one is searched, and a user
    // found who is no contact yet is added, one request at a time; other
    // texts are passed over.
    void StartRestore(const std::vector<CString>& addresses);
    bool IsRestoring() const { return m_restoring; }

    bool IsSearching() const { return m_search.IsRunning(); }
    bool IsAdding() const { return m_adding; }
    HWND GetWindow() const { return m_window; }

    // The lists the dialog's ticks keep in step (addresses; whole entry texts
    // for the phone entries).
    std::vector<CString> foundUsers;
    std::vector<CString> nonUsers;
    std::vector<CString> phoneEntries;

    const TSourceResult& GetSource() const { return m_source; }
    // The users found, in the order found.
    const std::vector<CContactRecord>& GetFoundUsers() const { return m_found; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnSearchAnswer(WPARAM wParam, LPARAM lParam);
    void OnAddAnswer(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    void AddNext();
    void EndAdding(int failure);
    void RestoreNext();
    void OnRestoreSearchAnswer(WPARAM wParam, CVoipSignalingMessageV2* message);
    bool IsInContactList(const CString& userName);

    // IImportSearchOwner
    bool IsLoggedOn() override;
    bool SendSearch(const CString& address) override;
    void CancelSearch() override;
    void StartRetryTimer() override;
    bool IsContact(const CString& userName) override;
    bool IsKnownNonUser(const CString& entryText) override;
    void OnUserFound(const TSourceEntry& entry, const CContactRecord& user, bool alreadyContact) override;
    void OnNonUser(const TSourceEntry& entry) override;
    void OnEntryDone() override;
    void OnSearchFinished(bool complete) override;
    void OnNotLoggedOn() override;

    CKernel& m_kernel;
    CImportBookkeeping& m_book;
    IImportRunView& m_view;
    HWND m_window = nullptr;
    CImportSearch m_search;
    TSourceResult m_source;
    std::vector<CContactRecord> m_found;
    std::vector<CContactRecord> m_toAdd;
    std::size_t m_addIndex = 0;
    int m_added = 0;
    bool m_adding = false;
    int m_done = 0;
    uint16_t m_searchTransaction = 0;
    uint16_t m_addTransaction = 0;
    bool m_restoring = false;
    bool m_restoreAdding = false;
    std::vector<CString> m_restoreAddresses;
    std::size_t m_restoreIndex = 0;
    int m_restoreRetries = 0;
    uint32_t m_restoreSequence = 0; // of the last reply with a user list
};
