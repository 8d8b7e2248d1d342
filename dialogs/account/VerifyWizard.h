#pragma once
// The caller-ID verification wizard: three pages in a wizard sheet that prove
// the user owns a telephone number, by an SMS code typed back (mobile) or by a
// call from the service on which the user keys in the code shown (fixed line).
// The sheet keeps the wizard's data; each page reads it when it becomes active
// and writes it before it moves on. The decisions are in VerifyRules.h.
// GUI thread; the service's answers arrive as kAnswer (transaction in the high
// word, 0 answer or 1 time-out in the low word, a heap copy the page deletes).
// Windows only.
#include <cstdint>
#include <memory>

#include "controls/BusyProgressCtrl.h"
#include "controls/GdiImageCtrl.h"
#include "controls/ThemedControls.h"
#include "dialogs/account/AccountServices.h"
#include "dialogs/account/VerifyRules.h"
#include "framework/PropertySheet.h"

class CContactRecord;
class CInfoWnd;
class CVoipSignalingMessageV2;

// What the wizard needs of the kernel and the web configuration.
class IVerifyServices
{
public:
    // A transaction (see IAccountKernel::SendRequest); false when not sent.
    virtual bool SendRequest(HWND window, UINT message, uint16_t* transaction,
                             CVoipSignalingMessageV2& request, int32_t timeoutMs, int32_t keepOpen) = 0;
    virtual bool CancelRequest(uint16_t transaction) = 0;
    // The profile message (type 9) of the record, not sent.
    virtual void BuildProfileMessage(CContactRecord& profile, CVoipSignalingMessageV2& message) = 0;
    // A message without transaction to the service; false when not sent.
    virtual bool SendToService(CVoipSignalingMessageV2& message) = 0;
    // The machine identifier and the public key that the SMS and call requests carry.
    virtual void AddMachineElements(CVoipSignalingMessageV2& message) = 0;
    virtual int GetVerificationTimeoutMs() = 0;
    virtual CString GetUserName() = 0;

protected:
    ~IVerifyServices() = default;
};

// Who makes a fixed line's code (the main window keeps the last one made).
class IVerifyCodeOwner
{
public:
    virtual CString ComputeVerificationCode(const char* userName, const char* number, int digits) = 0;

protected:
    ~IVerifyCodeOwner() = default;
};

struct TVerifyData
{
    int mode = 0;
    CString number;
    int kind = 0;
    CString code;
    bool success = false;
    IVerifyCodeOwner* codeOwner = nullptr;
    CContactRecord* profile = nullptr;
    bool sendProfileFirst = false;
};

class CVerifySheet : public CMyPropertySheet
{
public:
    CVerifySheet(IVerifyServices* services, IAccountShell* shell, CWnd* parent);

    // Sets mode, code owner, profile, number, kind, flag and code; clears success.
    void SetWizardData(int mode, IVerifyCodeOwner* owner, CContactRecord* profile, const char* number,
                       int kind, bool sendProfileFirst, const char* code);
    TVerifyData& Data() { return m_data; }
    IVerifyServices* Services() const { return m_services; }
    IAccountShell* Shell() const { return m_shell; }
    // The four button texts every page sets when it becomes active.
    void SetButtonTexts();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    IVerifyServices* m_services;
    IAccountShell* m_shell;
    TVerifyData m_data;
};

// One of a page's pictures (PNG resources): the scene, an arrow, the warning
// sign. It remembers which it shows; 0 is none.
class CVerifyPicture : public CGdiImageCtrl
{
public:
    void Attach(CWnd* page, int id);
    // Shows the picture in the control, visible or not as the control is.
    void Show(UINT picture);
    void SetVisible(bool visible);
    // The picture shown now; 0 while the control is hidden.
    UINT Shown() const;

private:
    UINT m_picture = 0;
};

// A page of the wizard: its sheet and the texts.
class CVerifyPage : public CPropertyPage
{
public:
    using CPropertyPage::CPropertyPage;
    static constexpr UINT kAnswer = WM_APP;
    // The kernel's delivery of the profile message's window element: wParam
    // the element's text (a CString), lParam the message, both lent.
    static constexpr UINT kProfileFilled = WM_APP + 0;

protected:
    CVerifySheet* Sheet() const { return static_cast<CVerifySheet*>(GetParentSheet()); }
    CString Text(UINT id) const { return Sheet()->Shell()->LoadText(id); }
    void SetItemText(int id, const CString& text);
    void ShowItem(int id, bool show);
    // A grey note in the small font, on the template's static.
    void AttachNote(CMyStatic& note, UINT id);
    void SetButtons(DWORD buttons);
    static void SetCue(HWND edit, const CString& text);
    // A verification request to the service; false when not sent.
    bool Send(CVoipSignalingMessageV2& request, int32_t timeoutMs, int32_t keepOpen);
    void Cancel();
    uint16_t m_transaction = 0;
};

class CVerifyWizard1 : public CVerifyPage
{
public:
    CVerifyWizard1();
    ~CVerifyWizard1() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;

    // What the page shows (for the tests).
    const CString& GetMainText() const { return m_main; }
    // The number check's message while it is shown.
    const CString& GetError() const { return m_error; }
    // The pictures shown now (for the tests): the scene, the arrow.
    UINT ScenePicture() const { return m_picture.Shown(); }
    UINT ArrowPicture() const { return m_arrow.Shown(); }

    static constexpr UINT_PTR kBlinkOn = 3, kBlinkOff = 2;

protected:
    afx_msg void OnNumberChange();
    afx_msg void OnNumberFocus();
    afx_msg void OnKindChange();
    afx_msg void OnHaveCode();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnProfileFilled(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void UpdatePage();
    bool CheckNumber();
    bool SendProfileWithGuid();
    void StopBlinking();
    void SetEditCueBannerText(int id, const CString& text);

    int m_mode = 0;
    CString m_number;
    CString m_main;
    CString m_guid;
    bool m_checksNumber = false;
    int m_blinks = 0;
    // the page itself puts the focus or its number into the field
    bool m_placingField = false;
    CString m_error;
    std::unique_ptr<CInfoWnd> m_info;
    CMyStatic m_note, m_note2;
    CVerifyPicture m_picture, m_arrow;
};

class CVerifyWizard2 : public CVerifyPage
{
public:
    CVerifyWizard2() : CVerifyPage(1081u) {}

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override;
    BOOL OnQueryCancel() override;

    const CString& GetMainText() const { return m_main; }
    // The pictures shown now (for the tests): the scene, the arrow at the
    // code, the arrow of the sending and the warning sign.
    UINT ScenePicture() const { return m_picture.Shown(); }
    UINT CodeArrowPicture() const { return m_codeArrow.Shown(); }
    UINT SendingArrowPicture() const { return m_sendingArrow.Shown(); }
    UINT WarningPicture() const { return m_warning.Shown(); }
    bool IsBusy() const { return m_busy.IsRunning(); }

    // Timers; the ids are bits so a mask stops several.
    static constexpr UINT_PTR kSending = 1, kCodeReady = 2, kArrowGrey = 4, kArrowGreen = 8, kWaitOver = 16,
                              kRingOne = 32, kRingTwo = 64, kRingRest = 128, kCountdown = 256;

protected:
    afx_msg void OnCodeChange();
    afx_msg void OnCodeFocus();
    afx_msg void OnCodeFocusLost();
    afx_msg void OnDestroy();
    afx_msg void OnResend();
    afx_msg void OnHelp();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnKernelAnswer(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void StartSmsVerification();
    void SendSmsCodeRequest();
    void SendCallRequest();
    void SendProfileRequest();
    void OnSmsAnswer(uint16_t event, CVoipSignalingMessageV2* answer);
    void OnCallAnswer(uint16_t event, CVoipSignalingMessageV2* answer);
    void ShowFailure(const verify_rules::TText& text, int32_t first, int32_t second, DWORD buttons);
    void WaitIsOver();
    void StopTimers(unsigned mask);
    void SetMain(const CString& text);
    void SetNote(const CString& text);
    void ShowBusy(bool show);
    void ResetPath();
    void SetCodeCase(bool upper);
    void ShowCodeArrow(UINT tipText);

    int m_mode = 0;
    int m_kind = 0;
    CString m_number;
    CString m_code;
    CString m_main;
    CContactRecord* m_profile = nullptr;
    verify_rules::SmsGate m_gate;
    int m_sendTicks = 0;
    int m_rings = 0;
    int m_seconds = 0;
    bool m_waitedOut = false;
    CMyStatic m_note;
    CVerifyPicture m_picture, m_codeArrow, m_sendingArrow, m_warning;
    CLumBusyProgressCtrl m_busy{20, 0};
    HWND m_tip = nullptr;
};

class CVerifyWizard3 : public CVerifyPage
{
public:
    CVerifyWizard3() : CVerifyPage(1082) {}

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override;
    BOOL OnQueryCancel() override;

    const CString& GetText() const { return m_text; }
    UINT ScenePicture() const { return m_picture.Shown(); }

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnKernelAnswer(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void UpdateVerifyingText();
    void SetText(const CString& text);
    // Help's long text gets a taller frame and text; Back and Next undo it.
    void SetHelpLayout(bool on);

    int m_mode = 0;
    CString m_number;
    CString m_code;
    CString m_text;
    CContactRecord* m_profile = nullptr;
    int m_ticks = 0;
    bool m_helpLayout = false;
    CVerifyPicture m_picture;
};

// Runs the wizard: the finish result 12326 when the number was verified,
// else the sheet's own result. The caller stores the caller ID.
constexpr INT_PTR kVerifyFinished = 12326;
INT_PTR RunVerifyWizard(IVerifyServices* services, IAccountShell* shell, CWnd* owner, int mode,
                        IVerifyCodeOwner* codeOwner, CContactRecord* profile, const char* number, int kind,
                        bool sendProfileFirst, TVerifyData* result = nullptr);
