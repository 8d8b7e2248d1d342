/*
 * Works through the entries by index, driven by the owner's calls. SearchNext sends a request and
 * returns; OnReply, OnTimeout or OnRetryTimer picks up from there, and EntryDone reports the entry
 * and moves the index on. m_running is cleared before the owner hears that a run has ended, and
 * callers test it again after EntryDone because that call may have ended the run.
 */
#include "contacts/ImportSearch.h"

// app/TextRules.h cannot be included beside the contact record (both define
// a TDate); its address rule is declared here alone.
bool IsValidEmailAddress(const CString& address);

namespace {

bool IsRetriedResult(int result)
{
    return result == 4 || result == 5 || result == 14 || result == 29;
}

constexpr int kMaxRetries = 2;

} // namespace

void CImportSearch::Start(const std::vector<TSourceEntry>& entries)
{
    m_entries = entries;
    m_index = 0;
    m_retries = 0;
    m_lastSequence = 0;
    m_found = false;
    m_paused = false;
    m_waiting = false;
    m_running = true;
    // An empty list finishes as complete before the login is looked at.
    if (m_entries.empty()) {
        m_running = false;
        m_owner.OnSearchFinished(true);
        return;
    }
    if (!m_owner.IsLoggedOn()) {
        m_running = false;
        m_owner.OnNotLoggedOn();
        return;
    }
    SearchNext();
}

void CImportSearch::Resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    // The last entry may have finished after Pause was called; the index then equals the count and
    // there is nothing left to send.
    if (m_index < GetCount()) {
        m_running = true;
        SearchNext();
    }
}

void CImportSearch::SearchNext()
{
    // entries that need no request are done in this loop, not by recursion
    while (m_running) {
        if (m_paused) {
            m_running = false;
            m_owner.OnSearchFinished(false);
            return;
        }
        const TSourceEntry& entry = m_entries[static_cast<std::size_t>(m_index)];
        if (entry.number < 0 && IsValidEmailAddress(entry.address) && !m_owner.IsKnownNonUser(entry.text)) {
            if (m_owner.SendSearch(entry.address)) {
                m_waiting = true;
                return;
            }
            if (!m_owner.IsLoggedOn()) {
                m_running = false;
                m_owner.OnNotLoggedOn();
                return;
            }
        }
        EntryDone();
    }
}

void CImportSearch::OnReply(int result, const CContactRecord* user, uint32_t sequence, bool fromList)
{
    if (!m_running || !m_waiting)
        return;
    if (result == 1) {
        m_retries = 0;
        // Sequence 0 stands for no list, so it never counts as a repeat. A list with sequence 7
        // followed directly by another 7 ends the entry.
        const bool repeated = m_lastSequence != 0 && m_lastSequence == sequence;
        m_lastSequence = 0;
        if (repeated || user == nullptr) {
            m_waiting = false;
            EntryDone();
            if (m_running)
                SearchNext();
            return;
        }
        if (fromList)
            m_lastSequence = sequence;
        // m_waiting stays set, as more replies to the same request may follow; a time-out then
        // ends the entry without reporting a non-user.
        m_found = true;
        const TSourceEntry& entry = m_entries[static_cast<std::size_t>(m_index)];
        CContactRecord found(*user);
        found.m_email = entry.address;
        m_owner.OnUserFound(entry, found, m_owner.IsContact(found.m_userName));
        return;
    }
    m_waiting = false;
    // The third such failure in a row falls through to EntryDone. Until then the index stays put,
    // so the timer sends the same address again.
    if (IsRetriedResult(result) && ++m_retries <= kMaxRetries) {
        m_owner.CancelSearch();
        m_owner.StartRetryTimer();
        return;
    }
    EntryDone();
    if (m_running)
        SearchNext();
}

void CImportSearch::OnTimeout()
{
    if (!m_running || !m_waiting)
        return;
    m_waiting = false;
    EntryDone();
    if (m_running)
        SearchNext();
}

void CImportSearch::OnRetryTimer()
{
    if (m_running && !m_waiting)
        SearchNext();
}

void CImportSearch::EntryDone()
{
    m_owner.CancelSearch();
    const TSourceEntry& entry = m_entries[static_cast<std::size_t>(m_index)];
    // Entries that SearchNext skipped as known non-users pass here too, so they are reported in
    // each run.
    if (!m_found && entry.number < 0 && IsValidEmailAddress(entry.address))
        m_owner.OnNonUser(entry);
    m_owner.OnEntryDone();
    m_found = false;
    m_retries = 0;
    m_lastSequence = 0;
    ++m_index;
    if (m_index >= GetCount()) {
        m_running = false;
        m_owner.OnSearchFinished(true);
        return;
    }
    if (!m_owner.IsLoggedOn()) {
        m_running = false;
        m_owner.OnNotLoggedOn();
    }
}
