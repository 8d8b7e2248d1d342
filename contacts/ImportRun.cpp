/*
 * Runs two jobs over one hidden window: an import, which searches a source's entries and later
 * adds the chosen users, and a restore, which searches and adds one address at a time. Requests go
 * to the kernel, and their answers come back as window messages that carry the transaction number
 * in the high word of wParam. For an import, Start feeds m_search, whose call-backs fill the
 * result lists, and StartAdding then works through them one request at a time. Both jobs share the
 * timers and transaction numbers, so each start cancels whatever was running.
 */
#include "contacts/ImportRun.h"

#include <algorithm>

#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

// app/TextRules.h cannot be included beside the contact record (both define
// a TDate); its address rule is declared here alone.
bool IsValidEmailAddress(const CString& address);

namespace {

const char kClassName[] = "BrivoraImportRun";
constexpr UINT kAddTimeoutMs = 5000;
constexpr UINT kSearchRepeatMs = 1000;

bool Contains(const std::vector<CString>& list, const CString& text)
{
    return std::any_of(list.begin(), list.end(),
                       [&text](const CString& item) { return item.Compare(text) == 0; });
}

void AppendOnce(std::vector<CString>& list, const CString& text)
{
    if (!Contains(list, text))
        list.push_back(text);
}

} // namespace

CImportRun::CImportRun(CKernel& kernel, CImportBookkeeping& book, IImportRunView& view)
    : m_kernel(kernel), m_book(book), m_view(view), m_search(*this)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &CImportRun::WindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    ::RegisterClassA(&wc); // a second run finds it registered
    // A message-only window is enough to receive answers and timers. The last argument hands this
    // object to WindowProc, which has no other way to find it.
    m_window = ::CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
}

CImportRun::~CImportRun()
{
    // Requests and timers aimed at the window are ended while it still exists.
    Cancel();
    if (m_window != nullptr)
        ::DestroyWindow(m_window);
}

LRESULT CALLBACK CImportRun::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Stores the object pointer when creation begins. A message that arrives earlier finds null
    // and takes the default route.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* run = reinterpret_cast<CImportRun*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (run != nullptr) {
        switch (message) {
        case kSearchAnswer:
            run->OnSearchAnswer(wParam, lParam);
            return 0;
        case kAddAnswer:
            run->OnAddAnswer(wParam, lParam);
            return 0;
        case WM_TIMER:
            run->OnTimer(wParam);
            return 0;
        default:
            break;
        }
    } else if (message == kSearchAnswer || message == kAddAnswer) {
        // The message object belongs to the receiver, so with no run to take it, it has to be
        // freed here.
        delete reinterpret_cast<CVoipSignalingMessageV2*>(lParam);
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// The bookkeeping must be loaded before the search starts, because the search asks IsKnownNonUser
// through this object. The result lists are emptied first, so nothing of an earlier source reaches
// StartAdding.
void CImportRun::Start(CImportBookkeeping::ESource source, const std::vector<CString>& lines)
{
    Cancel();
    m_source = ReadSourceResult(lines);
    m_found.clear();
    foundUsers.clear();
    nonUsers.clear();
    phoneEntries.clear();
    m_done = 0;
    m_book.Load(source);
    for (const TSourceEntry& entry : m_source.entries) {
        // Entries with a number of 0 or more are listed as phone entries at once, without waiting
        // for a search; StartAdding later passes the list to PlanPhoneContacts.
        if (entry.number < 0)
            continue;
        phoneEntries.push_back(entry.text);
        m_view.OnItem(entry.text, 5, true);
    }
    m_view.OnProgress(0, static_cast<int>(m_source.entries.size()));
    m_search.Start(m_source.entries);
}

// Stops either job without telling the view. With the three flags down, an add answer that still
// arrives is freed and otherwise ignored.
void CImportRun::Cancel()
{
    m_search.Pause();
    CancelSearch();
    if (m_addTransaction != 0 && m_kernel.IsRequestPending(m_addTransaction))
        m_kernel.CancelRequest(m_addTransaction);
    if (m_window != nullptr) {
        ::KillTimer(m_window, kAddTimer);
        ::KillTimer(m_window, kSearchTimer);
    }
    m_adding = false;
    m_restoring = false;
    m_restoreAdding = false;
}

void CImportRun::StartRestore(const std::vector<CString>& addresses)
{
    Cancel();
    m_restoreAddresses = addresses;
    m_restoreIndex = 0;
    m_restoreRetries = 0;
    m_restoring = true;
    RestoreNext();
}

// Moves the restore to the next usable address and returns as soon as one search is under way; the
// answer or a timer calls it again. The index is raised before sending, so the address being
// worked on is at m_restoreIndex - 1, which OnTimer relies on for a repeat.
void CImportRun::RestoreNext()
{
    m_restoreAdding = false;
    m_restoreRetries = 0;
    m_restoreSequence = 0;
    while (m_restoring && m_restoreIndex < m_restoreAddresses.size()) {
        const CString& address = m_restoreAddresses[m_restoreIndex++];
        if (address.IsEmpty() || !IsValidEmailAddress(address))
            continue;
        // Checked after the address test, so a remainder of empty or invalid addresses still ends
        // with OnRestoreFinished, even when logged off.
        if (!m_kernel.IsLoggedOn()) {
            m_restoring = false;
            m_view.OnNotLoggedOn();
            return;
        }
        // A refused search doesn't end the restore; the loop tries the next address.
        if (SendSearch(address))
            return;
    }
    if (m_restoring) {
        m_restoring = false;
        m_view.OnRestoreFinished();
    }
}

void CImportRun::OnRestoreSearchAnswer(WPARAM wParam, CVoipSignalingMessageV2* message)
{
    // Once a user is being added, or when the number belongs to another request, the answer has no
    // bearing on the current address.
    if (m_restoreAdding || static_cast<uint16_t>(HIWORD(wParam)) != m_searchTransaction)
        return;
    if (LOWORD(wParam) != 0 || message == nullptr) {
        CancelSearch();
        RestoreNext();
        return;
    }
    const int result = message->IsPresent(EIe::ResultV1) ? message->m_ResultV1.code : 0;
    if (result != 1) {
        CancelSearch();
        // For these four codes the same address is searched again after a second, twice at most:
        // the third such result moves on, making three searches in all. Other codes don't touch
        // the counter and move on at once.
        if ((result == 4 || result == 5 || result == 14 || result == 29) && ++m_restoreRetries <= 2) {
            ::SetTimer(m_window, kSearchTimer, kSearchRepeatMs, nullptr);
            return;
        }
        RestoreNext();
        return;
    }
    // a reply repeating the last user list's sequence value closes the search
    const uint32_t sequence = message->m_Header.sequenceNumber;
    const bool repeated = m_restoreSequence != 0 && m_restoreSequence == sequence;
    // Cleared here and set again by a user list alone. Lists with the values 40, 41 and 41
    // therefore end the search at the third; a single-user reply in between breaks the chain.
    m_restoreSequence = 0;
    CContactRecord user;
    if (repeated) {
        CancelSearch();
        RestoreNext();
        return;
    }
    // One user is taken from each reply: the first of a list, or else the one held in the message
    // itself.
    if (message->IsListPresent(EIe::UserInfoV2) && !message->m_UserInfoV2List.empty()) {
        m_restoreSequence = sequence;
        CContactRecord::FromMessage(*message, &user, &message->m_UserInfoV2List.front());
    } else if (message->IsPresent(EIe::UserInfoV2)) {
        CContactRecord::FromMessage(*message, &user, nullptr);
    } else {
        RestoreNext(); // the search's closing answer
        return;
    }
    // a user who is a contact already leaves the search open for the next reply
    if (user.m_userName.IsEmpty() || IsInContactList(user.m_userName))
        return;
    // the first new user answers the address; later replies of this search are not heard
    CancelSearch();
    // Zero stands for no search, so CancelSearch has nothing to cancel from here on.
    m_searchTransaction = 0;
    if (!m_kernel.AddContact(m_window, kAddAnswer, &m_addTransaction, user)) {
        RestoreNext();
        return;
    }
    // Set after the kernel has accepted the request; OnAddAnswer and OnTimer need the flag to
    // recognise the add as part of the restore.
    m_restoreAdding = true;
    ::SetTimer(m_window, kAddTimer, kAddTimeoutMs, nullptr);
}

bool CImportRun::IsLoggedOn()
{
    return m_kernel.IsLoggedOn();
}

// Import and restore both search through here and share m_searchTransaction, so one search at a
// time can be matched to its answers.
bool CImportRun::SendSearch(const CString& address)
{
    IESearchInfoV3 criteria;
    criteria.searchKind = 4;
    criteria.searchText = address;
    criteria.searchFlag = true;
    return m_kernel.SendSearchRequest2(m_window, kSearchAnswer, &m_searchTransaction, criteria);
}

void CImportRun::CancelSearch()
{
    if (m_searchTransaction != 0 && m_kernel.IsRequestPending(m_searchTransaction))
        m_kernel.CancelRequest(m_searchTransaction);
}

void CImportRun::StartRetryTimer()
{
    ::SetTimer(m_window, kSearchTimer, kSearchRepeatMs, nullptr);
}

// A user counts as a contact when either of the two lookups finds the name.
bool CImportRun::IsInContactList(const CString& userName)
{
    CContactList& list = m_kernel.GetContactList();
    return list.Find(userName, 1, nullptr) || list.Find(userName, 2, nullptr);
}

bool CImportRun::IsContact(const CString& userName)
{
    return IsInContactList(userName);
}

bool CImportRun::IsKnownNonUser(const CString& entryText)
{
    return m_book.IsKnownNonUser(entryText);
}

// Every user found goes into m_found, but the address enters foundUsers only for someone who isn't
// a contact yet. StartAdding compares the two lists to decide whom to add.
void CImportRun::OnUserFound(const TSourceEntry& entry, const CContactRecord& user, bool alreadyContact)
{
    m_found.push_back(user);
    if (!alreadyContact)
        AppendOnce(foundUsers, entry.address);
    m_view.OnItem(entry.text, alreadyContact ? 1 : 0, !alreadyContact);
}

void CImportRun::OnNonUser(const TSourceEntry& entry)
{
    // The first verdict on an address stands: a second entry with the same address is neither
    // shown nor remembered again, and a found user isn't turned into a non-user.
    if (Contains(nonUsers, entry.address) || Contains(foundUsers, entry.address))
        return;
    nonUsers.push_back(entry.address);
    m_view.OnItem(entry.text, 2, true);
    // The entry's text is stored, not its address, since IsKnownNonUser is asked with the text as
    // well.
    m_book.Remember(entry.text);
}

void CImportRun::OnEntryDone()
{
    m_view.OnProgress(++m_done, static_cast<int>(m_source.entries.size()));
}

void CImportRun::OnSearchFinished(bool complete)
{
    m_view.OnSearchFinished(complete);
}

void CImportRun::OnNotLoggedOn()
{
    m_view.OnNotLoggedOn();
}

void CImportRun::OnSearchAnswer(WPARAM wParam, LPARAM lParam)
{
    // Takes ownership before any test, so each early return below frees the message.
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    if (m_restoring) {
        OnRestoreSearchAnswer(wParam, message.get());
        return;
    }
    if (static_cast<uint16_t>(HIWORD(wParam)) != m_searchTransaction)
        return;
    // A non-zero low word reports a failed request; the search is cancelled and m_search decides
    // how to go on.
    if (LOWORD(wParam) != 0) {
        CancelSearch();
        m_search.OnTimeout();
        return;
    }
    if (!message)
        return;
    // A message without a result part yields 0 and is passed on like any other result that isn't
    // 1.
    const int result = message->IsPresent(EIe::ResultV1) ? message->m_ResultV1.code : 0;
    if (result != 1) {
        m_search.OnReply(result, nullptr);
        return;
    }
    const uint32_t sequence = message->m_Header.sequenceNumber;
    CContactRecord user;
    // The last argument tells m_search whether the user came from a list, which it can't see from
    // the record.
    if (message->IsListPresent(EIe::UserInfoV2) && !message->m_UserInfoV2List.empty()) {
        CContactRecord::FromMessage(*message, &user, &message->m_UserInfoV2List.front());
        m_search.OnReply(1, &user, sequence, true);
    } else if (message->IsPresent(EIe::UserInfoV2)) {
        CContactRecord::FromMessage(*message, &user, nullptr);
        m_search.OnReply(1, &user, sequence, false);
    } else {
        m_search.OnReply(1, nullptr, sequence, false);
    }
}

// Windows timers repeat until killed, so the timer is ended first; each one set here fires once
// per request or pause.
void CImportRun::OnTimer(UINT_PTR id)
{
    ::KillTimer(m_window, id);
    if (m_restoring) {
        // An add without an answer in five seconds is given up and the restore goes on with the
        // next address.
        if (id == kAddTimer && m_addTransaction != 0 && m_kernel.IsRequestPending(m_addTransaction))
            m_kernel.CancelRequest(m_addTransaction);
        if (id == kAddTimer && m_restoreAdding)
            RestoreNext();
        else if (id == kSearchTimer && !m_restoreAdding && m_restoreIndex > 0 &&
                 !SendSearch(m_restoreAddresses[m_restoreIndex - 1])) // the same address again
            RestoreNext();
        return;
    }
    if (id == kSearchTimer) {
        m_search.OnRetryTimer();
    } else if (id == kAddTimer) {
        if (m_addTransaction != 0 && m_kernel.IsRequestPending(m_addTransaction))
            m_kernel.CancelRequest(m_addTransaction);
        // In an import a timeout costs just this record: it is skipped, not counted in m_added,
        // and the next one is tried.
        ++m_addIndex;
        AddNext();
    }
}

// Ignored without any report to the view while an adding or a search runs, as m_found could still
// grow.
void CImportRun::StartAdding()
{
    if (m_adding || m_search.IsRunning())
        return;
    m_toAdd.clear();
    // foundUsers as it stands now decides: a user is taken if the record's m_email equals one of
    // its addresses. Phone contacts follow behind the users.
    for (const CContactRecord& user : m_found)
        if (Contains(foundUsers, user.m_email))
            m_toAdd.push_back(user);
    for (const CContactRecord& phone : PlanPhoneContacts(m_source, phoneEntries))
        m_toAdd.push_back(phone);
    m_addIndex = 0;
    m_added = 0;
    m_adding = true;
    AddNext();
}

// Keeps one add request open at a time. With A already a contact and B and C new, it passes over
// A, sends B and returns; the answer or timeout for B brings it back for C, and after C it reports
// the end with failure 0.
void CImportRun::AddNext()
{
    while (m_adding && m_addIndex < m_toAdd.size()) {
        const CContactRecord& record = m_toAdd[m_addIndex];
        if (IsInContactList(record.m_userName)) {
            ++m_addIndex;
            continue;
        }
        // A refusal by the kernel ends the whole adding with code 7, whereas a restore would go on
        // to the next address.
        if (!m_kernel.AddContact(m_window, kAddAnswer, &m_addTransaction, record)) {
            EndAdding(7);
            return;
        }
        ::SetTimer(m_window, kAddTimer, kAddTimeoutMs, nullptr);
        return;
    }
    if (m_adding)
        EndAdding(0);
}

void CImportRun::OnAddAnswer(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    // During a restore any answer to the add, good or bad, leads to the next address; the result
    // isn't looked at.
    if (m_restoring && m_restoreAdding && static_cast<uint16_t>(HIWORD(wParam)) == m_addTransaction) {
        ::KillTimer(m_window, kAddTimer);
        if (m_kernel.IsRequestPending(m_addTransaction))
            m_kernel.CancelRequest(m_addTransaction);
        RestoreNext();
        return;
    }
    if (!m_adding || static_cast<uint16_t>(HIWORD(wParam)) != m_addTransaction)
        return;
    ::KillTimer(m_window, kAddTimer);
    if (m_kernel.IsRequestPending(m_addTransaction))
        m_kernel.CancelRequest(m_addTransaction);
    if (LOWORD(wParam) != 0 || !message) {
        EndAdding(-1);
        return;
    }
    const int result = message->IsPresent(EIe::ResultV1) ? message->m_ResultV1.code : 0;
    // Results 1 to 3 let the adding continue, but 1 alone counts as added: answers 1, 3, 1 give
    // m_added 2. A result of 4 stops the adding and leaves the remaining records untried.
    if (result < 1 || result > 3) {
        EndAdding(result);
        return;
    }
    if (result == 1)
        ++m_added;
    ++m_addIndex;
    AddNext();
}

// The flag falls before the view is told, so the view may call StartAdding again from inside the
// call-back.
void CImportRun::EndAdding(int failure)
{
    m_adding = false;
    m_view.OnAddingFinished(m_added, failure);
}
