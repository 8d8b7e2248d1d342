#pragma once
// CEditProfileDlg: "Customize your profile", the logged-on user's own profile
// as the service keeps it. A passive form: the owner fills the members, runs
// it and reads them back after OK. The caller ID is chosen among the numbers
// the service has verified (ProfileRules.h); "Verify now!" runs the
// verification wizard through the owner. Tool tips explain the verified
// marks and the VoIP-in icon, whose click opens the service's VoIP-in page.
// GUI thread. Windows only.
#include <array>
#include <memory>

#include "controls/CaptionDialog.h"
#include "dialogs/account/AccountServices.h"
#include "dialogs/account/ProfileRules.h"

class CCountryComboBox;
class CGdiImage;
class CGdiImageCtrl;
class CInfoWnd;

class IProfileOwner
{
public:
    // The profile as the service last stored it.
    virtual std::array<profile_rules::TStoredRow, profile_rules::kRows> GetStoredRows() = 0;
    virtual bool IsVoipInWithheld() = 0;
    virtual bool AllowCustomCallerId() = 0;
    // The verification wizard (mode 1 for a mobile, else 2) over the profile
    // with the rows as the dialog shows them; 12326 when verified.
    virtual INT_PTR RunVerifyWizard(int mode, const char* number, int kind, bool profileChanged,
                                    const std::array<profile_rules::TRow, profile_rules::kRows>& rows) = 0;
    virtual CString GetCallerIdForCalls() = 0;
    // The chooser and the adoption; the new picture's name, or "" when unchanged.
    virtual CString ChangeDisplayPicture(const char* userName, const char* current) = 0;
    // "Settings"/"ProfileDialogShowAtLeastOnce" := 1
    virtual void MarkProfileShown() = 0;
    // Where the user's own picture of that name is kept, its folder made
    // ready (also for no name); "" when nowhere.
    virtual CString OwnPicturePath(const char* userName, const char* pictureName) = 0;

protected:
    ~IProfileOwner() = default;
};

class CEditProfileDlg : public CCaptionDialog
{
public:
    CEditProfileDlg(IProfileOwner* owner, IAccountShell* shell, CWnd* parent);
    ~CEditProfileDlg() override;

    CString m_userName, m_email, m_homepage, m_state, m_city, m_address, m_firstName, m_middleName,
        m_lastName, m_company, m_zip, m_pictureName, m_voipIn, m_callerId;
    std::array<int, profile_rules::kRows> m_kinds{3, 1, 2, 4, 5};
    std::array<CString, profile_rules::kRows> m_numbers;
    int m_country = 0;
    int m_language = 0;
    int m_gender = 0; // 1 male, 2 female
    int m_birthYear = 1900, m_birthMonth = 1, m_birthDay = 1;
    int m_choice = 0;

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The number-check message while shown (for the tests).
    const CString& GetError() const { return m_error; }
    // The picture file the preview shows; "" when it shows none.
    const CString& GetPreviewPath() const { return m_previewPath; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    afx_msg void OnNumberChange(UINT id);
    afx_msg void OnKindChange(UINT id);
    afx_msg void OnVerify(UINT id);
    afx_msg void OnCallerIdChoice(UINT id);
    afx_msg void OnChangePicture();
    afx_msg LRESULT OnPictureMessage(WPARAM, LPARAM);
    afx_msg void OnEmailKillFocus();
    DECLARE_MESSAGE_MAP()

private:
    // save: controls to members; else members to controls after recomputing the caller ID
    void SyncControls(bool save, int changedRow);
    bool CheckNumber(int row);
    void FillLists();
    void SetUpDecorations();
    void SetUpToolTips();
    void HideCallerIdChoice();
    // The tip of a tool window; "" for windows that are no tools.
    CString ToolTipFor(HWND tool) const;
    std::array<profile_rules::TRow, profile_rules::kRows> Rows() const;
    void LoadPreview();

    IProfileOwner* m_owner;
    IAccountShell* m_shell;
    CString m_error;
    std::unique_ptr<CInfoWnd> m_info;
    std::unique_ptr<CCountryComboBox> m_countryPicker;
    std::unique_ptr<CGdiImage> m_flags;
    std::unique_ptr<CGdiImageCtrl> m_preview;
    CString m_previewPath;
    struct TDecorations;
    std::unique_ptr<TDecorations> m_decorations;
    CString m_tipText;
    bool m_loading = false;
};
