/*
 * Drives the profile dialog as a real modal window and checks what it displays, what input it
 * refuses and what it leaves in its data members. A test fills a dialog built on a fake owner and
 * a fake shell, then hands a script to the fixture's Run, which executes it while DoModal blocks
 * and afterwards cancels the dialog. The fakes feed the dialog and record what it asks of them, so
 * a test must set their answers before the action that reads them. Whatever needs live windows is
 * read inside the script, while members and recordings can also be checked once Run has returned.
 */
#include "dialogs/account/ProfileDlg.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "framework/WinThread.h"
#include "testing/HostPeer.h"
#include "testing/gui/DialogLoop.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;
using namespace profile_rules;

namespace {

// Plays the service side of the dialog: public fields hold the answers a test wants given, and
// counters and lists keep what the dialog asked for. The answers are read at call time, so
// changing a field in mid-script affects the next call.
class FakeProfileOwner : public IProfileOwner
{
public:
    std::array<TStoredRow, kRows> GetStoredRows() override { return stored; }
    bool IsVoipInWithheld() override { return withheld; }
    bool AllowCustomCallerId() override { return allowed; }
    INT_PTR RunVerifyWizard(int mode, const char* number, int kind, bool changed,
                            const std::array<TRow, kRows>&) override
    {
        // One string per run, for instance "2 +4930111 2" for mode 2 and kind 2; " changed" is
        // added only when that flag is set.
        runs.push_back(std::to_string(mode) + " " + number + " " + std::to_string(kind) +
                       (changed ? " changed" : ""));
        // the wizard's caller sends the verified profile: the service keeps it so
        for (TStoredRow& row : stored) {
            // Number and kind must both match: the same number stored under another kind stays
            // unverified.
            if (row.number == number && row.kind == kind)
                row.verified = true;
        }
        return verifyResult;
    }
    CString GetCallerIdForCalls() override { return callerId.c_str(); }
    CString ChangeDisplayPicture(const char*, const char*) override
    {
        ++pictureChanges;
        return chosenPicture.c_str();
    }
    void MarkProfileShown() override { ++shown; }
    // The request is recorded even when no folder is set and the answer is an empty path. The path
    // is only put together, not checked, so it may name a file that does not exist.
    CString OwnPicturePath(const char* user, const char* name) override
    {
        pathsAsked.push_back(std::string(user) + "/" + name);
        return picturesFolder.empty() ? CString() : CString((picturesFolder + "\\" + name + ".png").c_str());
    }
    std::vector<std::string> pathsAsked;
    std::string picturesFolder, chosenPicture = "holiday";
    int pictureChanges = 0;

    // Rows 0 and 1 are verified, row 2 is not, and the last two are blank. Fill types the same
    // numbers and kinds, which gives the tests both a matching verified row and one still to be
    // verified.
    std::array<TStoredRow, kRows> stored{TStoredRow{"+31612345678", 3, true},
                                         TStoredRow{"+31201234567", 1, true},
                                         TStoredRow{"+4930111", 2, false}, TStoredRow{}, TStoredRow{}};
    bool withheld = false, allowed = true;
    INT_PTR verifyResult = kVerifyFinished;
    // Differs from the caller ID that Fill sets, so a test can tell when the dialog has taken over
    // the owner's value.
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

// Global because the link opener is a plain function without a test object to write to. It
// outlives a single test, so a test that uses it has to clear it first.
std::vector<std::string> g_opened;
bool RecordLink(const char* link, int)
{
    g_opened.emplace_back(link);
    return true;
}

POINT Centre(HWND control)
{
    RECT r{};
    ::GetClientRect(control, &r);
    // A client rectangle starts at 0,0, so half of right and bottom is the middle, in the
    // control's own coordinates.
    return POINT{r.right / 2, r.bottom / 2};
}

// Where a control sits in the dialog's client area.
RECT PlaceOf(HWND dlg, int id)
{
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dlg, id), &r);
    ::MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    // The rectangle is passed as two points, which converts both corners from screen to dialog
    // coordinates; positions then compare between two dialogs wherever each one opened.
    return r;
}

class ProfileDlgTest : public ::testing::Test
{
protected:
    void TearDown() override { CWnd::DeleteTempMaps(); }
    // The first three numbers and kinds equal the fake owner's stored rows, and the caller ID is
    // the number of row 1, so the dialog opens with that row's radio checked. A test overrides
    // single members after this call and before Run.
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
        // Two letters packed into one integer, the first in the high byte: 110 * 256 + 108 =
        // 28268.
        dlg.m_language = 'n' << 8 | 'l';
        dlg.m_birthYear = 1980;
        dlg.m_birthMonth = 5;
        dlg.m_birthDay = 17;
    }
    // Brings the window into a repeatable state for a capture: fixed position, pointer out of the
    // way, focus rectangles and accelerator underlines hidden, and everything repainted at once.
    // Without the UI state message, those cues would depend on earlier keyboard use.
    void Look(HWND h)
    {
        ::SetWindowPos(h, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        testing_gui::ParkPointer();
        ::SendMessageA(h, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
    }
    void ExpectLooksLike(HWND h, const char* name)
    {
        Look(h);
        // The reference picture is found by the same name as the capture. Up to 60 differing
        // pixels still pass, and a comparison that could not run is reported separately.
        const auto result = testing_gui::CompareWithReference(
            testing_gui::CaptureWindow(h, name),
            std::string("dialogs/account/tests/references/") + name + ".png", 10.0);
        EXPECT_TRUE(result.ran) << result.message;
        EXPECT_LE(result.differentPixels, 60) << result.message;
    }
    // The watch has to exist before DoModal, which does not return until the dialog ends. "#32770"
    // is the window class of standard dialogs. The closing Cancel is posted, so the modal loop
    // handles it after the script is done; a result of IDCANCEL therefore also means that nothing
    // in the script closed the dialog.
    INT_PTR Run(CEditProfileDlg& dlg, const std::function<void(HWND)>& script)
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            script(h);
            if (::IsWindow(h))
                ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        return dlg.DoModal();
    }

    // The test framework builds a new fixture for each test, so recordings start empty there; a
    // test that opens several dialogs shares these two among them.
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
        // Mark and verify button take turns in a row: row 0 is verified and has the mark, row 2 is
        // not and has the button.
        EXPECT_FALSE(Shown(h, IDC_PROFILE_VERIFY0));
        EXPECT_TRUE(Shown(h, IDC_PROFILE_VERIFY0 + 2) && On(h, IDC_PROFILE_VERIFY0 + 2));
        EXPECT_FALSE(On(h, IDC_PROFILE_VERIFY0 + 3)) << "nothing to verify in an empty row";
        EXPECT_FALSE(On(h, IDC_PROFILE_RADIO_VOIPIN));
        // Compared before the edits below, while the dialog still shows what Fill gave it.
        ExpectLooksLike(h, "edit_profile");

        // an edited number loses its mark and its radio until it matches again
        ::SetDlgItemTextA(h, IDC_PROFILE_NUMBER0 + 1, "+31201234568");
        // Setting the text of a single-line edit notifies the dialog before the call returns, so
        // the new state can be checked without pumping messages.
        EXPECT_FALSE(Shown(h, IDC_PROFILE_MARK0 + 1));
        EXPECT_FALSE(On(h, IDC_PROFILE_RADIO0 + 1));
        EXPECT_TRUE(Shown(h, IDC_PROFILE_VERIFY0 + 1));
        // Row 1 held the checked radio, so losing it moves the choice to "none".
        EXPECT_EQ(UINT(BST_CHECKED), ::IsDlgButtonChecked(h, IDC_PROFILE_RADIO_NONE)) << "no VoIP-in number";
        ::SetDlgItemTextA(h, IDC_PROFILE_NUMBER0 + 1, "+31201234567");
        EXPECT_TRUE(Shown(h, IDC_PROFILE_MARK0 + 1));

        // "Verify now!": the wizard for a fixed line, then the stored caller ID
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_VERIFY0 + 2, BN_CLICKED), 0);
        // A failed ASSERT leaves only the script, so Run still cancels the dialog. Here the fake
        // has also marked the stored row verified, which is what lets the mark appear below.
        ASSERT_EQ(std::vector<std::string>{"2 +4930111 2"}, m_owner.runs);
        EXPECT_EQ(CString("+4930111"), dlg.m_callerId);
        EXPECT_EQ(UINT(BST_CHECKED), ::IsDlgButtonChecked(h, IDC_PROFILE_RADIO0 + 2)) << "the new caller ID";
        EXPECT_TRUE(Shown(h, IDC_PROFILE_MARK0 + 2));
        ::SetDlgItemTextA(h, IDC_PROFILE_NUMBER0 + 2, "12ab");
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_VERIFY0 + 2, BN_CLICKED), 0);
        // The count is still 1 from the valid press above; the refused press added no run.
        EXPECT_EQ(1u, m_owner.runs.size()) << "a bad number starts no wizard";
        // An rfind limited to position 0 tests for a beginning, so the error may go on after this
        // sentence.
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
        // A result of IDCANCEL stands for a refused OK: the dialog stayed open until Run cancelled
        // it. The bad number is refused without a message box, the empty address with one.
        size_t boxes;
    } rows[] = {
        {"all fine, empty rows lose their kind", "", "alice@example.com", IDOK, 0},
        {"a bad number stays", "12ab", "alice@example.com", IDCANCEL, 0},
        {"an empty address does not pass", "", "", IDCANCEL, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // The shell is shared by the three rows, so boxes from an earlier row would otherwise be
        // counted again.
        m_shell.boxes.clear();
        m_owner.allowed = false;
        CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
        Fill(dlg);
        dlg.m_numbers = {row.number, "", "", "", ""};
        // Each row gets a kind although no row gets a valid number, so the zeros expected after an
        // accepted OK prove that the dialog cleared them.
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

// A bad number's hint stays by its field wherever the pointer goes: on the
// OK button just clicked, then away from the dialog.
TEST_F(ProfileDlgTest, TheHintAtABadNumberStaysShown)
{
    CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
    Fill(dlg);
    dlg.m_numbers = {"+31612345678", "12ab", "", "", ""};
    std::string shown, stayed;
    HWND field = nullptr, focus = nullptr;
    const INT_PTR result = Run(dlg, [&](HWND h) {
        testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
        // The wait ends as soon as a hint has text; if none comes, shown stays empty and the
        // comparison after Run reports it.
        testing_gui::PumpUntil([&] { return !ShownHintText().empty(); }, 3000);
        shown = ShownHintText();
        field = ::GetDlgItem(h, IDC_PROFILE_NUMBER0 + 1);
        focus = ::GetFocus();
        testing_gui::ParkPointer();
        // The condition is never true, so the messages are pumped for the whole period, giving the
        // hint time to vanish if leaving with the pointer would close it.
        testing_gui::PumpUntil([] { return false; }, 600);
        stayed = ShownHintText();
    });
    EXPECT_EQ(IDCANCEL, result) << "the dialog stays for the bad number";
    // With an empty expected text, a hint that never appeared would count as equal, so this is
    // settled first.
    ASSERT_FALSE(m_shell.LoadText(756).IsEmpty());
    EXPECT_EQ(std::string(m_shell.LoadText(756)), shown) << "the hint never showed";
    EXPECT_EQ(shown, stayed) << "the hint went with the pointer";
    // The refused OK puts the focus into row 1, the one holding "12ab".
    EXPECT_EQ(field, focus);
}

// The preview shows the own picture the profile names, and the one the user
// has just chosen.
TEST_F(ProfileDlgTest, ThePreviewShowsTheChosenPicture)
{
    m_owner.picturesFolder =
        testing_support::WindowsPath(testing_support::SourcePath("dialogs/account/tests/fixtures"));
    CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
    Fill(dlg);
    // The owner still returns a path for this name, ending in "\gone.png"; the dialog has to
    // notice that no such file is there and keep the preview empty.
    dlg.m_pictureName = "gone";
    std::string before, after;
    Run(dlg, [&](HWND h) {
        before = std::string(dlg.GetPreviewPath());
        // Set before the click, because the fake returns this name as the user's choice while the
        // button's message is being handled.
        m_owner.chosenPicture = "wide";
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_CHANGE_PICTURE, BN_CLICKED), 0);
        after = std::string(dlg.GetPreviewPath());
        EXPECT_TRUE(Shown(h, IDC_PROFILE_PICTURE));
        EXPECT_TRUE(Shown(h, IDC_PROFILE_CHANGE_PICTURE) && Shown(h, IDC_PROFILE_PICTURE_TITLE));
        // the caption's picture message runs the chooser too; left unchanged, the preview stays
        m_owner.chosenPicture.clear();
        ::SendMessageA(h, WM_APP, 0, 0);
        // One call from the button and one from the message. The empty name returned the second
        // time counts as no new choice.
        EXPECT_EQ(2, m_owner.pictureChanges);
        EXPECT_EQ(after, std::string(dlg.GetPreviewPath()));
    });
    EXPECT_EQ("", before) << "a picture that is not there shows nothing";
    EXPECT_EQ(m_owner.picturesFolder + "\\wide.png", after);
    EXPECT_EQ(CString("wide"), dlg.m_pictureName);
    ASSERT_FALSE(m_owner.pathsAsked.empty());
    // The last path asked for is still that of "wide", so the unchanged choice led to no request
    // for another name.
    EXPECT_EQ("alice/wide", m_owner.pathsAsked.back());
}

// Resting on an icon tells what it means; the VoIP-in icon's click opens the
// service's page on VoIP-in numbers.
TEST_F(ProfileDlgTest, TheIconsExplainThemselvesAndTheVoipInIconOpensItsPage)
{
    // The opener is set for the whole process, hence the reset right after Run. The assertions
    // that can end the test come after that reset, and a failed one inside the script does not
    // skip it.
    SetExternalLinkOpener(&RecordLink);
    g_opened.clear();
    CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
    Fill(dlg);
    Run(dlg, [&](HWND h) {
        // The text of a mark follows the kind of its row: row 0 has kind 3 and gets the mobile
        // text that mentions SMS, row 1 has kind 1 and gets the text about calls alone.
        const struct
        {
            int id;
            const char* tip;
        } icons[] = {
            {IDC_PROFILE_MARK0,
             "This is a 'verified' mobile number.\r\nThis means that this number can be used "
             "as your CallerId for all your calls and SMS messages."},
            {IDC_PROFILE_MARK0 + 1,
             "This is a 'verified' phone number.\r\nThis means that this number can be "
             "used as your CallerId for all your calls."},
            {IDC_PROFILE_VOIPIN_INFO, "Click here for more info on VoIP-in phone numbers"},
        };
        testing_gui::BringToFront(h);
        for (const auto& icon : icons) {
            SCOPED_TRACE(icon.id);
            HWND control = ::GetDlgItem(h, icon.id);
            ASSERT_TRUE(::IsWindowVisible(control));
            std::string shown;
            // a small move on the icon, as a hand resting on the mouse makes
            testing_gui::MoveMouse(control, POINT{3, 3});
            testing_gui::PumpThroughDialogs([] { return false; }, 100);
            testing_gui::MoveMouse(control, Centre(control));
            // The condition stores the tip before comparing it, so a timeout prints the last text
            // seen.
            EXPECT_TRUE(testing_gui::PumpThroughDialogs(
                [&] { return (shown = testing_gui::ShownTip(h)) == icon.tip; }, 5000))
                << shown;
        }
        testing_gui::Click(::GetDlgItem(h, IDC_PROFILE_VOIPIN_INFO),
                           Centre(::GetDlgItem(h, IDC_PROFILE_VOIPIN_INFO)));
        EXPECT_TRUE(testing_gui::PumpThroughDialogs([] { return !g_opened.empty(); }));
    });
    SetExternalLinkOpener(nullptr);
    // Exactly one link: resting on the icons opened nothing, and the click opened its page once.
    ASSERT_EQ(1u, g_opened.size());
    const std::string page = std::string(GetWebsiteUrl()) + "/voipin";
    EXPECT_EQ(0u, g_opened[0].rfind(page, 0)) << g_opened[0];
    EXPECT_NE(std::string::npos, g_opened[0].find("languagecode=")) << "in the user's language";
}

// Where the service lets no caller ID be chosen, the choice is gone and the
// number rows move up into the room it left.
TEST_F(ProfileDlgTest, WithoutACallerIdChoiceTheNumbersTakeItsRoom)
{
    const int moved[] = {IDC_PROFILE_KIND0,       IDC_PROFILE_KIND0 + 4,    IDC_PROFILE_NUMBER0,
                         IDC_PROFILE_NUMBER0 + 4, IDC_PROFILE_VOIPIN_LABEL, IDC_PROFILE_VOIPIN,
                         IDC_PROFILE_VOIPIN_INFO};
    // The picks are visible while the choice is allowed: row 0 is verified and so has its mark,
    // row 2 is not and so has its verify button. Their absence in the second dialog is then due to
    // the setting.
    const int hidden[] = {IDC_PROFILE_CALLER_ID_NOTE, IDC_PROFILE_CALLER_ID_ICON, IDC_PROFILE_CALLER_ID,
                          IDC_PROFILE_MARK0,          IDC_PROFILE_VERIFY0 + 2,    IDC_PROFILE_RADIO0,
                          IDC_PROFILE_RADIO_VOIPIN,   IDC_PROFILE_RADIO_NONE};
    const int staying[] = {IDC_PROFILE_NUMBERS_TITLE, IDC_PROFILE_EMAIL, IDC_PROFILE_PICTURE};
    std::map<int, RECT> with, without;
    for (const bool allowed : {true, false}) {
        m_owner.allowed = allowed;
        CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
        Fill(dlg);
        // Positions are collected by control id into one map per dialog, since the first dialog's
        // windows are gone when the second one opens.
        std::map<int, RECT>& places = allowed ? with : without;
        Run(dlg, [&](HWND h) {
            for (int id : moved)
                places[id] = PlaceOf(h, id);
            for (int id : staying)
                places[id] = PlaceOf(h, id);
            for (int id : hidden)
                EXPECT_EQ(allowed, Shown(h, id)) << id;
            if (!allowed)
                ExpectLooksLike(h, "edit_profile_no_caller_id");
        });
    }
    for (int id : moved) {
        SCOPED_TRACE(id);
        // The rows shift 30 pixels right and 40 up at unchanged width: a field at left 100, top
        // 200 is expected at 130, 160.
        EXPECT_EQ(with[id].left + 30, without[id].left);
        EXPECT_EQ(with[id].top - 40, without[id].top);
        EXPECT_EQ(with[id].right - with[id].left, without[id].right - without[id].left);
    }
    for (int id : staying)
        EXPECT_EQ(with[id].top, without[id].top) << id;
}

// Each field takes as much as the service keeps of it.
TEST_F(ProfileDlgTest, TheFieldsTakeWhatTheServiceKeeps)
{
    // The first and the last number row stand for the five; the other fields are listed with their
    // own limits.
    const struct
    {
        int id;
        int limit;
    } fields[] = {{IDC_PROFILE_NUMBER0, 39},  {IDC_PROFILE_NUMBER0 + 4, 39}, {IDC_PROFILE_EMAIL, 79},
                  {IDC_PROFILE_HOMEPAGE, 39}, {IDC_PROFILE_STATE, 39},       {IDC_PROFILE_CITY, 39},
                  {IDC_PROFILE_ADDRESS, 39},  {IDC_PROFILE_FIRST, 39},       {IDC_PROFILE_MIDDLE, 19},
                  {IDC_PROFILE_LAST, 39},     {IDC_PROFILE_COMPANY, 39},     {IDC_PROFILE_ZIP, 14}};
    CEditProfileDlg dlg(&m_owner, &m_shell, nullptr);
    Fill(dlg);
    Run(dlg, [&](HWND h) {
        // Text is inserted with EM_REPLACESEL because it respects the edit's limit, which
        // WM_SETTEXT ignores. The 100 characters exceed the largest limit, 79, so the length left
        // over is the limit itself: 14 for the zip field.
        for (const auto& field : fields) {
            SCOPED_TRACE(field.id);
            HWND edit = ::GetDlgItem(h, field.id);
            ::SetWindowTextA(edit, "");
            ::SendMessageA(edit, EM_REPLACESEL, FALSE,
                           reinterpret_cast<LPARAM>(std::string(100, '7').c_str()));
            EXPECT_EQ(size_t(field.limit), testing_gui::WindowText(edit).size());
        }
    });
}
