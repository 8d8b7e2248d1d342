// The own-profile editor run by the window: the dialog filled from the own
// record, and after OK the record's copy, the caller ID and, when something
// changed, the profile sent to the service.
#include "mainwnd/TalvaneDlg.h"

#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/ProfileDlg.h"
#include "dialogs/account/VerifyWizard.h"
#include "kernel/Kernel.h"
#include "kernel/LanguageNames.h"
#include "mainwnd/AccountLinks.h"

namespace {

// Answers the profile dialog's questions and requests from the snapshot taken when the editor
// opened, the user settings and the window. It keeps references, so the window, the record and the
// profile must outlive it; RunProfileEditor ensures this by declaring the record before the owner
// and the owner before the dialog.
class CWindowProfileOwner final : public IProfileOwner
{
public:
    CWindowProfileOwner(CTalvaneDlg& window, const CContactRecord& own, CMainProfile& profile,
                        bool allowCustomCallerId)
        : m_window(window), m_own(own), m_profile(profile), m_allowCustomCallerId(allowCustomCallerId)
    {
    }

    std::array<profile_rules::TStoredRow, profile_rules::kRows> GetStoredRows() override
    {
        // Rows come from the snapshot and not from the dialog's fields, so they keep the stored
        // numbers while the user types.
        std::array<profile_rules::TStoredRow, profile_rules::kRows> rows;
        for (int i = 0; i < profile_rules::kRows; ++i)
            rows[size_t(i)] = {std::string(m_own.m_numbers[i]), m_own.m_numberKinds[i], m_own.m_verified[i]};
        return rows;
    }
    bool IsVoipInWithheld() override { return m_own.m_userInfoFlag; }
    bool AllowCustomCallerId() override { return m_allowCustomCallerId; }
    INT_PTR RunVerifyWizard(int mode, const char* number, int kind, bool profileChanged) override
    {
        CKernelVerifyLink services(CKernel::GetInstance(), nullptr);
        CMainAccountShell shell;
        // The wizard gets a pointer to a scratch copy because m_own is const. Nothing is copied
        // back, so what the wizard writes there ends with this call.
        CContactRecord copy;
        copy.CopyFrom(m_own);
        // The leading :: is needed: without it the name would find this member function and not
        // the free one.
        return ::RunVerifyWizard(&services, &shell, &m_window, mode, nullptr, &copy, number, kind,
                                 profileChanged);
    }
    CString GetCallerIdForCalls() override
    {
        return CKernel::GetInstance().GetUserSettings().GetCallerIdForCalls();
    }
    CString ChangeDisplayPicture(const char*, const char* current) override
    {
        // The window changes the picture and returns nothing used here, so the result is read back
        // from the settings. An empty string tells the dialog that the picture is still the
        // current one.
        m_window.ChangeDisplayPicture();
        const CString now = CKernel::GetInstance().GetUserSettings().GetMyDisplayPicture();
        return now == current ? CString() : now;
    }
    void MarkProfileShown() override { m_profile.WriteInt("Settings", "ProfileDialogShowAtLeastOnce", 1); }

private:
    CTalvaneDlg& m_window;
    const CContactRecord& m_own;
    CMainProfile& m_profile;
    bool m_allowCustomCallerId;
};

} // namespace

bool CTalvaneDlg::RunProfileEditor()
{
    CKernel& kernel = CKernel::GetInstance();
    CContactRecord own;
    // DoModal runs a message loop, during which m_ownProfile could be replaced. This copy stays
    // fixed, as both the source of the fields and the base for the comparison after OK.
    own.CopyFrom(m_ownProfile);
    // the service's configuration decides whether a caller ID may be chosen
    const bool allowCustom =
        !m_account->EchoCallHooks().allowCustomCallerId || m_account->EchoCallHooks().allowCustomCallerId();
    // A missing hook counts as permission, so allowCustom is false only when a hook exists and
    // says so.
    CWindowProfileOwner owner(*this, own, m_profile, allowCustom);
    CMainAccountShell shell;
    CEditProfileDlg dialog(&owner, &shell, this);
    dialog.m_userName = m_settings.userName;
    // The display name stands in for a missing first name. It is a real field value from here on:
    // after OK the dialog's text is stored as the first name.
    dialog.m_firstName = own.m_firstName.IsEmpty() ? own.m_displayName : own.m_firstName;
    dialog.m_middleName = own.m_middleName;
    dialog.m_lastName = own.m_lastName;
    dialog.m_company = own.m_company;
    dialog.m_email = own.m_email;
    dialog.m_homepage = own.m_homePage;
    dialog.m_state = own.m_province;
    dialog.m_city = own.m_city;
    dialog.m_address = own.m_street;
    dialog.m_zip = own.m_zipCode;
    dialog.m_country = own.m_country;
    dialog.m_language = own.m_language;
    dialog.m_gender = own.m_sex;
    dialog.m_birthYear = own.m_birthDate.year;
    dialog.m_birthMonth = own.m_birthDate.month;
    dialog.m_birthDay = own.m_birthDate.day;
    for (int i = 0; i < profile_rules::kRows; ++i) {
        dialog.m_numbers[size_t(i)] = own.m_numbers[i];
        dialog.m_kinds[size_t(i)] = own.m_numberKinds[i];
    }
    // an empty first number suggests a mobile one
    if (own.m_numbers[0].IsEmpty())
        dialog.m_kinds[0] = 3;
    dialog.m_voipIn = own.m_voipInNumber;
    // The plus is for display only: "3120" shows as "+3120", an empty number stays empty, and the
    // field is not copied back after OK.
    if (!dialog.m_voipIn.IsEmpty() && dialog.m_voipIn[0] != '+')
        dialog.m_voipIn = "+" + dialog.m_voipIn;
    dialog.m_pictureName = kernel.GetUserSettings().GetMyDisplayPicture();
    dialog.m_callerId = kernel.GetUserSettings().GetCallerIdForCalls();
    if (dialog.DoModal() != IDOK)
        return false;

    CContactRecord changed;
    // Starting from the snapshot keeps what the dialog does not hand back, such as the display
    // name and the VoIP-in number.
    changed.CopyFrom(own);
    changed.m_contactType = 1;
    changed.m_firstName = dialog.m_firstName;
    changed.m_middleName = dialog.m_middleName;
    changed.m_lastName = dialog.m_lastName;
    changed.m_company = dialog.m_company;
    changed.m_sex = dialog.m_gender;
    changed.m_email = dialog.m_email;
    changed.m_homePage = dialog.m_homepage;
    changed.m_country = dialog.m_country;
    changed.m_province = dialog.m_state;
    changed.m_city = dialog.m_city;
    changed.m_street = dialog.m_address;
    changed.m_zipCode = dialog.m_zip;
    // A code that LanguageCodeIsValid rejects is stored as 0.
    changed.m_language = LanguageCodeIsValid(dialog.m_language) ? dialog.m_language : 0;
    for (int i = 0; i < profile_rules::kRows; ++i) {
        changed.m_numbers[i] = dialog.m_numbers[size_t(i)];
        changed.m_numberKinds[i] = dialog.m_kinds[size_t(i)];
    }
    changed.m_birthDate.year = uint16_t(dialog.m_birthYear);
    changed.m_birthDate.month = uint16_t(dialog.m_birthMonth);
    changed.m_birthDate.day = uint16_t(dialog.m_birthDay);
    CUserSettings& settings = kernel.GetUserSettings();
    // The caller ID belongs to the user settings and not to the record, so it is saved before the
    // comparison. Changing it alone is kept, yet the method returns false.
    settings.SetCallerIdForCalls(dialog.m_callerId);
    settings.Save();
    if (!changed.Differs(own))
        return false;
    m_ownProfile.CopyFrom(changed);
    // Without a logged-on kernel the new profile stays in m_ownProfile only. The result is true
    // either way, so it means changed and not sent.
    if (kernel.IsStarted() && kernel.IsLoggedOn())
        kernel.UpdateProfile(m_ownProfile);
    return true;
}
