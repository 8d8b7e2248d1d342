#pragma once
// CChildDlgSms: the main window's SMS pane ("sms"): recipients typed or
// picked from the contacts, the sender id shown to them (one of the user's
// own mobile numbers), up to 160 characters, sent now or at a chosen time.
// A counter shows the characters left; the Send button's tooltip shows the
// price, asked from the service while the mouse rests on it. Send checks
// the recipients and the sender id (verifying it through the main window's
// wizard when asked), then hands the message to the main window, which makes
// one SMS per recipient. GUI thread only.
#include <cstdint>

#include "framework/CommonCtrls.h"
#include "skin/SkinDialog.h"

class CSkinManager;
class IHistoryPanesHost;

class CChildDlgSms : public CSkinDialog
{
public:
    static constexpr UINT_PTR kClockTimer = 1;
    static constexpr UINT kClockMs = 500;
    static constexpr int kMaxLength = 160;
    static constexpr UINT kConnectionMessage = WM_APP + 1;
    static constexpr UINT kAddContactResultMessage = WM_APP + 2;
    static constexpr UINT kPickedMessage = WM_APP + 3;
    static constexpr UINT kPriceMessage = WM_APP + 25;

    explicit CChildDlgSms(CWnd* parent = nullptr);
    ~CChildDlgSms() override;

    // Set by the main window before the window is created.
    void SetHost(IHistoryPanesHost* host) { m_host = host; }
    void LoadSkinImages(CSkinManager& manager);
    // After log-on, log-off and balance changes: whether the free-trial
    // suffix goes under every message.
    void ApplyTextLimit(bool freeTrial);

    void FillCallerIds();
    // Recipients chosen elsewhere (the contact list): they replace what the
    // box holds, and the message starts empty.
    void SetRecipientsText(const CString& text);
    void SelectNow();
    bool HasValidRecipients() const;
    void OnSend();

    // What the tests read.
    int TextLimit() const { return m_limit; }
    const CString& PriceText() const { return m_priceText; }
    bool IsLoggedOn() const { return m_loggedOn; }
    CToolTipCtrl& ToolTip() { return m_toolTip; }
    // The tooltip text of a control (what TTN_NEEDTEXT answers).
    CString ToolTipTextFor(UINT id);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;

protected:
    void OnOK() override {}     // a pane of the main window: Enter never ends it
    void OnCancel() override {} // nor does Escape
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnKernelState(WPARAM state, LPARAM);
    afx_msg LRESULT OnAddContactResult(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRecipientsPicked(WPARAM, LPARAM lParam);
    afx_msg LRESULT OnPriceReply(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void ReadControls();
    void WriteControls();
    void UpdateSendState();
    void UpdateCharsLeft();
    void OnLater();
    void RequestPrice();
    void SetPickerRange(int64_t now);
    int64_t Now() const;
    bool IsNowSelected() const;
    bool IsLaterSelected() const;
    CString Separator() const;
    CString TrialSuffix() const;
    bool TrialSuffixApplies() const;
    void AddCallerIdEntry(const CString& number);
    void CountSent(const std::vector<CString>& numbers, const std::vector<CString>& names);
    void OfferContact(const CString& number);
    int Ask(const CString& text, UINT type, const char* caption = nullptr);

    IHistoryPanesHost* m_host = nullptr;
    CToolTipCtrl m_toolTip;
    CString m_toolTipText;
    CString m_priceText;
    bool m_loggedOn = false;
    bool m_freeTrial = true;
    int m_limit = kMaxLength;
    bool m_priceStale = false;
    uint16_t m_transaction = 0;
    int64_t m_lastTick = 0;
    // the controls' texts
    CString m_callerId;
    CString m_text;
    CString m_recipients;
};
