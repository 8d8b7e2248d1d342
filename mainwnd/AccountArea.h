#pragma once
// CAccountArea: the main window's account. The credit text, the banner and
// the add-credits link follow the balance answers; the account page opens
// logged on; the caller-ID verification runs its wizard and relays the
// service's answer to the window that waits for it; a call the service
// refused leads to the wizard or the credit notice; the echo test call is
// started here; the presence and password commands. The log-on itself is the
// log-on area's, reached through the links. GUI thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/String.h"
#include "mainwnd/TrayIcon.h"
#include "signalling/IeRecords.h"

class CCall;
class CChildDlgActiveCalls;
class CChildDlgSms;
class CChildDlgStart;
class CContactRecord;
class CKernelEventPayload;
class CMainPaneHosts;
class CSkinDialog;
class CVoipSignalingMessageV2;
class CWnd;
class IAccountKernel;
class IMainSite;
class IVerifyCodeOwner;
struct TAccountState;

class CAccountArea
{
public:
    // The echo test call to "ECHO123"; the call itself is made by the starter.
    struct TEchoCallRequest
    {
        CString userName;
        CString callerId;
        bool joinConference = false;
        int language = 0;
        bool popupErrors = false;
    };

    // What the area asks of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        virtual bool Started() = 0;
        virtual bool LoggedOn() = 0;
        // the answer comes to the window as the message; false when not sent
        virtual bool SendRequest(HWND window, UINT message, uint16_t& transaction,
                                 CVoipSignalingMessageV2& request, int32_t timeoutMs) = 0;
        virtual void CancelRequest(uint16_t transaction) = 0;
        // the web configuration's threshold of the low-balance notice
        virtual int32_t LowBalanceCents() = 0;
        virtual void RequestPresence(int status) = 0;
        // the verification wizard (modal; mode, number kind, number) and the
        // change-password dialog
        virtual void RunVerifyWizard(int kind, int value, const CString& number) = 0;
        virtual bool RunChangePassword(CWnd& owner, CString& newPassword) = 0;
        // The echo call under the kernel's calls lock: made by makeCall (which
        // marks it to join the conference when asked) and started to the
        // request's user.
        virtual bool StartEchoCall(const TEchoCallRequest& request, const std::function<CCall*()>& makeCall,
                                   int32_t sourceTag, int32_t& slot, CString& error) = 0;
        virtual void NameEchoCall(int32_t slot) = 0;
        virtual void HoldCall(int32_t slot) = 0;
    };

    // What the account's commands, balance and verification reach outside
    // the window: the kernel, the shell, the panes and dialogs. The program's
    // are in place from the start; tests put theirs in.
    struct THooks
    {
        std::function<bool()> isLoggedOn;
        std::function<void(const char*)> openUrl;
        std::function<void(int)> apiUserStatus;
        // the change-password dialog: false when it was not confirmed
        std::function<bool(CString& newPassword)> changePassword;
        // the start pane: the account page notice, the balance box
        std::function<void(const CString& userName, const CString& text)> showAccountPage;
        std::function<void(const TDateTime* serverTime)> updateStartBalance;
        std::function<void(bool limit)> applySmsLimit;
        std::function<int32_t()> lowBalanceCents;
        // request 33 with the GUID (answer as kAccountPageReplyMessage); false when not sent
        std::function<bool(const CString& guid, uint16_t& transaction)> sendAccountPageRequest;
        std::function<void(uint16_t transaction)> cancelRequest;
        std::function<void(int kind, int value, const CString& number)> runVerifyWizard;
        // the own profile: a verified number, all five number slots filled
        std::function<bool()> ownNumberVerified;
        std::function<bool()> ownNumberSlotsFull;
        std::function<void()> openBuyPage;
        // the credit notice of a refused call: the account-page window with its text and page kind
        std::function<void(const CString& text, int kind)> runAccountPage;
        // where the idle time of the automatic away comes from
        std::function<bool(uint32_t& idleMs)> idleClock;
        std::function<void(int status)> requestPresence;
    };
    struct TEchoCallHooks
    {
        // false with the end text when the call could not start
        std::function<bool(const TEchoCallRequest&, int32_t& slot, CString& error)> start;
        std::function<int()> conferenceCalls;
        std::function<bool()> allowCustomCallerId;
        std::function<CString()> callerIdForCalls;
        std::function<void(int32_t slot)> started; // pane item, other-party name
        std::function<std::vector<int32_t>()> listedSlots;
        std::function<void(int32_t slot)> hold;
        std::function<void(const CString& title, const CString& text, bool popup)> showError;
    };
    // What the area asks of the window and its other areas.
    struct TLinks
    {
        // the log-on, the log-on area's: the commands, the start's log-on, the notice
        // near the tray and what the kernel's log-on events show
        std::function<void()> logon;
        std::function<void()> logoff;
        std::function<void()> logonAsAnotherUser;
        std::function<void()> logonAsNewUser;
        std::function<void()> editProfile;
        std::function<void(int startMode)> runGettingStarted;
        std::function<void()> startLogon;
        std::function<void(WPARAM closed)> logonNoticeClicked;
        std::function<void(const CKernelEventPayload& event)> logonEvent;
        // the own presence (2 offline .. 7)
        std::function<int()> ownStatus;
        // the active-calls pane lists a call (the user counts as present)
        std::function<bool()> callsListed;
        // the new password kept sealed; false when it does not read back
        std::function<bool(const CString& password)> keepPassword;
        // a password changed at the service: the kept one goes to the stored account too
        std::function<void()> storeChangedPassword;
        std::function<const CContactRecord&()> ownProfile;
        // the step the shut-down is at, -1 before it began
        std::function<int()> exitStep;
        // the window's credit text and its panes (which may hold the banner)
        std::function<CWnd*()> creditsText;
        // the service lets the credit show (its web configuration's switch)
        std::function<bool()> creditsAllowed;
        std::function<std::vector<CSkinDialog*>()> panes;
        std::function<CChildDlgStart*()> startPane;
        std::function<CChildDlgSms*()> smsPane;
        std::function<CChildDlgActiveCalls*()> activeCallsPane;
        std::function<CMainPaneHosts*()> paneHosts;
        std::function<IAccountKernel*()> accountKernel;
        // the calls: the caller ID they present, a new call object, a refusal shown
        std::function<CString()> callerIdForCalls;
        std::function<CCall*(int32_t callType)> makeCall;
        std::function<void(const CString& text, bool popupErrors, UINT icon)> reportCallError;
        // the kernel's conference: the calls it mixes, and a call that joins it once connected
        std::function<int()> conferenceCalls;
        std::function<void(CCall& call)> joinConferenceWhenConnected;
        // the dialling tones every started call plays
        std::function<void()> playDialTones;
        // the usage counters and the most-used list
        std::function<void(unsigned counter)> countUsage;
        std::function<void(const CString& name)> countCall;
    };

    CAccountArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CAccountArea();
    CAccountArea(const CAccountArea&) = delete;
    CAccountArea& operator=(const CAccountArea&) = delete;

    THooks& Hooks() { return m_hooks; }
    TEchoCallHooks& EchoCallHooks() { return m_echoHooks; }

    bool OnCommand(UINT id, UINT notify);
    void OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnKernelEvent(const CKernelEventPayload& event);

    // Logged on as the kernel says; a window without a kernel follows the
    // log-on it was shown.
    bool LoggedOn();

    // The presence commands of the menus; "Online" logged off is the log-on.
    void OnChangeStatus(UINT id);
    void OnChangePassword();
    bool SmsLimit() const { return m_smsLimit; }
    // The SMS pane's 160-character limit again.
    void RestoreSmsLimit();

    // A log-on reply or balance answer; null clears the display (log-off).
    void UpdateBalanceDisplay(const CVoipSignalingMessageV2* message);
    // The banner page for the skin's "banner" browser element.
    void ShowBanner(const char* userName, const int* language, const char* currency, const int64_t* amount,
                    const char* condition, const char* number);
    const CString& BannerAddress() const { return m_bannerAddress; }
    // The skin's "link.addcredits" opens the account page, for the user when
    // one is named; a skin without the link is left alone.
    void UpdateAddCreditsLink(const char* userName);
    // The start page's account link for the user; an empty name: the plain page.
    void ShowStartAccountPage(const CString& userName);
    bool BalanceShown() const { return m_balanceShown; }
    // The last balance answer's balance (valid while BalanceShown()).
    const IEBalanceV4& Balance() const { return m_balance; }
    bool RequestAccountPage();
    void OpenAccountPage();
    // A call the service refused: the verification wizard, or the credit notice.
    void OnCallRefused(const CVoipSignalingMessageV2* message);
    // The account's figures of the last balance answer, as the start page reads them.
    void CopyAccountFigures(TAccountState& state) const;

    // The code shown while the service calls the number to verify; kept as
    // the expected one.
    CString ComputeVerificationCode(const char* first, const char* second, int digits);
    // The wizard's maker of that code: this area.
    IVerifyCodeOwner& VerificationCodes();
    const CString& ExpectedVerificationCode() const { return m_expectedVerificationCode; }
    // The relay of one verification request to a waiting window.
    bool StartVerificationRelay(HWND waiting, const CString& text, CVoipSignalingMessageV2& request);
    void SetVerificationRelayTransaction(uint16_t transaction, HWND waiting);
    // The own number of phone-to-phone calls the verification offers.
    CString GetClickToCallNumber();

    // The echo test call to "ECHO123" (every call to "echo123" comes here);
    // true when it was started outside a conference.
    bool StartEchoTestCall(bool popupErrors, int32_t* outSlot);

private:
    class CCodeOwner;
    void InstallDefaults();
    LRESULT OnAccountPageReply(WPARAM wParam, LPARAM reply);
    LRESULT OnVerificationRequest(WPARAM kind, LPARAM value);
    LRESULT OnVerificationReply(WPARAM wParam, LPARAM reply);
    void CancelRequest(uint16_t transaction);
    void FiguresKernelEvent(const CKernelEventPayload& event);
    void OnAutoAway();

    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    THooks m_hooks;
    TEchoCallHooks m_echoHooks;
    bool m_smsLimit = true;
    // the account's figures as the last balance answer gave them
    bool m_freeDaysShown = false, m_voucherShown = false, m_balanceShown = false, m_bonusShown = false;
    IEFreeDaysExpirationInfoV1 m_freeDaysInfo;
    IEVoucherExpirationInfoV1 m_voucherInfo;
    IEBalanceV4 m_balance;
    IEBonusV2 m_bonus;
    uint8_t m_userProperties = 0;
    CString m_bannerAddress;
    CString m_accountPageGuid;
    bool m_accountPageRequestPending = false;
    uint16_t m_accountPageTransaction = 0;
    CString m_expectedVerificationCode;
    uint16_t m_verificationTransaction = 0;
    bool m_verificationDone = false;
    CString m_verificationText;
    HWND m_verificationWaiting = nullptr;
    std::unique_ptr<CCodeOwner> m_codeOwner;
    CAutomaticAway m_automaticAway;
};
