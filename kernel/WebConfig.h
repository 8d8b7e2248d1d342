#pragma once
// CWebConfig: the values the service publishes for the client on its web
// server, fetched from the page "/config.aspx" (one HTTP GET with the user
// name and the product version, both escaped into the address) and kept with
// their defaults. A fetch runs on a thread of its own; only the most recently
// started one may store its values, older ones ending later are dropped. The
// completion is told, after every fetch that reached its end, whether a reply
// came and changed something (or the fetch was forced).
//
// Threads and locks: the values, user name, completion, context, force flag
// and the current fetch are guarded by the record's own lock, held only for
// copies; it may be taken while the kernel lock is held, never the other way
// round: the completion runs with it released. The fetch threads share the
// record's state, so destroying the object never waits for a request (a
// running fetch is left to end on its own and is then discarded); it waits
// only for a completion that is being called, so it must not be destroyed
// while the kernel lock is held. Windows only.
#include <cstdint>
#include <memory>

#include "framework/String.h"
#include "kernel/KernelStores.h"
#include "kernel/WebConfigValues.h"

class CWebConfig : public IWebConfig
{
public:
    CWebConfig();
    CWebConfig(const CWebConfig&) = delete;
    CWebConfig& operator=(const CWebConfig&) = delete;
    virtual ~CWebConfig();

    // Starts a fetch for the user (a forced one reports a change whatever
    // came). Without a completion it is synchronous: it returns when the
    // fetch has ended.
    void Start(const char* userName, bool force, CompletionFn completion, void* context) override;
    // Another fetch with what the last Start gave; nothing without a
    // completion.
    void Refresh();

    // --- values (copies, taken under the lock)
    int32_t GetInterval();
    void GetMsnImportSettings(int32_t& mode, int32_t& delay, int32_t& timeout, int32_t& interval);
    void GetSkypeImportSettings(int32_t& mode, int32_t& delay, int32_t& timeout);
    void GetOutlookImportSettings(int32_t& mode, int32_t& delay, int32_t& timeout);
    void GetAutoAddPstnContacts(bool& enabled, int32_t& timeout);
    bool GetShowOnlineContacts(int32_t& interval);
    bool ChangeBannerOnCall();
    bool AllowCustomCallerId();
    bool AllowFreeTrialSms();
    bool WanTestingEnabled();
    bool RequestChargeInfo();
    bool AllowDisplayPictureThroughCs();
    int32_t GetLowBalanceMessageCents();
    // True and the text when the last reply held one.
    bool GetTellAFriendText(CString& text);
    CString GetNewsletterEmail();
    // One value named by its key ("SHOWCREDITS", "VERIFICATIONTIMEOUT", ...);
    // false, or the default, for a name that is no key of that kind.
    bool GetFlag(const char* key) override;
    int32_t GetInt(const char* key, int32_t defaultValue) override;
    uint32_t GetUnsigned(const char* key, uint32_t defaultValue);
    TWebConfigValues GetValues();

    // Test seam: the web server's base address (scheme and host); the
    // service's own (GetClientServiceUrl) when empty.
    void SetBaseUrl(const char* url);
    // Test seam: fetches that reached their end, stored or dropped.
    uint64_t GetFetchesEnded();

    struct TShared;

private:
    void Launch(uint64_t generation, bool wait);

    std::shared_ptr<TShared> m_shared;
};
