#pragma once
// The pages of the log-on dialog (and later of the getting-started wizard):
// an existing account (user name with its history, password), a new account
// (registration data and the captcha) and other user names when the chosen
// one is taken. A page never closes itself; it keeps its host's OK (or the
// wizard's Next) in step with what has been typed, and Enter in a page
// presses that button. The host reads the pages' public data.
// GUI thread. Windows only.
#include <string>

#include "contacts/CountryPickers.h"
#include "controls/ChildDialog.h"
#include "controls/GdiImage.h"
#include "controls/HistoryCombo.h"
#include "controls/Labels.h"
#include "controls/SmallControls.h"
#include "controls/ThemedControls.h"
#include "dialogs/account/AccountRules.h"
#include "dialogs/account/CaptchaCtrl.h"
#include "framework/Gdi.h"

class IAccountShell;

// What a page needs of its host; the host's window also paints the
// background under the page's own check boxes and radio buttons.
class ILogonPageHost : public IThemedControlHost
{
public:
    // The button a page enables and Enter presses (OK, or the wizard's Next).
    virtual HWND GetDrivenButton() = 0;
    // True: the wizard, which shows and hides its button instead.
    virtual bool IsWizardHost() = 0;
    // The log-on dialog's refused values (the wizard keeps them in the page).
    virtual const account_rules::TRejection& GetHostRejection() = 0;

protected:
    ~ILogonPageHost() = default;
};

class CLogonPageBase : public CChildDialog
{
public:
    CLogonPageBase(UINT templateId, ILogonPageHost* host, IAccountShell* shell);
    BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual void UpdateOkButton() = 0;
    // Enter typed on the page already presses the host's button.
    bool ForwardsEnter() const { return m_forwardEnter; }

protected:
    // Enter presses the host's button; the suggestions page does not forward it.
    bool m_forwardEnter = true;
    // The template's own check box or radio button, painted over the host.
    void AttachToggle(CThemedToggle& toggle, UINT id);
    void AttachLabel(CMyStatic& label, UINT id, COLORREF colour);
    void SetDriven(bool allowed, bool enableRatherThanShow);
    ILogonPageHost* m_host;
    IAccountShell* m_shell;
};

class CLogonDlgV2Existing : public CLogonPageBase
{
public:
    CLogonDlgV2Existing(ILogonPageHost* host, IAccountShell* shell);
    void UpdateOkButton() override;
    void RefreshAutoLogon();
    // A user name put at the top of the history kept in the profile (section
    // "Usernames"); the combo box shows it from then on.
    void AddToHistory(const CString& userName);
    CHistoryCombo& UserNames() { return m_userNames; }

    CString m_userName;
    CString m_password;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override { UpdateData(TRUE); }
    afx_msg void OnTextChanged();
    afx_msg void OnUserNameSelected();
    afx_msg void OnAutoLogonClicked();
    DECLARE_MESSAGE_MAP()

private:
    CMyCheckBox m_autoLogonBox;
    CMyHyperLink m_forgotPassword;
    CHistoryCombo m_userNames;
};

class CLogonDlgV2New : public CLogonPageBase
{
public:
    CLogonDlgV2New(ILogonPageHost* host, IAccountShell* shell);
    void UpdateOkButton() override;
    void RefreshAutoLogon();
    bool CanLeavePage(bool goingBack) override;

    CString m_userName, m_email, m_password, m_retyped, m_homePhone, m_mobilePhone, m_city;
    CString m_firstName, m_middleName, m_lastName, m_captchaEntry;
    // wizard host: what the service refused
    account_rules::TRejection m_rejection;
    int m_birthYear = 1900, m_birthMonth = 1, m_birthDay = 1; // 1900-01-01: not given
    int m_gender = 0;
    int m_country = 0;
    CCaptchaCtrl m_captcha;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnEditChanged(UINT id);
    afx_msg void OnDateChanged(UINT id);
    afx_msg void OnGenderChanged();
    afx_msg void OnCountryChanged();
    afx_msg void OnAutoLogonClicked();
    afx_msg void OnNewsLetterClicked();
    DECLARE_MESSAGE_MAP()

private:
    bool IsAcceptable(UINT id);
    // Red while a checked field's value would be refused, green once it would pass.
    void ColourEdit(UINT id);
    void FillDateCombos();
    CCountryComboBox m_countryPicker;
    CGdiImage m_flags;
    CColorEdit m_checkedEdits[5];
    CMyStatic m_labels[9];
    CMyCheckBox m_autoLogonBox, m_newsLetterBox;
};

class CLogonDlgV2Suggestions : public CLogonPageBase
{
public:
    CLogonDlgV2Suggestions(ILogonPageHost* host, IAccountShell* shell);
    void UpdateOkButton() override;
    // Five names made of the base name and a number.
    void FillSuggestions();

    CString m_baseName;
    CString m_userName;
    int m_choice = 0; // 0..4 a suggestion, 5 the typed name

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnSuggestionClicked(UINT id);
    afx_msg void OnOwnNameChanged();
    DECLARE_MESSAGE_MAP()

private:
    CMyStatic m_note;
    CMyRadioButton m_choices[6];
};
