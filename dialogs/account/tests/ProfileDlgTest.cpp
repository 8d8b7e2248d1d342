#include "dialogs/account/ProfileDlg.h"

#include <gtest/gtest.h>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;
using namespace profile_rules;

namespace {

class FakeProfileOwner : public IProfileOwner
{
public:
    std::array<TStoredRow, kRows> GetStoredRows() override { return stored; }
    bool IsVoipInWithheld() override { return withheld; }
    bool AllowCustomCallerId() override { return allowed; }
    INT_PTR RunVerifyWizard(int mode, const char* number, int kind, bool changed,
                            const std::array<TRow, kRows>&) override
    {
        runs.push_back(std::to_string(mode) + " " + number + " " + std::to_string(kind) +
                       (changed ? " changed" : ""));
        // the wizard's caller sends the verified profile: the service keeps it so
        for (TStoredRow& row : stored) {
            if (row.number == number && row.kind == kind)
                row.verified = true;
        }
        return verifyResult;
    }
    CString GetCallerIdForCalls() override { return callerId.c_str(); }
    CString ChangeDisplayPicture(const char*, const char*) override { return chosenPicture.c_str(); }
    void MarkProfileShown() override { ++shown; }
    CString OwnPicturePath(const char* user, const char* name) override
    {
        pathsAsked.push_back(std::string(user) + "/" + name);
        return picturesFolder.empty() ? CString() : CString((picturesFolder + "\\" + name + ".png").c_str());
    }
    std::vector<std::string> pathsAsked;
    std::string picturesFolder, chosenPicture = "holiday";

    std::array<TStoredRow, kRows> stored{TStoredRow{"+31612345678", 3, true},
                                         TStoredRow{"+31201234567", 1, true},
                                         TStoredRow{"+4930111", 2, false}, TStoredRow{}, TStoredRow{}};
    bool withheld = false, allowed = true;
    INT_PTR verifyResult = kVerifyFinished;
    std::string callerId = "+4930111";
    std::vector<std::string> runs;
    int shown = 0;
};

bool Shown(HWND dlg, int id)
{
    return ::IsWindowVisible(::GetDlgItem(dlg, id)) != FALSE;
}

bool On(HWND dlg, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dlg, id)) != FALSE;
}

class ProfileDlgTest : public ::testing::Test
{
protected:
    void TearDown() override { CWnd::DeleteTempMaps(); }
    void Fill(CEditProfileDlg& dlg)
    {
        dlg.m_userName = "alice";
        dlg.m_firstName = "Alice";
        dlg.m_email = "alice@example.com";
        dlg.m_numbers = {"+31612345678", "+31201234567", "+4930111", "", ""};
        dlg.m_kinds = {3, 1, 2, 0, 0};
        dlg.m_callerId = "+31201234567";
        dlg.m_gender = 2;
        dlg.m_country = 528;
        dlg.m_language = 'n' << 8 | 'l';
        dlg.m_birthYear = 1980;
        dlg.m_birthMonth = 5;
        dlg.m_birthDay = 17;
    }
    INT_PTR Run(CEditProfileDlg& dlg, const std::function<void(HWND)>& script)
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            script(h);
            if (::IsWindow(h))
                ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        return dlg.DoModal();
    }

    FakeProfileOwner m_owner;
    FakeShell m_shell;
};

} // namespace

TEST_F(ProfileDlgTest, TheCallerIdIsChosenAmongTheNumbersTheServiceVerified)
{
    CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
    Fill(dlg);
    Run(dlg, [&](HWND h) {
        EXPECT_EQ(UINT(BST_CHECKED), ::IsDlgButtonChecked(h, IDC_PROFILE_RADIO0 + 1));
        EXPECT_TRUE(Shown(h, IDC_PROFILE_MARK0) && Shown(h, IDC_PROFILE_MARK0 + 1));
        EXPECT_FALSE(Shown(h, IDC_PROFILE_MARK0 + 2));
        EXPECT_FALSE(Shown(h, IDC_PROFILE_VERIFY0));
        EXPECT_TRUE(Shown(h, IDC_PROFILE_VERIFY0 + 2) && On(h, IDC_PROFILE_VERIFY0 + 2));
        EXPECT_FALSE(On(h, IDC_PROFILE_VERIFY0 + 3)) << "nothing to verify in an empty row";
        EXPECT_FALSE(On(h, IDC_PROFILE_RADIO_VOIPIN));
        ::SetWindowPos(h, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        testing_gui::ParkPointer();
        ::SendMessageA(h, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const auto result =
            testing_gui::CompareWithReference(testing_gui::CaptureWindow(h, "edit_profile"),
                                              "dialogs/account/tests/references/edit_profile.png", 10.0);
        EXPECT_TRUE(result.ran) << result.message;
        EXPECT_LE(result.differentPixels, 60) << result.message;

        // an edited number loses its mark and its radio until it matches again
        ::SetDlgItemTextA(h, IDC_PROFILE_NUMBER0 + 1, "+31201234568");
        EXPECT_FALSE(Shown(h, IDC_PROFILE_MARK0 + 1));
        EXPECT_FALSE(On(h, IDC_PROFILE_RADIO0 + 1));
        EXPECT_TRUE(Shown(h, IDC_PROFILE_VERIFY0 + 1));
        EXPECT_EQ(UINT(BST_CHECKED), ::IsDlgButtonChecked(h, IDC_PROFILE_RADIO_NONE)) << "no VoIP-in number";
        ::SetDlgItemTextA(h, IDC_PROFILE_NUMBER0 + 1, "+31201234567");
        EXPECT_TRUE(Shown(h, IDC_PROFILE_MARK0 + 1));

        // "Verify now!": the wizard for a fixed line, then the stored caller ID
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_VERIFY0 + 2, BN_CLICKED), 0);
        ASSERT_EQ(std::vector<std::string>{"2 +4930111 2"}, m_owner.runs);
        EXPECT_EQ(CString("+4930111"), dlg.m_callerId);
        EXPECT_EQ(UINT(BST_CHECKED), ::IsDlgButtonChecked(h, IDC_PROFILE_RADIO0 + 2)) << "the new caller ID";
        EXPECT_TRUE(Shown(h, IDC_PROFILE_MARK0 + 2));
        ::SetDlgItemTextA(h, IDC_PROFILE_NUMBER0 + 2, "12ab");
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_VERIFY0 + 2, BN_CLICKED), 0);
        EXPECT_EQ(1u, m_owner.runs.size()) << "a bad number starts no wizard";
        EXPECT_EQ(0u, std::string(dlg.GetError()).rfind("The phone number is not in the correct format.", 0));
    });
    EXPECT_EQ(1, m_owner.shown);
}

TEST_F(ProfileDlgTest, OkChecksTheNumbersAndTheAddress)
{
    struct Row
    {
        const char* title;
        const char* number;
        const char* email;
        INT_PTR result;
        size_t boxes;
    } rows[] = {
        {"all fine, empty rows lose their kind", "", "alice@example.com", IDOK, 0},
        {"a bad number stays", "12ab", "alice@example.com", IDCANCEL, 0},
        {"an empty address does not pass", "", "", IDCANCEL, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        m_shell.boxes.clear();
        m_owner.allowed = false;
        CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
        Fill(dlg);
        dlg.m_numbers = {row.number, "", "", "", ""};
        dlg.m_kinds = {3, 1, 2, 4, 5};
        dlg.m_email = row.email;
        const INT_PTR result =
            Run(dlg, [&](HWND h) { ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
        EXPECT_EQ(row.result, result);
        EXPECT_EQ(row.boxes, m_shell.boxes.size());
        if (row.result == IDOK) {
            EXPECT_EQ((std::array<int, kRows>{0, 0, 0, 0, 0}), dlg.m_kinds);
            EXPECT_EQ(CString("presentation restricted"), dlg.m_callerId) << "custom caller IDs disallowed";
            // the lists give back what they were given
            EXPECT_EQ(528, dlg.m_country);
            EXPECT_EQ('n' << 8 | 'l', dlg.m_language);
            EXPECT_EQ(1980, dlg.m_birthYear);
            EXPECT_EQ(5, dlg.m_birthMonth);
            EXPECT_EQ(17, dlg.m_birthDay);
            EXPECT_EQ(2, dlg.m_gender);
        }
    }
}

// The preview shows the own picture the profile names, and the one the user
// has just chosen.
TEST_F(ProfileDlgTest, ThePreviewShowsTheChosenPicture)
{
    m_owner.picturesFolder =
        testing_support::WindowsPath(testing_support::SourcePath("dialogs/account/tests/fixtures"));
    CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
    Fill(dlg);
    dlg.m_pictureName = "gone";
    std::string before, after;
    Run(dlg, [&](HWND h) {
        before = std::string(dlg.GetPreviewPath());
        m_owner.chosenPicture = "wide";
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_CHANGE_PICTURE, BN_CLICKED), 0);
        after = std::string(dlg.GetPreviewPath());
        EXPECT_TRUE(Shown(h, IDC_PROFILE_PICTURE));
    });
    EXPECT_EQ("", before) << "a picture that is not there shows nothing";
    EXPECT_EQ(m_owner.picturesFolder + "\\wide.png", after);
    EXPECT_EQ(CString("wide"), dlg.m_pictureName);
    ASSERT_FALSE(m_owner.pathsAsked.empty());
    EXPECT_EQ("alice/wide", m_owner.pathsAsked.back());
}
