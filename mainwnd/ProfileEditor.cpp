/*
 * Lets the logged-on user edit the own profile and turns the dialog's fields into a changed
 * record. Edit checks the log-on and calls Run, which fills the dialog from the stored record and,
 * on OK, lays the fields over the owner's copy of it. While the dialog is open it reaches the
 * verification wizard, the picture chooser and the settings through CEditorProfileOwner, and a
 * finished verification renews that copy. The record is sent and adopted only when it differs from
 * the copy.
 */
#include "mainwnd/ProfileEditor.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/SystemHelpers.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/DisplayPictures.h"
#include "dialogs/account/ProfileDlg.h"
#include "dialogs/account/VerifyWizard.h"
#include "framework/Wnd.h"
#include "kernel/ContactRecord.h"
#include "kernel/LanguageNames.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainWindowRes.h"

namespace {

// What the dialog asks while it runs: the record it was opened with (the
// stored one, which a verification renews), the verification wizard, the own
// picture's chooser.
class CEditorProfileOwner final : public IProfileOwner
{
public:
    // Only the own record is copied. The kernel, the links and the profile are held by reference
    // and must outlive this object, which Run keeps on its stack.
    CEditorProfileOwner(CProfileEditor::IKernel& kernel, const CProfileEditor::TLinks& links,
                        const CContactRecord& own, CMainProfile& profile, bool allowCustomCallerId)
        : m_kernel(kernel), m_links(links), m_profile(profile), m_allowCustomCallerId(allowCustomCallerId)
    {
        m_own.CopyFrom(own);
    }

    // Built from m_own at each call, so rows asked for after a finished verification carry the new
    // marks.
    std::array<profile_rules::TStoredRow, profile_rules::kRows> GetStoredRows() override
    {
        std::array<profile_rules::TStoredRow, profile_rules::kRows> rows;
        for (int i = 0; i < profile_rules::kRows; ++i)
            rows[size_t(i)] = {std::string(m_own.m_numbers[i]), m_own.m_numberKinds[i], m_own.m_verified[i]};
        return rows;
    }
    // The flag Run sets when the chosen caller ID is the restricted text.
    bool IsVoipInWithheld() override { return m_own.m_userInfoFlag; }
    bool AllowCustomCallerId() override { return m_allowCustomCallerId; }
    INT_PTR RunVerifyWizard(int mode, const char* number, int kind, bool profileChanged,
                            const std::array<profile_rules::TRow, profile_rules::kRows>& rows) override
    {
        if (!m_links.runVerifyWizard)
            return IDCANCEL;
        // the numbers as the user typed them: a changed profile goes to the service first
        CContactRecord profile;
        // The typed rows go into a copy, so a cancelled wizard leaves the stored numbers and their
        // marks as they were.
        profile.CopyFrom(m_own);
        for (int i = 0; i < profile_rules::kRows; ++i) {
            const CString typed = rows[size_t(i)].number.c_str();
            // Compared before the row is overwritten, since the old value is needed. A verified
            // 123 typed as 124 loses its mark, and so does the same number with another kind; an
            // untouched row keeps it.
            if (typed != profile.m_numbers[i] || rows[size_t(i)].kind != profile.m_numberKinds[i])
                profile.m_verified[i] = false;
            profile.m_numbers[i] = typed;
            profile.m_numberKinds[i] = rows[size_t(i)].kind;
        }
        // Only kVerifyFinished renews m_own, and from the window's record, not from the copy
        // passed here. With another result the rows still compare with the old record.
        const INT_PTR result = m_links.runVerifyWizard(mode, number, kind, profileChanged, profile);
        // a verified run made its profile the stored one: the row shows its mark
        if (result == kVerifyFinished && m_links.ownProfile)
            m_own.CopyFrom(m_links.ownProfile());
        return result;
    }
    CString GetCallerIdForCalls() override { return m_kernel.CallerIdForCalls(); }
    // An empty result means no change, whether the chooser was cancelled or the same name was
    // picked again. The name is read right after the link returns, so the chooser must have stored
    // its choice by then.
    CString ChangeDisplayPicture(const char*, const char* current) override
    {
        if (m_links.changeDisplayPicture)
            m_links.changeDisplayPicture();
        const CString now = m_kernel.OwnPicture();
        return now == current ? CString() : now;
    }
    void MarkProfileShown() override { m_profile.WriteInt("Settings", "ProfileDialogShowAtLeastOnce", 1); }
    CString OwnPicturePath(const char* userName, const char* pictureName) override
    {
        CString folder;
        // Without a folder there is no path to give, and the caller gets an empty string.
        if (!PrepareOwnPicturesFolderOf(userName, folder))
            return CString();
        return display_pictures::PicturePath(std::string(folder), pictureName).c_str();
    }
    // The record as stored now (renewed by a verification).
    const CContactRecord& Stored() const { return m_own; }

private:
    CProfileEditor::IKernel& m_kernel;
    const CProfileEditor::TLinks& m_links;
    // The base for the marks, the wizard's profile and the final comparison in Run, so it has to
    // hold what is stored and never what is merely typed.
    CContactRecord m_own;
    CMainProfile& m_profile;
    bool m_allowCustomCallerId;
};

} // namespace

CProfileEditor::CProfileEditor(CWnd& window, CMainProfile& profile, IKernel& kernel, TLinks links)
    : m_window(window), m_profile(profile), m_kernel(kernel), m_links(std::move(links))
{
}

bool CProfileEditor::Edit()
{
    if (!m_links.loggedOn || !m_links.loggedOn()) {
        AppMessageBox(m_window.m_hWnd, LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return false;
    }
    // the dialog saves the chosen caller id even when the record stays
    const bool changed = m_hooks.runEditor ? m_hooks.runEditor() : Run();
    // Told after a cancelled dialog too. A false result does not tell a cancel from a record that
    // stayed the same.
    if (m_links.edited)
        m_links.edited();
    return changed;
}

bool CProfileEditor::Run()
{
    // A copy of the record as it was at opening. It fills the dialog only; after OK the owner's
    // record counts, which may be newer.
    const CContactRecord own = m_links.ownProfile ? m_links.ownProfile() : CContactRecord();
    // the service's configuration decides whether a caller ID may be chosen
    const bool allowCustom = !m_links.allowCustomCallerId || m_links.allowCustomCallerId();
    // The owner and the shell come before the dialog because it gets pointers to them: locals go
    // in reverse order, so both outlast it.
    CEditorProfileOwner owner(m_kernel, m_links, own, m_profile, allowCustom);
    CMainAccountShell shell;
    CEditProfileDlg dialog(&owner, &shell, &m_window);
    dialog.m_userName = m_links.userName ? m_links.userName() : CString();
    // With no first name stored, the display name fills the field. A record holding only the
    // display name Anna therefore gets Anna as its first name on OK, unless the user changes the
    // field.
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
    // 123 is shown as +123, +123 stays, and an empty number stays empty instead of becoming a lone
    // plus. The field is for show: it is not copied back below.
    if (!dialog.m_voipIn.IsEmpty() && dialog.m_voipIn[0] != '+')
        dialog.m_voipIn = "+" + dialog.m_voipIn;
    dialog.m_pictureName = m_kernel.OwnPicture();
    dialog.m_callerId = m_kernel.CallerIdForCalls();
    // Cancel drops the typed fields only. A picture chosen or a number verified while the dialog
    // was open is not undone.
    if (dialog.DoModal() != IDOK)
        return false;

    // what a verification meanwhile stored is the base, with its marks
    const CContactRecord& stored = owner.Stored();
    // Starting from the whole stored record carries over what the dialog does not edit. The stored
    // one itself must stay untouched, as the comparison at the end needs it.
    CContactRecord changed;
    changed.CopyFrom(stored);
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
    // A code that is not valid is stored as 0.
    changed.m_language = LanguageCodeIsValid(dialog.m_language) ? dialog.m_language : 0;
    // The marks come from the stored record, so a number verified during the dialog keeps its mark
    // if the row still holds that number and kind. The comparison must precede the two
    // assignments, or no row would ever differ.
    for (int i = 0; i < profile_rules::kRows; ++i) {
        // a number edited is no longer the one the service verified
        if (changed.m_numbers[i] != dialog.m_numbers[size_t(i)] ||
            changed.m_numberKinds[i] != dialog.m_kinds[size_t(i)])
            changed.m_verified[i] = false;
        changed.m_numbers[i] = dialog.m_numbers[size_t(i)];
        changed.m_numberKinds[i] = dialog.m_kinds[size_t(i)];
    }
    changed.m_birthDate.year = uint16_t(dialog.m_birthYear);
    changed.m_birthDate.month = uint16_t(dialog.m_birthMonth);
    changed.m_birthDate.day = uint16_t(dialog.m_birthDay);
    // Kept before the comparison because the caller ID text is not a field of the record: when a
    // change of it leaves the record the same, this method returns false, yet the choice is saved.
    m_kernel.KeepCallerIdForCalls(dialog.m_callerId);
    // the service learns whether the calls withhold the number
    changed.m_userInfoFlag = dialog.m_callerId == LoadTranslatedText(IDS_PROFILE_RESTRICTED);
    if (!changed.Differs(stored))
        return false;
    // Asked again because the connection may have gone while the dialog was open. The record is
    // then not sent, but it is still adopted here and counts as changed.
    if (m_kernel.LoggedOn())
        m_kernel.UpdateProfile(changed);
    if (m_links.adoptOwnProfile)
        m_links.adoptOwnProfile(changed);
    return true;
}
