#pragma once
// CImportSearch: asks the service, one address at a time, whether the people
// of a source's e-mail entries use it, and sorts them into users found and
// people to invite. The owner sends the requests and feeds the replies back;
// the machine decides what comes next.
//
// An entry is searched when its address is a valid e-mail address that the
// owner does not already know as a non-user; every other entry counts as
// not found at once (number entries are never reported as non-users). The
// service answers one search with several replies: the first user of each
// is taken. A search ends with the reply that carries no user, or with a
// reply that repeats the sequence value of the last user list. Results 4,
// 5, 14 and 29 are repeated twice, 1000 ms apart, before the entry counts
// as not found.
// Pause takes effect before the next request.
//
// GUI thread only; no lock. Portable.

#include <cstdint>
#include <functional>
#include <vector>

#include "contacts/ImportText.h"
#include "framework/String.h"
#include "kernel/ContactRecord.h"

class IImportSearchOwner
{
public:
    virtual ~IImportSearchOwner() = default;
    virtual bool IsLoggedOn() = 0;
    // Sends the search by e-mail address; false when it could not be sent.
    virtual bool SendSearch(const CString& address) = 0;
    // Cancels the request still pending, if any.
    virtual void CancelSearch() = 0;
    // In 1000 ms the owner calls OnRetryTimer.
    virtual void StartRetryTimer() = 0;
    virtual bool IsContact(const CString& userName) = 0;
    // True when the entry is remembered as belonging to nobody of the service.
    virtual bool IsKnownNonUser(const CString& entryText) = 0;

    virtual void OnUserFound(const TSourceEntry& entry, const CContactRecord& user, bool alreadyContact) = 0;
    virtual void OnNonUser(const TSourceEntry& entry) = 0;
    virtual void OnEntryDone() = 0; // one step of the progress
    // complete: every entry was searched (false after Pause).
    virtual void OnSearchFinished(bool complete) = 0;
    virtual void OnNotLoggedOn() = 0;
};

class CImportSearch
{
public:
    explicit CImportSearch(IImportSearchOwner& owner) : m_owner(owner) {}

    void Start(const std::vector<TSourceEntry>& entries);
    // A reply to the pending search: its result code, the first user it
    // carries (null when none), its sequence value, and whether that user
    // came from a list (a single user element ends no sequence).
    void OnReply(int result, const CContactRecord* user, uint32_t sequence = 0, bool fromList = false);
    void OnTimeout();
    void OnRetryTimer();
    void Pause() { m_paused = true; }
    void Resume();

    bool IsPaused() const { return m_paused; }
    bool IsRunning() const { return m_running; }
    int GetIndex() const { return m_index; }
    int GetCount() const { return static_cast<int>(m_entries.size()); }

private:
    void SearchNext();
    void EntryDone();

    IImportSearchOwner& m_owner;
    std::vector<TSourceEntry> m_entries;
    int m_index = 0;
    int m_retries = 0;
    uint32_t m_lastSequence = 0; // of the last reply with a user list; 0 none
    bool m_found = false;
    bool m_paused = false;
    bool m_running = false;
    bool m_waiting = false;
};
