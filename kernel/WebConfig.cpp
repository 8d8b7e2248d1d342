/*
 * Fetches configuration values from a web service on a separate thread and hands them out through
 * getters. Start and Refresh raise the generation and call Launch; FetchThread downloads without
 * the lock, applies the reply to a copy and stores it only if its generation is still the newest.
 * Start returns without waiting when given a completion, which the fetch thread calls at its end;
 * without one it waits for the fetch. The state lives in TShared, guarded by its lock and kept
 * alive by running fetches, so the CWebConfig may go first.
 */
#include "kernel/WebConfig.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "foundation/Threads.h"
#include "framework/Internet.h"
#include "kernel/UserFiles.h"

namespace {

// A configuration is a few dozen short lines; a reply beyond this is cut.
constexpr size_t kMaxReplyBytes = 64 * 1024;

} // namespace

struct CWebConfig::TShared
{
    std::mutex lock;
    std::condition_variable completionsDone;
    TWebConfigValues values;
    CString userName;
    CString baseUrl;
    CompletionFn completion = nullptr;
    void* context = nullptr;
    // Reports the next stored reply even when no value differs; cleared by that reply, so a failed
    // fetch leaves it as it was.
    bool force = true;
    uint64_t generation = 0; // of the fetch that may store
    bool closed = false;
    int completionsRunning = 0;
    // Counts failed and replaced fetches too, but not a thread that could not be started.
    uint64_t fetchesEnded = 0;
};

namespace {

struct TFetch
{
    std::shared_ptr<CWebConfig::TShared> shared;
    uint64_t generation;
};

// The reply's body, when the status was 200; false without a reply.
bool Download(const CString& url, std::string& body)
{
    bool reply = false;
    // Declared before the file, so the file is closed before its session.
    CInternetSession session("config request", 1, INTERNET_OPEN_TYPE_PRECONFIG);
    try {
        std::unique_ptr<CStdioFile> file(session.OpenURL(
            url, 1, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_BINARY));
        auto* http = dynamic_cast<CHttpFile*>(file.get());
        DWORD status = 0;
        if (http == nullptr || !http->QueryInfoStatusCode(status) || status != 200)
            return false;
        reply = true;
        char block[4096];
        UINT read;
        while (body.size() < kMaxReplyBytes && (read = file->Read(block, sizeof(block))) > 0)
            body.append(block, read);
        if (body.size() > kMaxReplyBytes) {
            // Cut after the last whole line within the bound.
            body.resize(kMaxReplyBytes);
            const size_t lastEnd = body.rfind('\n');
            body.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
        }
    } catch (CInternetException* error) {
        // The lines read before the error still count when the status was 200.
        error->Delete();
    } catch (CException* error) {
        error->Delete();
    }
    return reply;
}

unsigned __stdcall FetchThread(void* argument)
{
    // Takes over the argument Launch allocated. The lock near the end is declared later and so is
    // released before this reference to the record goes.
    std::unique_ptr<TFetch> fetch(static_cast<TFetch*>(argument));
    CWebConfig::TShared& shared = *fetch->shared;

    TWebConfigValues working;
    CString url;
    {
        std::scoped_lock lock(shared.lock);
        // The copy lets getters go on reading the old values during the download.
        working = shared.values;
        url = shared.baseUrl;
        if (url.IsEmpty()) {
            try {
                url = GetClientServiceUrl();
            } catch (int) {
                // no address: no reply
            }
        }
        url.AppendFormat("/config.aspx?PUN=%s", EscapeUrlValue(shared.userName));
    }
    // Cleared in the copy alone, so the flag of an earlier reply does not carry over; a failed
    // fetch discards the copy and leaves the stored flag as it was.
    working.tellAFriendTextPresent = false;
    CString version;
    if (CFileVersion().GetProductVersionString(version) && !version.IsEmpty())
        url.AppendFormat("&PV=%s", EscapeUrlValue(version));

    std::string body;
    const bool reply = Download(url, body);
    if (reply)
        working.ApplyReply(body.data(), body.size());

    std::unique_lock lock(shared.lock);
    ++shared.fetchesEnded;
    // If Start launched generation 1 and Refresh then generation 2, fetch 1 finds 1 != 2 here and
    // neither stores nor reports, even when it ends last.
    if (shared.closed || fetch->generation != shared.generation)
        return 0; // replaced by a newer fetch, or the record is gone
    // The completion gets false both for an unchanged reply that was not forced and for a failed
    // fetch.
    bool report = false;
    if (reply) {
        report = working.Differs(shared.values) || shared.force;
        shared.values = working;
        shared.force = false;
    }
    const CWebConfig::CompletionFn completion = shared.completion;
    void* const context = shared.context;
    if (completion == nullptr)
        return 0;
    // Counted before the lock is let go, so the destructor either closes first and this point is
    // not reached, or sees the call and waits. The completion runs unlocked and may therefore call
    // the getters.
    ++shared.completionsRunning;
    lock.unlock();
    completion(context, report);
    lock.lock();
    --shared.completionsRunning;
    shared.completionsDone.notify_all();
    return 0;
}

} // namespace

CWebConfig::CWebConfig() : m_shared(std::make_shared<TShared>()) {}

// Waits for running completions, not for downloads, which later find closed set and stop. A
// completion must not destroy its CWebConfig: the wait would include that very call and not end.
CWebConfig::~CWebConfig()
{
    std::unique_lock lock(m_shared->lock);
    m_shared->closed = true;
    m_shared->completionsDone.wait(lock, [this] { return m_shared->completionsRunning == 0; });
}

void CWebConfig::Launch(uint64_t generation, bool wait)
{
    auto* fetch = new TFetch{m_shared, generation};
    void* thread = QuvBeginThread(FetchThread, fetch);
    // Without a thread nobody takes over the argument; the values stay as they were and no
    // completion is called.
    if (thread == nullptr) {
        delete fetch;
        return;
    }
    if (wait)
        QuvWaitThread(&thread, 0xFFFFFFFFu);
    else
        CloseHandle(thread);
}

void CWebConfig::Start(const char* userName, bool force, CompletionFn completion, void* context)
{
    uint64_t generation = 0;
    {
        // Set together under one lock, so a fetch that is just ending cannot pair the new
        // completion with the old context or generation.
        std::scoped_lock lock(m_shared->lock);
        m_shared->userName = userName != nullptr ? userName : "";
        m_shared->completion = completion;
        m_shared->context = context;
        m_shared->force = force;
        generation = ++m_shared->generation;
    }
    // A synchronous fetch is awaited without the lock, which it needs.
    Launch(generation, completion == nullptr);
}

void CWebConfig::Refresh()
{
    std::scoped_lock lock(m_shared->lock);
    if (m_shared->completion == nullptr)
        return;
    // Launching under the lock works only because this call does not wait: the new thread needs
    // the lock first and gets it once Refresh lets go.
    Launch(++m_shared->generation, false);
}

uint64_t CWebConfig::GetFetchesEnded()
{
    std::scoped_lock lock(m_shared->lock);
    return m_shared->fetchesEnded;
}

// A download already under way is not affected. With an empty address the fetch asks
// GetClientServiceUrl instead.
void CWebConfig::SetBaseUrl(const char* url)
{
    std::scoped_lock lock(m_shared->lock);
    m_shared->baseUrl = url != nullptr ? url : "";
}

TWebConfigValues CWebConfig::GetValues()
{
    std::scoped_lock lock(m_shared->lock);
    return m_shared->values;
}

int32_t CWebConfig::GetInterval()
{
    std::scoped_lock lock(m_shared->lock);
    return m_shared->values.webConfigInterval;
}

void CWebConfig::GetMsnImportSettings(int32_t& mode, int32_t& delay, int32_t& timeout, int32_t& interval)
{
    std::scoped_lock lock(m_shared->lock);
    // A reference, valid only under the lock, which also keeps a fetch from storing new values
    // between the four reads.
    const TWebConfigValues& v = m_shared->values;
    mode = v.msnImportMode;
    delay = v.msnImportDelay;
    timeout = v.msnImportTimeout;
    interval = v.msnImportInterval;
}

void CWebConfig::GetSkypeImportSettings(int32_t& mode, int32_t& delay, int32_t& timeout)
{
    std::scoped_lock lock(m_shared->lock);
    const TWebConfigValues& v = m_shared->values;
    mode = v.skypeImportMode;
    delay = v.skypeImportDelay;
    timeout = v.skypeImportTimeout;
}

void CWebConfig::GetOutlookImportSettings(int32_t& mode, int32_t& delay, int32_t& timeout)
{
    std::scoped_lock lock(m_shared->lock);
    const TWebConfigValues& v = m_shared->values;
    mode = v.outlookImportMode;
    delay = v.outlookImportDelay;
    timeout = v.outlookImportTimeout;
}

void CWebConfig::GetAutoAddPstnContacts(bool& enabled, int32_t& timeout)
{
    std::scoped_lock lock(m_shared->lock);
    enabled = m_shared->values.autoAddPstnContacts;
    timeout = m_shared->values.autoAddPstnContactsTimeout;
}

bool CWebConfig::GetShowOnlineContacts(int32_t& interval)
{
    std::scoped_lock lock(m_shared->lock);
    interval = m_shared->values.showOnlineContactsInterval;
    return m_shared->values.showOnlineContacts;
}

bool CWebConfig::ChangeBannerOnCall()
{
    return GetFlag("CHANGEBANNERONCALL");
}

bool CWebConfig::AllowCustomCallerId()
{
    return GetFlag("ALLOWCUSTOMCALLERID");
}

bool CWebConfig::AllowFreeTrialSms()
{
    return GetFlag("ALLOWFREETRIALSMS");
}

bool CWebConfig::WanTestingEnabled()
{
    return GetFlag("WANTESTINGENABLED");
}

bool CWebConfig::RequestChargeInfo()
{
    return GetFlag("REQUESTCHARGEINFO");
}

bool CWebConfig::AllowDisplayPictureThroughCs()
{
    return GetFlag("ALLOWDISPLAYPICTURETHROUGHCS");
}

int32_t CWebConfig::GetLowBalanceMessageCents()
{
    return GetInt("LOWBALANCEMESSAGECENTS", 25);
}

// When the result is false, text is left untouched.
bool CWebConfig::GetTellAFriendText(CString& text)
{
    std::scoped_lock lock(m_shared->lock);
    if (!m_shared->values.tellAFriendTextPresent)
        return false;
    text = m_shared->values.tellAFriendText;
    return true;
}

CString CWebConfig::GetNewsletterEmail()
{
    std::scoped_lock lock(m_shared->lock);
    return m_shared->values.newsletterEmail;
}

// A missing key and a stored false both give false.
bool CWebConfig::GetFlag(const char* key)
{
    std::scoped_lock lock(m_shared->lock);
    bool value = false;
    return m_shared->values.GetFlag(key, value) && value;
}

int32_t CWebConfig::GetInt(const char* key, int32_t defaultValue)
{
    std::scoped_lock lock(m_shared->lock);
    int32_t value = defaultValue;
    return m_shared->values.GetInteger(key, value) ? value : defaultValue;
}

// Negative numbers wrap: -1 comes back as 4294967295.
uint32_t CWebConfig::GetUnsigned(const char* key, uint32_t defaultValue)
{
    std::scoped_lock lock(m_shared->lock);
    int32_t value = 0;
    return m_shared->values.GetInteger(key, value) ? uint32_t(value) : defaultValue;
}
