// The program's own ends of the system area's hooks and of the echo test call:
// the panes, the kernel, the outside-application API and the dashboard. A
// hook a test has put in stays.
#include "mainwnd/TalvaneDlg.h"

#include "calls/Call.h"
#include "calls/CallTexts.h"
#include "controls/Labels.h"
#include "dialogs/account/AccountPageDlg.h"
#include "foundation/ProductInfo.h"
#include "kernel/Kernel.h"
#include "kernel/KernelStores.h"
#include "kernel/WebConfigValues.h"
#include "mainwnd/PaneHosts.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgSms.h"
#include "panes/ChildDlgStart.h"
#include "panes/HistoryPanesRes.h"

#include <memory>

namespace {

// the start pane's notice whose link, once followed, sets "LowBalance"
constexpr int kLowBalanceAction = 1;

// The start pane's clock from the service's date and time element.
TServerTime ServerTimeOf(const TDateTime& time)
{
    TServerTime server;
    server.year = time.date.year;
    server.month = time.date.month;
    server.day = time.date.day;
    server.hour = time.time.hour;
    server.minute = time.time.minute;
    server.second = time.time.second;
    return server;
}

// The kernel's calls lock for one start.
class CHeldCalls
{
public:
    explicit CHeldCalls(CKernel& kernel) : m_lock(*kernel.GetLockPointer()) { m_lock.Lock(INFINITE); }
    ~CHeldCalls() { m_lock.Unlock(); }
    CHeldCalls(const CHeldCalls&) = delete;
    CHeldCalls& operator=(const CHeldCalls&) = delete;

private:
    CSyncObject& m_lock;
};

bool AllSlotsFilled(const CContactRecord& own)
{
    for (const CString& number : own.m_numbers)
        if (number.IsEmpty())
            return false;
    return true;
}

} // namespace

void CTalvaneDlg::InstallSystemDefaults()
{
    TSystemHooks& h = m_systemHooks;
    if (!h.apiUserStatus)
        h.apiUserStatus = [this](int status) { m_apiArea->NotifyUserStatus(status); };
    if (!h.showAccountPage)
        h.showAccountPage = [this](const CString& userName, const CString& text) {
            if (m_startPane && m_startPane->m_hWnd)
                // the low-balance notice: its kind records the episode, so it shows once
                m_startPane->ShowAccountPage(userName, text, kLowBalanceAction);
        };
    if (!h.updateStartBalance)
        h.updateStartBalance = [this](const TDateTime* serverTime) {
            if (!m_startPane || !m_startPane->m_hWnd)
                return;
            // the pane reads the account's figures through its host
            if (m_paneHosts)
                CopyAccountFigures(m_paneHosts->AccountState());
            if (serverTime) {
                const TServerTime server = ServerTimeOf(*serverTime);
                m_startPane->UpdateBalance(true, &server);
            } else {
                m_startPane->UpdateBalance(true, nullptr);
            }
        };
    if (!h.applySmsLimit)
        h.applySmsLimit = [this](bool limit) {
            if (m_smsPane && m_smsPane->m_hWnd)
                m_smsPane->ApplyTextLimit(limit);
        };
    if (!h.lowBalanceCents)
        // without a web configuration at the kernel its own default threshold holds
        h.lowBalanceCents = [] {
            const int32_t standard = TWebConfigValues{}.lowBalanceMessageCents;
            IWebConfig* config = CKernel::GetInstance().GetWebConfig();
            return config ? config->GetInt("LOWBALANCEMESSAGECENTS", standard) : standard;
        };
    if (!h.ownNumberVerified)
        h.ownNumberVerified = [this] {
            CString number;
            return m_ownProfile.GetFirstNumber(&number);
        };
    if (!h.ownNumberSlotsFull)
        h.ownNumberSlotsFull = [this] { return AllSlotsFilled(m_ownProfile); };
    if (!h.openBuyPage)
        // the start pane opens the account page logged on, as its own link does
        h.openBuyPage = [this] {
            if (m_startPane && m_startPane->m_hWnd)
                m_startPane->SendMessage(WM_HYPERLINK_CLICKED, IDC_HP_START_BUY, 0);
        };
    if (!h.runAccountPage)
        h.runAccountPage = [this](const CString& text, int kind) {
            CAccountPageDlg page(m_accountKernel, m_settings.userName);
            page.ShowModal(this, text, kind);
        };
    InstallEchoDefaults();
}

void CTalvaneDlg::InstallEchoDefaults()
{
    TEchoCallHooks& e = m_echoHooks;
    if (!e.start)
        e.start = [this](const TEchoCallRequest& request, int32_t& slot, CString& error) {
            CKernel& kernel = CKernel::GetInstance();
            if (!kernel.IsStarted()) {
                error = "The client is not started";
                return false;
            }
            CHeldCalls hold(kernel);
            std::unique_ptr<CCall> call(MakeCall(4));
            if (!call) {
                error = "no call could be made";
                return false;
            }
            TOutboundCall options;
            options.sourceTag = int32_t(m_ownProfile.m_country);
            options.callerId = request.callerId;
            options.otherPartyType = kPartyUser;
            options.language = request.language;
            if (!call->StartOutboundP2P(request.userName, options)) {
                // a call that never started has no status yet: its end cause says why
                error = GetCallEndReasonText(call->Machine(), GetWebsiteUrl());
                return false;
            }
            slot = call->GetCallId();
            // the slot holds the call from now on
            call.release();
            if (request.joinConference)
                kernel.AddCallToConference(slot);
            return true;
        };
    if (!e.allowCustomCallerId)
        e.allowCustomCallerId = [] { return TWebConfigValues{}.allowCustomCallerId != 0; };
    if (!e.started)
        e.started = [this](int32_t slot) {
            CKernel& kernel = CKernel::GetInstance();
            if (!kernel.IsStarted())
                return;
            kernel.SetSessionOtherPartyName(slot, "ECHO123");
            if (m_activeCallsPane && m_activeCallsPane->m_hWnd)
                m_activeCallsPane->RefreshCall(slot);
        };
    if (!e.listedSlots)
        e.listedSlots = [this] {
            std::vector<int32_t> slots;
            if (m_activeCallsPane)
                for (int i = 0; i < m_activeCallsPane->GetCallCount(); ++i)
                    if (const int id = m_activeCallsPane->GetCallIdAt(i); id >= 0)
                        slots.push_back(id);
            return slots;
        };
    if (!e.hold)
        e.hold = [](int32_t slot) {
            if (CKernel::GetInstance().IsStarted())
                CKernel::GetInstance().HoldSession(slot, true, false);
        };
}
