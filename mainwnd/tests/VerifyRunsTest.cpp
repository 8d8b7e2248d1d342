// Every way into the caller-ID verification ends alike: the number the user
// proved is the caller ID the service sees on the next call, the profile
// with it goes to the service and the window's own record marks its row.
// The ways: the offer after a phone-to-phone session and after a call, the
// Help menu's received code, a call the service refused until a number is
// verified, and the profile editor's "Verify now!" (the service calls back
// and the user keys in the code the window made).
#include "mainwnd/tests/CallsKernelFixture.h"

#include "app/SystemHelpers.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/VerifyWizard.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "framework/WinThread.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgActiveCalls.h"
#include "testing/gui/DialogLoop.h"

#include <commctrl.h>
#include <prsht.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using calls_kernel_test::KernelWindow;

constexpr const char* kMobileA = "+447700900201";
constexpr const char* kHomeB = "+31205550199";
constexpr const char* kMobileE = "+447700900305";
constexpr const char* kHomeF = "+4930901820";
constexpr const char* kSmsCode = "K7Q2";

std::string Text(HWND page, int id)
{
    return testing_gui::WindowText(::GetDlgItem(page, id));
}

std::vector<std::string> g_opened;
bool RecordLink(const char* link, int)
{
    g_opened.emplace_back(link);
    return true;
}

class VerifyRuns : public KernelWindow
{
protected:
    // the offer after a call is the service's choice; the SMS wait is its own
    std::vector<std::string> ConfigSteps() override
    {
        return {"200,lines=VERIFICATIONAFTERCONNECT=YES|VERIFICATIONTIMEOUT=45000"};
    }

    // The next new dialog of the thread handed to the action.
    void Then(std::function<void(HWND)> action)
    {
        m_watches.push_back(std::make_unique<testing_gui::WindowWatch>("#32770", std::move(action)));
    }
    static CVerifySheet* Sheet(HWND h) { return dynamic_cast<CVerifySheet*>(CWnd::FromHandlePermanent(h)); }
    static void Press(HWND sheet, int button) { ::SendMessageA(sheet, PSM_PRESSBUTTON, button, 0); }
    static bool At(CVerifySheet& sheet, int page)
    {
        return testing_gui::PumpUntil([&] { return sheet.GetActiveIndex() == page; }, kWaitMs);
    }

    // The SMS path from step 2 on: the code field opens once the service
    // accepted and delivered the SMS, the code typed, then the check.
    void TypeSmsCode(CVerifySheet& sheet, const char* code)
    {
        ASSERT_TRUE(At(sheet, 1));
        HWND page = sheet.GetPage(1)->m_hWnd;
        HWND field = ::GetDlgItem(page, IDC_VERIFY_CODE);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowEnabled(field) != FALSE; }, kWaitMs))
            << Text(page, IDC_VERIFY_MAIN);
        ::SetWindowTextA(field, code);
        testing_gui::PumpPending();
        Press(sheet.m_hWnd, PSBTN_NEXT);
    }
    // Step 3's verdict once the check is over, then Finish.
    void Finish(CVerifySheet& sheet, const char* capture = nullptr)
    {
        ASSERT_TRUE(At(sheet, 2));
        HWND result = ::GetDlgItem(sheet.GetPage(2)->m_hWnd, IDC_VERIFY_RESULT);
        testing_gui::PumpUntil([&] { return testing_gui::WindowText(result).rfind("Verifying", 0) != 0; },
                               kWaitMs);
        m_verdict = testing_gui::WindowText(result);
        if (capture != nullptr) {
            testing_gui::ParkPointer();
            ::SetWindowPos(sheet.m_hWnd, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ::SendMessageA(sheet.m_hWnd, WM_CHANGEUISTATE,
                           MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
            ::RedrawWindow(sheet.m_hWnd, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            testing_gui::PumpPending();
            m_capture = testing_gui::CaptureWindow(sheet.m_hWnd, capture);
        }
        ::PostMessageA(sheet.m_hWnd, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
    }
    // The wizard, when it shows, driven by the script; done once it is gone.
    void ExpectWizard(std::function<void(CVerifySheet&)> script)
    {
        m_wizardOver = false;
        Then([this, script](HWND h) {
            CVerifySheet* sheet = Sheet(h);
            EXPECT_NE(nullptr, sheet) << testing_gui::WindowText(h);
            if (sheet != nullptr)
                script(*sheet);
            else
                ::PostMessageA(h, WM_CLOSE, 0, 0);
            m_wizardOver = true;
        });
    }
    // The wizard (and a dialog that ran it) ended: the window takes input again.
    bool WizardOver()
    {
        return testing_gui::PumpUntil([&] { return m_wizardOver && ::IsWindowEnabled(m_window->m_hWnd); },
                                      60000);
    }

    // A call to the number as the user places it; its set-up is all the
    // service needs to show the caller ID. The gateway turns it down.
    void CallAndExpectCallerId(const char* destination, const std::string& callerId)
    {
        m_server.Command(std::string(R"({"cmd": "calls", "pstn": {")") + destination + R"(": ["busy"]}})");
        const std::string seen = "caller=" + callerId + " verified=yes";
        const int before = Events(seen);
        TCallRequest request = TCallRequest::ToNumber(destination);
        request.skipSetupCheck = true;
        int32_t slot = -1;
        ASSERT_TRUE(m_window->Calls().StartCall(request, &slot)) << m_callErrors;
        EXPECT_TRUE(WaitForEvents(seen, before + 1)) << "the service sees " << callerId << ", verified";
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    }
    // The number kept: the caller ID of calls, the own record's row verified.
    void ExpectKept(const char* number)
    {
        CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
        EXPECT_EQ(number, std::string(settings.GetCallerIdForCalls()));
        EXPECT_TRUE(m_window->OwnProfile().HasVerifiedNumber(number))
            << number << " marked in the own record";
        EXPECT_TRUE(m_window->PaneHosts()->Own().HasVerifiedNumber(number)) << "and in the panes' copy";
    }
    // The service forgets what it verified; the next log-on brings the own
    // record without marks.
    void ForgetVerifiedAndLogOnAgain()
    {
        m_server.Command(R"({"cmd": "verify", "forget": ["alice"]})");
        ASSERT_NO_FATAL_FAILURE(LogOnAgain());
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return !m_window->OwnProfile().GetFirstNumber(nullptr); }, kWaitMs));
        // the panes know the own numbers from the log-on, not only from a later profile answer
        EXPECT_EQ(kMobileA, std::string(m_window->PaneHosts()->Own().m_numbers[0]));
        EXPECT_FALSE(m_window->PaneHosts()->Own().HasVerifiedNumber(kMobileA));
    }

    // Where the program keeps alice's own display pictures.
    static CString OwnPicturesFolder()
    {
        CString folder;
        CreateDataSubdirectory("alice", folder);
        return folder + "\\My Display Pictures";
    }

    std::vector<std::unique_ptr<testing_gui::WindowWatch>> m_watches;
    bool m_wizardOver = false;
    std::string m_verdict, m_capture;
};

} // namespace

TEST_F(VerifyRuns, EveryWayInKeepsTheVerifiedNumberAsTheCallerIdTheServiceSees)
{
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_config.GetFetchesEnded() >= 1; }, kWaitMs));
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return m_window->Contacts().WebConfigValues().verificationAfterConnect != 0; }, kWaitMs));
    m_server.Command(std::string(R"({"cmd": "verify", "order": "delivered_first", "sms_code": ")") +
                     kSmsCode + "\"}");

    struct Way
    {
        const char* name;
        const char* number;
        std::function<void()> begin;              // what the user or the service does
        std::function<void(CVerifySheet&)> drive; // the wizard's pages
    };
    const Way ways[] = {
        // a phone-to-phone session ended: the wizard offers the session's own number
        {"after a phone-to-phone session", kMobileA,
         [&] {
             m_profile.WriteText("Click2Call\\alice", "Cli", "0447700900201");
             m_window->PostMessage(main_ids::kVerificationRequestMessage, 9, 0);
         },
         [&](CVerifySheet& sheet) {
             HWND one = sheet.GetPage(0)->m_hWnd;
             EXPECT_EQ(kMobileA, Text(one, IDC_VERIFY_NUMBER)) << "the stored number, prepared";
             EXPECT_EQ(1, ::SendDlgItemMessageA(one, IDC_VERIFY_KIND, CB_GETCURSEL, 0, 0)) << "mobile";
             Press(sheet.m_hWnd, PSBTN_NEXT);
             ASSERT_TRUE(At(sheet, 1));
             HWND two = sheet.GetPage(1)->m_hWnd;
             // the wait counts down from the service's VERIFICATIONTIMEOUT, not the default minute
             std::smatch left;
             const std::regex within("Within (\\d\\d) second");
             std::string main;
             EXPECT_TRUE(testing_gui::PumpUntil(
                 [&] { return std::regex_search(main = Text(two, IDC_VERIFY_MAIN), left, within); }, kWaitMs))
                 << main;
             if (!left.empty()) {
                 EXPECT_LE(std::stoi(left[1]), 44) << main;
             }
             TypeSmsCode(sheet, kSmsCode);
             Finish(sheet, "verify_result_page");
         }},
        // a call talked and hung up: the user types a home number and is called back
        {"after a call", kHomeB,
         [&] {
             TCallRequest request = TCallRequest::ToNumber("+3582220008");
             request.skipSetupCheck = true;
             int32_t slot = -1;
             ASSERT_TRUE(m_window->Calls().StartCall(request, &slot)) << m_callErrors;
             ASSERT_TRUE(testing_gui::PumpUntil(
                 [&] { return CKernel::GetInstance().IsSessionConnected(slot); }, kWaitMs));
             testing_gui::PumpUntil([] { return false; }, 1100); // a second of talk: a duration
             CKernel::GetInstance().EndSession(slot, "test", 1, 8000);
         },
         [&](CVerifySheet& sheet) {
             HWND one = sheet.GetPage(0)->m_hWnd;
             EXPECT_EQ("", Text(one, IDC_VERIFY_NUMBER));
             ::SetDlgItemTextA(one, IDC_VERIFY_NUMBER, "0031205550199");
             ::SendDlgItemMessageA(one, IDC_VERIFY_KIND, CB_SETCURSEL, 0, 0); // home
             testing_gui::PumpPending();
             Press(sheet.m_hWnd, PSBTN_NEXT);
             // the service calls; the code the user keys in is the one the window made and shows
             ASSERT_TRUE(At(sheet, 1));
             const std::string shown = Text(sheet.GetPage(1)->m_hWnd, IDC_VERIFY_CODE);
             EXPECT_EQ(4u, shown.size()) << shown;
             EXPECT_EQ(shown, std::string(m_window->Account().ExpectedVerificationCode()));
             Finish(sheet);
         }},
        // Help, "Received Verification Code...": the number and the code an SMS brought earlier
        {"the Help menu's received code", kMobileA,
         [&] {
             m_server.Command(R"({"cmd": "verify", "sent": {"alice": {"+447700900201": "Z9Z9"}}})");
             // the Help menu holds the item once the service's configuration is in
             ASSERT_NE(UINT(-1),
                       ::GetMenuState(::GetMenu(m_window->m_hWnd), IDM_HELP_VERIFICATION_CODE, MF_BYCOMMAND));
             m_window->PostMessage(WM_COMMAND, IDM_HELP_VERIFICATION_CODE, 0);
         },
         [&](CVerifySheet& sheet) {
             HWND one = sheet.GetPage(0)->m_hWnd;
             // the arrow beside the field is about to blink
             EXPECT_TRUE(::KillTimer(one, CVerifyWizard1::kBlinkOn));
             ::SetDlgItemTextA(one, IDC_VERIFY_NUMBER, kMobileA);
             testing_gui::PumpPending();
             Press(sheet.m_hWnd, PSBTN_NEXT);
             ASSERT_TRUE(At(sheet, 1));
             HWND field = ::GetDlgItem(sheet.GetPage(1)->m_hWnd, IDC_VERIFY_CODE);
             ASSERT_TRUE(::IsWindowVisible(field) && ::IsWindowEnabled(field));
             ::SetWindowTextA(field, "Z9Z9");
             testing_gui::PumpPending();
             Press(sheet.m_hWnd, PSBTN_NEXT);
             Finish(sheet);
         }},
        // the service refuses a call until a number is verified (cause 55)
        {"a call refused for verification", kMobileE,
         [&] {
             m_server.Command(R"({"cmd": "calls", "pstn": {"+3589990055": ["bonus:55", "refuse:55"]}})");
             TCallRequest request = TCallRequest::ToNumber("+3589990055");
             request.skipSetupCheck = true;
             int32_t slot = -1;
             ASSERT_TRUE(m_window->Calls().StartCall(request, &slot)) << m_callErrors;
         },
         [&](CVerifySheet& sheet) {
             HWND one = sheet.GetPage(0)->m_hWnd;
             EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(one, IDC_VERIFY_NUMBER)));
             ::SetDlgItemTextA(one, IDC_VERIFY_NUMBER, kMobileE);
             testing_gui::PumpPending();
             Press(sheet.m_hWnd, PSBTN_NEXT);
             TypeSmsCode(sheet, kSmsCode);
             Finish(sheet);
         }},
        // the profile editor: a home number typed into an empty row, "Verify now!"
        {"the profile editor's Verify now!", kHomeF,
         [&] {
             Then([this](HWND editor) {
                 const int row = 3;
                 ::SetDlgItemTextA(editor, IDC_PROFILE_NUMBER0 + row, kHomeF);
                 HWND kind = ::GetDlgItem(editor, IDC_PROFILE_KIND0 + row);
                 ::SendMessageA(kind, CB_SETCURSEL, 1, 0); // home
                 ::SendMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_KIND0 + row, CBN_SELCHANGE),
                                LPARAM(kind));
                 testing_gui::PumpPending();
                 HWND verify = ::GetDlgItem(editor, IDC_PROFILE_VERIFY0 + row);
                 ASSERT_TRUE(::IsWindowVisible(verify) && ::IsWindowEnabled(verify));
                 ExpectWizard([this](CVerifySheet& sheet) {
                     EXPECT_NE(std::string::npos,
                               Text(sheet.GetPage(0)->m_hWnd, IDC_VERIFY_MAIN).find(kHomeF));
                     Press(sheet.m_hWnd, PSBTN_NEXT);
                     ASSERT_TRUE(At(sheet, 1));
                     EXPECT_EQ(std::string(m_window->Account().ExpectedVerificationCode()),
                               Text(sheet.GetPage(1)->m_hWnd, IDC_VERIFY_CODE));
                     Finish(sheet);
                 });
                 ::SendMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_VERIFY0 + row, BN_CLICKED),
                                LPARAM(verify));
                 // the editor shows the row verified and chosen as the caller ID
                 EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(editor, IDC_PROFILE_MARK0 + row)));
                 EXPECT_FALSE(::IsWindowVisible(verify));
                 EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(editor, IDC_PROFILE_RADIO0 + row));
                 // resting on the new mark says what it means for a home number
                 HWND mark = ::GetDlgItem(editor, IDC_PROFILE_MARK0 + row);
                 testing_gui::MoveMouse(mark, POINT{3, 3});
                 testing_gui::PumpThroughDialogs([] { return false; }, 100);
                 testing_gui::MoveMouse(mark, POINT{8, 8});
                 std::string tip;
                 EXPECT_TRUE(testing_gui::PumpThroughDialogs(
                     [&] {
                         return (tip = testing_gui::ShownTip(editor))
                                    .rfind("This is a 'verified' phone number.", 0) == 0;
                     },
                     kWaitMs))
                     << tip;
                 // the VoIP-in icon leads to the service's page on VoIP-in numbers
                 g_opened.clear();
                 SetExternalLinkOpener(&RecordLink);
                 testing_gui::ClickCentre(::GetDlgItem(editor, IDC_PROFILE_VOIPIN_INFO));
                 EXPECT_TRUE(testing_gui::PumpThroughDialogs([] { return !g_opened.empty(); }, kWaitMs));
                 SetExternalLinkOpener(nullptr);
                 EXPECT_TRUE(!g_opened.empty() &&
                             g_opened[0].rfind(std::string(GetWebsiteUrl()) + "/voipin", 0) == 0)
                     << (g_opened.empty() ? std::string("nothing opened") : g_opened[0]);
                 ::PostMessageA(editor, WM_COMMAND, IDOK, 0);
             });
             // a folder an earlier run left hidden shows nothing of this one
             ::CreateDirectoryA(OwnPicturesFolder(), nullptr);
             ::SetFileAttributesA(OwnPicturesFolder(), FILE_ATTRIBUTE_NORMAL);
             m_window->PostMessage(WM_COMMAND, IDM_FILE_PROFILE, 0);
         },
         nullptr},
    };

    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        m_watches.clear();
        m_wizardOver = false;
        m_verdict.clear();
        if (std::string(way.name) == "after a call")
            ForgetVerifiedAndLogOnAgain(); // the offer is for users without a verified number
        const std::string verified = std::string("VERIFIED user=alice number=") + way.number;
        const int verifiedBefore = Events(verified);
        if (way.drive)
            ExpectWizard(way.drive);
        way.begin();
        ASSERT_TRUE(WizardOver()) << way.name;
        EXPECT_EQ(
            0u, m_verdict.rfind(std::string("Phone number ") + way.number + " was successfully verified.", 0))
            << m_verdict;
        EXPECT_EQ(verifiedBefore + 1, Events(verified)) << "the service verified it";
        if (!way.drive) {
            // the editor keeps the own pictures' folder out of sight
            const DWORD attributes = ::GetFileAttributesA(OwnPicturesFolder());
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
                << OwnPicturesFolder().GetString();
        }
        ExpectKept(way.number);
        CallAndExpectCallerId("+3581110001", way.number);
    }
    // the editor's profile went out with every row's own kind: the mobile rows stayed mobile
    EXPECT_GE(
        Events("PROFILE user=alice numbers=3:+447700900201,1:+31205550199,3:+447700900305,1:+4930901820"), 1)
        << m_server.Log();
    EXPECT_EQ(0, Events("numbers=1:+447700900201")) << "the first row's mobile never went as a home number";
    EXPECT_EQ(2, m_profile.GetInt("Verification\\alice", "Count", 0)) << "two automatic offers made";
    // the two SMS and the two calls asked for name the client's key
    EXPECT_EQ(4, Events(" unique=PK:")) << m_server.Log();

    ASSERT_FALSE(m_capture.empty());
    const testing_gui::CompareResult same =
        testing_gui::CompareWithReference(m_capture, "mainwnd/tests/references/verify_result_page.png", 3.0);
    EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;
}
