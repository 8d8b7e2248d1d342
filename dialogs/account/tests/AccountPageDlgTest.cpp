/*
 * Drives the real account page dialog through its modal loop and checks which address its link
 * opens. A WindowWatch acts once the dialog shows: it clicks the link, may answer the recorded
 * ticket request by sending the kernel's message, and then presses OK so that ShowModal returns.
 * The external link opener is replaced by a recorder, so no browser starts and g_opened holds the
 * addresses. The opener and the product providers are shared by the whole process, which is why
 * the fixture sets and resets them around each test.
 */
#include "dialogs/account/AccountPageDlg.h"

#include <gtest/gtest.h>

#include <regex>

#include "controls/Labels.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountRules.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;

namespace {

// Global because the opener is a plain function without a context argument. Tests that run several
// dialogs clear it between runs.
std::vector<std::string> g_opened;

bool RecordOpen(const char* link, int)
{
    g_opened.push_back(link);
    return true;
}

// the user reads the program in Dutch
CString Dutch()
{
    return "nl";
}

CVoipSignalingMessageV2* TicketAnswer(int32_t type, int32_t result)
{
    CVoipSignalingMessageV2* answer = MakeAnswer(true, result);
    // The type is set apart from the result, so a row can pair a good result with the wrong type.
    answer->m_Header.messageType = type;
    return answer;
}

} // namespace

class AccountPageDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_opened.clear();
        SetExternalLinkOpener(RecordOpen);
        TProductInfoProviders providers;
        providers.languageCode = &Dutch;
        SetProductInfoProviders(providers);
    }
    void TearDown() override
    {
        // Both hooks outlive the fixture, so they are put back here before another test runs.
        SetProductInfoProviders(TProductInfoProviders{});
        SetExternalLinkOpener(nullptr);
        CWnd::DeleteTempMaps();
    }

    // Runs the dialog; inside, the action gets its window once it shows.
    INT_PTR Run(CAccountPageDlg& dlg, int event, const std::function<void(HWND)>& action)
    {
        // The watch has to exist before ShowModal, which returns only after the dialog closes. OK
        // is posted, not sent, so it is handled after the action is done. A failed ASSERT inside
        // the action leaves only the action, and the dialog still gets its OK.
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            action(h);
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        return dlg.ShowModal(nullptr, "", account_rules::ActionIdForCallEvent(event));
    }
    static HWND Link(HWND h) { return ::GetDlgItem(h, IDC_ACCOUNT_LINK); }
    // A click on the link as the user makes it, waited for until the link took it.
    void ClickLink(HWND h)
    {
        // The cast is unchecked, so the object must be the dialog's own; the permanent map gives
        // null for a handle that has none.
        auto* link = static_cast<CMyHyperLink*>(CWnd::FromHandlePermanent(Link(h)));
        ASSERT_NE(nullptr, link) << "the dialog's own link";
        testing_gui::ClickCentre(Link(h));
        // The click travels through the message queue, so messages are pumped until the link has
        // taken it, for three seconds at most.
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return link->IsVisited(); }, 3000));
        testing_gui::ParkPointer();
    }

    FakeKernel m_kernel;
};

TEST_F(AccountPageDlgTest, TicketsAreTextGuids)
{
    CString first, second;
    ASSERT_TRUE(CreateGuidString(first));
    ASSERT_TRUE(CreateGuidString(second));
    // Lower-case hex in groups of 8, 4, 4, 4 and 12, without braces.
    const std::regex form("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(std::string(first), form)) << first;
    EXPECT_NE(std::string(first), std::string(second));
}

TEST_F(AccountPageDlgTest, TheTicketsAnswerDecidesWhetherThePageOpens)
{
    enum Reply
    {
        Accepted,
        Refused,
        OtherType,
        TimeOut,
        Stale
    };
    // opens tells whether the page is opened, cancels whether the request is cancelled by its
    // number. A time-out still opens the page, while a refusal does not. An answer of another type
    // or for another transaction does neither, even once the dialog has closed.
    struct Row
    {
        const char* title;
        Reply reply;
        bool opens;
        bool cancels;
    } rows[] = {{"accepted", Accepted, true, true},
                {"refused", Refused, false, true},
                {"another type", OtherType, false, false},
                {"time-out", TimeOut, true, true},
                {"another transaction", Stale, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        g_opened.clear();
        m_kernel.requests.clear();
        m_kernel.cancelled.clear();
        // The name carries its own "&" and "=", which must not become a second actionid in the
        // address.
        CAccountPageDlg dlg(&m_kernel, "eve&actionid=1");
        Run(dlg, 22, [&](HWND h) {
            ClickLink(h);
            ASSERT_EQ(1u, m_kernel.requests.size());
            const auto& sent = m_kernel.requests[0];
            // The high word carries the transaction and the low word 0 for an answer or 1 for a
            // time-out. With transaction 41, answer is 41 * 65536 = 2686976, and late names 42,
            // which this dialog never sent.
            const WPARAM answer = MAKEWPARAM(0, sent.transaction), late = MAKEWPARAM(0, sent.transaction + 1);
            switch (row.reply) {
            case Accepted:
                ::SendMessageA(h, sent.message, answer, reinterpret_cast<LPARAM>(TicketAnswer(132, 1)));
                break;
            case Refused:
                ::SendMessageA(h, sent.message, answer, reinterpret_cast<LPARAM>(TicketAnswer(132, 0)));
                break;
            case OtherType:
                ::SendMessageA(h, sent.message, answer, reinterpret_cast<LPARAM>(TicketAnswer(131, 1)));
                break;
            case TimeOut:
                ::SendMessageA(h, sent.message, MAKEWPARAM(1, sent.transaction), 0);
                break;
            case Stale:
                ::SendMessageA(h, sent.message, late, reinterpret_cast<LPARAM>(TicketAnswer(132, 1)));
                break;
            }
        });
        // Checked again because the ASSERT inside the action ends only that lambda, not the test.
        ASSERT_EQ(1u, m_kernel.requests.size());
        const auto& sent = m_kernel.requests[0];
        EXPECT_EQ(33, sent.type);
        EXPECT_EQ(5000, sent.extraTimeoutMs);
        EXPECT_EQ(std::string(dlg.GetTicket()), sent.guid);
        // Compares the whole list, so a second cancel or one with another number fails a row that
        // expects a cancel.
        EXPECT_EQ(row.cancels, m_kernel.cancelled == std::vector<uint16_t>{sent.transaction});
        if (row.opens) {
            ASSERT_EQ(1u, g_opened.size());
            // the name stays one value; the keys come in their order, the user's language last
            EXPECT_EQ(std::string(GetAutoLogonUrl()) + "?username=eve%26actionid%3D1&guid=" + sent.guid +
                          "&actionid=7&languagecode=nl",
                      g_opened[0]);
        } else {
            EXPECT_TRUE(g_opened.empty());
        }
    }
}

TEST_F(AccountPageDlgTest, WithoutAUserOrALinkToTheServiceNoTicketIsAsked)
{
    // With no user name there is nobody to log on, so the link goes straight to the plain page.
    CAccountPageDlg anonymous(&m_kernel, "");
    HCURSOR overLink = nullptr;
    Run(anonymous, 21, [&](HWND h) {
        testing_gui::MoveMouse(Link(h), POINT{5, 3});
        testing_gui::PumpPending();
        // Read while the dialog is still open, after the pending messages have let the link set
        // its cursor.
        overLink = ::GetCursor();
        ClickLink(h);
    });
    // System cursors are shared, so loading the hand again gives the same handle to compare with.
    EXPECT_EQ(::LoadCursor(nullptr, IDC_HAND), overLink);
    EXPECT_TRUE(m_kernel.requests.empty());
    ASSERT_EQ(1u, g_opened.size());
    EXPECT_EQ(std::string(GetWebsiteUrl()) + "/myaccount?languagecode=nl", g_opened[0]);

    g_opened.clear();
    // Makes SendRequest return false before it records anything. The link still counts as visited,
    // but no page may open.
    m_kernel.loggedOn = false;
    CAccountPageDlg offline(&m_kernel, "alice");
    Run(offline, 21, [&](HWND h) { ClickLink(h); });
    EXPECT_TRUE(g_opened.empty()) << "a ticket that was not sent opens nothing";
}

TEST_F(AccountPageDlgTest, ASecondDialogEndsTheFirstAndTheDialogLooksAsItsReference)
{
    CAccountPageDlg first(&m_kernel, "alice");
    CAccountPageDlg second(&m_kernel, "alice");
    // Differs from IDOK, so a second dialog that never ran is noticed.
    INT_PTR secondResult = -5;
    bool firstOpen = false;
    testing_gui::WindowWatch watch("#32770", [&](HWND) {
        EXPECT_EQ(&first, CAccountPageDlg::GetOpenDialog());
        // Set up only once the first dialog is showing, so it catches the second, which runs
        // nested inside the first one's action.
        testing_gui::WindowWatch inner("#32770", [&](HWND h) {
            firstOpen = ::IsWindow(first.m_hWnd) && first.IsWindowVisible();
            ::SetWindowPos(h, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ::SendMessageA(h, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            // The fixed position, the hidden focus and accelerator cues and the forced repaint
            // above keep the picture the same from run to run.
            const std::string capture = testing_gui::CaptureWindow(h, "account_page");
            const testing_gui::CompareResult result = testing_gui::CompareWithReference(
                capture, "dialogs/account/tests/references/account_page.png", 10.0);
            // The pixel count says something only if the comparison could run, so that is checked
            // first.
            EXPECT_TRUE(result.ran) << result.message;
            EXPECT_LE(result.differentPixels, 40) << result.message;
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        // a caller's text without markup: no HTML renderer is installed here
        secondResult = second.ShowModal(nullptr,
                                        "Within 1 minute your credit will expire! Buy credit "
                                        "now to keep enjoying our incredibly low rates!",
                                        account_rules::ActionIdForClickToCallEvent(16));
    });
    // The test posts OK to the second dialog only. The first returns IDOK because the start of the
    // second ends it.
    EXPECT_EQ(IDOK, first.ShowModal(nullptr, "", account_rules::ActionIdForCallEvent(28)));
    EXPECT_EQ(IDOK, secondResult);
    EXPECT_TRUE(firstOpen) << "the first stays until the second starts";
    EXPECT_EQ(nullptr, CAccountPageDlg::GetOpenDialog());
}
