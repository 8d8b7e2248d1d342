// The labels: gradient bands and text flags as tables; which link a click
// opens (recorded by the outside-link helper's test opener) or which message
// it sends instead; text flashing on a clock of the test's own; the link
// button's text-only hit area under the real pointer; a capture of them all.
#include "controls/Labels.h"
#include "controls/tests/FakeUiTimers.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The links passed to the opener, in order. It is global because the opener is a plain function;
// tests empty it before each action they check.
std::vector<std::string> g_opened;
// Takes the place of the real opener, so no browser starts. It reports success, which lets the
// callers carry on as after a real opening.
bool RecordLink(const char* link, int)
{
    g_opened.emplace_back(link);
    return true;
}
// A fixed language, so that the expected links can be written out in full.
CString German()
{
    return "de";
}

TEST(LabelRulesTest, GradientBandsAndTextFlags)
{
    struct TBands
    {
        int width, count, bandWidth, lastWidth;
    };
    // The columns are width, number of bands, width of the first band and width of the last. At
    // 1000 pixels and at most 300 bands each gets 1000 / 300 = 3, and the last takes the rest:
    // 1000 - 299 * 3 = 103. Narrower than 300, there is one band for each pixel.
    for (const TBands& t : {TBands{100, 100, 1, 1}, TBands{1000, 300, 3, 103}, TBands{1, 1, 1, 1}}) {
        // Starts at 10 and not at 0, so that bands laid out without the rectangle's left edge
        // would be noticed.
        const std::vector<CRect> bands = labels::GradientBands(CRect(10, 0, 10 + t.width, 20), 300);
        ASSERT_EQ(static_cast<size_t>(t.count), bands.size()) << t.width;
        EXPECT_EQ(10, bands.front().left);
        EXPECT_EQ(t.bandWidth, bands.front().Width());
        EXPECT_EQ(10 + t.width, bands.back().right) << "the last band reaches the edge";
        EXPECT_EQ(t.lastWidth, bands.back().Width());
    }
    // No width gives no bands; a band count of 0 could not be divided by.
    EXPECT_TRUE(labels::GradientBands(CRect(0, 0, 0, 10), 300).empty());

    struct TFlags
    {
        DWORD style;
        const char* text;
        UINT expected;
    };
    // SS_CENTERIMAGE overrides the left or right alignment: the text is centred. DT_VCENTER works
    // only together with DT_SINGLELINE, so text with a line break gets DT_CENTER alone. A tab adds
    // DT_EXPANDTABS, and SS_LEFTNOWORDWRAP is the one plain style without word breaks.
    const TFlags flags[] = {
        {SS_LEFT, "a", DT_WORDBREAK},
        {SS_CENTER, "a", DT_CENTER | DT_WORDBREAK},
        {SS_RIGHT, "a", DT_RIGHT | DT_WORDBREAK},
        {SS_LEFTNOWORDWRAP, "a", DT_LEFT},
        {SS_LEFT, "a\tb", DT_WORDBREAK | DT_EXPANDTABS},
        {SS_LEFT | SS_CENTERIMAGE, "one line", DT_CENTER | DT_VCENTER | DT_SINGLELINE},
        {SS_RIGHT | SS_CENTERIMAGE, "two\r\nlines", DT_CENTER},
    };
    for (const TFlags& f : flags)
        EXPECT_EQ(f.expected, labels::StaticTextFlags(f.style, f.text)) << f.text;
}

TEST(LabelRulesTest, TheLanguageJoinsTheQueryAndOnlyAllowedLinksOpen)
{
    SetExternalLinkOpener(&RecordLink);
    TProductInfoProviders providers;
    providers.languageCode = &German;
    SetProductInfoProviders(providers);
    g_opened.clear();
    EXPECT_TRUE(OpenUrlWithLanguage("https://example.com/rates"));
    EXPECT_TRUE(OpenUrlWithLanguage("https://example.com/rates?zone=2"));
    EXPECT_TRUE(OpenUrlWithLanguage("www.example.com/help"));
    // A file link and a plain path are refused before they reach the opener, so the list below
    // holds three links and not five.
    EXPECT_FALSE(OpenUrlWithLanguage("file:///c:/windows/notepad.exe"));
    EXPECT_FALSE(OpenUrlWithLanguage("c:\\windows\\notepad.exe"));
    // The parentheses keep the commas inside the braces from being taken as separators of the
    // macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"https://example.com/rates?languagecode=de",
                                        "https://example.com/rates?zone=2&languagecode=de",
                                        "http://www.example.com/help?languagecode=de"}),
              g_opened);
    // Providers and opener are set for the whole process and would otherwise stay in force for the
    // tests that follow.
    SetProductInfoProviders(TProductInfoProviders{});
    SetExternalLinkOpener(nullptr);
}

// A parent window that notes the notifications its controls send and then handles them as usual.
class CRecordingHost : public CWnd
{
public:
    struct TMessage
    {
        UINT message;
        WPARAM wParam;
        UINT code;
    };
    std::vector<TMessage> messages;

protected:
    // The code is copied out of the NMHDR at once, as the structure belongs to the sender and need
    // not outlive the call. For WM_COMMAND the id and the notification code are split, so wParam
    // holds the id alone in these entries.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NOTIFY)
            messages.push_back({message, wParam, reinterpret_cast<NMHDR*>(lParam)->code});
        else if (message == WM_HYPERLINK_CLICKED)
            messages.push_back({message, wParam, 0});
        else if (message == WM_COMMAND)
            messages.push_back({message, LOWORD(wParam), HIWORD(wParam)});
        // The message still has to go on to the base class: the hyperlink static acts on a
        // WM_COMMAND sent to this window.
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class LabelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetExternalLinkOpener(&RecordLink);
        g_opened.clear();
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "Labels",
            WS_POPUP | WS_VISIBLE, 140, 140, 320, 200, nullptr, nullptr));
        ::SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        // Takes the controls still on the host with it, while the recording opener is still
        // installed.
        host.DestroyWindow();
        SetExternalLinkOpener(nullptr);
        CWnd::DeleteTempMaps();
    }
    // Made like a dialog's template item, then subclassed.
    HWND Static(const char* text, DWORD style, const CRect& r, UINT id)
    {
        // The numeric id travels in the menu argument, as for each child window.
        HWND wnd = ::CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                     r.Width(), r.Height(), host.m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ::SendMessage(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        return wnd;
    }
    CRecordingHost host;
};

TEST_F(LabelsTest, AClickOpensTheRightLinkOrTellsTheParent)
{
    // A notify value other than 0 means that the parent is told and nothing is opened; 0 means
    // that the link itself is opened.
    struct TCase
    {
        const char* text;
        const char* url;
        bool mail;
        int notify;
        const char* opened; // nullptr: nothing opened
    };
    const TCase cases[] = {
        {"https://example.com/own", "", false, 0, "https://example.com/own"}, // no address: its own text
        {"Rates", "https://example.com/rates", false, 0, "https://example.com/rates"},
        {"support@example.com", "https://ignored.example", true, 0, "mailto:support@example.com"},
        {"Rates", "https://example.com/rates", false, 9, nullptr},
        {"Run me", "c:\\windows\\system32\\calc.exe", false, 0, nullptr}, // refused by the helper
    };
    // Each pass gets an id of its own, so the notification can be matched to its label.
    UINT id = 40;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        CStaticAdvanced label;
        ASSERT_TRUE(label.SubclassWindow(Static(c.text, SS_LEFT, CRect(10, 10, 200, 30), id)));
        if (c.mail)
            label.SetMailLink(true, c.notify);
        else
            label.SetLink(true, c.notify);
        label.SetLinkUrl(c.url);
        // A static control without SS_NOTIFY lets mouse messages through to its parent and would
        // never see the click.
        EXPECT_NE(0u, label.GetStyle() & SS_NOTIFY);
        g_opened.clear();
        host.messages.clear();
        // Sent, not posted: links and notifications are recorded by the time this returns.
        label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        if (c.opened != nullptr) {
            EXPECT_EQ(std::vector<std::string>{c.opened}, g_opened);
        } else {
            EXPECT_TRUE(g_opened.empty());
        }
        if (c.notify != 0) {
            std::vector<CRecordingHost::TMessage> notes;
            // Other messages may have reached the host as well, so only the WM_NOTIFY entries are
            // counted: exactly one, carrying the label's id.
            for (const auto& m : host.messages)
                if (m.message == WM_NOTIFY)
                    notes.push_back(m);
            ASSERT_EQ(1u, notes.size());
            EXPECT_EQ(id, notes[0].wParam);
            EXPECT_EQ(NM_STATIC_LINK_CLICKED, notes[0].code);
        }
        label.DestroyWindow();
        ++id;
    }

    // the hyperlink static: language added, or the parent told instead
    TProductInfoProviders providers;
    providers.languageCode = &German;
    SetProductInfoProviders(providers);
    CMyHyperLink link;
    ASSERT_TRUE(link.SubclassWindow(Static("More", SS_LEFT, CRect(10, 40, 200, 60), 50)));
    link.SetUrl("https://example.com/more");
    g_opened.clear();
    // The same message a static control sends its parent on a click. It goes to the host, and the
    // link opens its address with the language added.
    host.SendMessage(WM_COMMAND, MAKEWPARAM(50, STN_CLICKED), reinterpret_cast<LPARAM>(link.m_hWnd));
    EXPECT_EQ(std::vector<std::string>{"https://example.com/more?languagecode=de"}, g_opened);
    EXPECT_TRUE(link.IsVisited());
    // From here on the click is only reported: WM_HYPERLINK_CLICKED with the control's id reaches
    // the parent, and the opener is not called.
    link.SetFlag(true);
    g_opened.clear();
    host.messages.clear();
    host.SendMessage(WM_COMMAND, MAKEWPARAM(50, STN_CLICKED), reinterpret_cast<LPARAM>(link.m_hWnd));
    EXPECT_TRUE(g_opened.empty());
    bool told = false;
    for (const auto& m : host.messages)
        told = told || (m.message == WM_HYPERLINK_CLICKED && m.wParam == 50);
    EXPECT_TRUE(told);
    SetProductInfoProviders(TProductInfoProviders{});

    // the tool tip text changes only when enabled
    TTTOOLINFOA info{};
    char buffer[80] = "";
    // The tool tip control finds the tool by the window and id together and copies its text into
    // the buffer, whose size goes along in wParam.
    info.cbSize = sizeof(info);
    info.hwnd = link.m_hWnd;
    info.uId = CMyHyperLink::kToolId;
    info.lpszText = buffer;
    // Text set while the tool tip is off is dropped, not kept for later: the buffer stays empty,
    // and the text has to be set again after enabling.
    link.SetToolTipText("Not yet");
    link.GetToolTip().SendMessage(TTM_GETTEXTA, sizeof(buffer), reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ("", buffer);
    link.EnableToolTip(true);
    link.SetToolTipText("Opens the web site");
    link.GetToolTip().SendMessage(TTM_GETTEXTA, sizeof(buffer), reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ("Opens the web site", buffer);
}

TEST_F(LabelsTest, FlashingTextDisappearsEveryOtherHalfSecond)
{
    // Declared before the label so that it outlives it; the flash timer runs on this clock.
    CFakeUiTimers clock;
    CStaticAdvanced label;
    ASSERT_TRUE(label.SubclassWindow(Static("Flash", SS_LEFT, CRect(10, 10, 100, 30), 60)));
    label.FlashText(true);
    EXPECT_EQ(500u, clock.Period(label.m_hWnd, CStaticAdvanced::kFlashTimer));
    // The phase starts as false and changes with each 500 ms tick, so one full flash takes a
    // second.
    EXPECT_FALSE(label.GetFlashPhase());
    clock.Advance(500);
    EXPECT_TRUE(label.GetFlashPhase());
    clock.Advance(500);
    EXPECT_FALSE(label.GetFlashPhase());
    // The background flash replaces the text flash, as the label has a single kind at a time.
    label.FlashBackground(true);
    EXPECT_EQ(2, label.GetFlashKind());
    EXPECT_FALSE(label.GetFlashPhase()) << "a new flash starts in the first phase";
    // Turning off the text flash also ends the background flash that had taken its place.
    label.FlashText(false);
    EXPECT_EQ(0, label.GetFlashKind());
    EXPECT_FALSE(clock.IsSet(label.m_hWnd, CStaticAdvanced::kFlashTimer));
    label.DestroyWindow();
}

TEST_F(LabelsTest, TheLinkButtonIsPressedOnlyOnItsTextAndTheLabelsMatchTheirReference)
{
    CStaticAdvanced heading, raised, centred, mail;
    ASSERT_TRUE(heading.SubclassWindow(
        Static("Gradient heading", SS_LEFT | SS_CENTERIMAGE, CRect(10, 8, 300, 30), 70)));
    // The setters return the label, so calls can be chained. Together the labels cover the
    // gradient, 3-D and sunken, bordered two-line and mail looks for the one capture below.
    heading.SetFontBold(true)
        .SetTextColor(RGB(255, 255, 255))
        .SetBackgroundColor(RGB(20, 60, 160), RGB(240, 240, 240), true);
    ASSERT_TRUE(raised.SubclassWindow(Static("3-D text", SS_LEFT, CRect(10, 36, 150, 60), 71)));
    raised.SetFontSize(14).SetTextColor(RGB(90, 90, 90)).Set3DText(true, 1).SetSunken(true);
    ASSERT_TRUE(
        centred.SubclassWindow(Static("Centred\r\nin two lines", SS_CENTER, CRect(160, 36, 300, 70), 72)));
    centred.SetBackgroundColor(RGB(255, 250, 205)).SetBorder(true);
    ASSERT_TRUE(mail.SubclassWindow(Static("support@example.com", SS_LEFT, CRect(10, 76, 200, 94), 73)));
    mail.SetMailLink(true).SetFontUnderline(true).SetTextColor(RGB(0, 0, 255));

    CMyHyperLink link;
    ASSERT_TRUE(link.SubclassWindow(Static("Visit our web site", SS_LEFT, CRect(10, 100, 200, 118), 74)));

    CHyperlinkButton button;
    ASSERT_TRUE(button.Create("Forgot your password?", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                              CRect(10, 130, 300, 150), &host, 75));
    button.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);

    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
    // Read after the button has its font and has been painted, because the hit area depends on how
    // wide the text comes out.
    const CRect text = button.GetLinkRect();
    // Makes sure of the two click points below: 5 pixels into the text is still text, and x 270 is
    // beside it but inside the 290 pixel wide button.
    ASSERT_GT(text.Width(), 20);
    ASSERT_LT(text.right, 250);

    host.messages.clear();
    testing_gui::Click(button.m_hWnd, CPoint(270, 8)); // right of the text
    // The condition is never met, so this pumps for the full 150 ms and gives an unwanted click
    // the time to show up.
    testing_gui::PumpUntil([] { return false; }, 150);
    for (const auto& m : host.messages)
        EXPECT_FALSE(m.message == WM_COMMAND && m.wParam == 75 && m.code == BN_CLICKED) << "beside the text";
    host.messages.clear();
    testing_gui::Click(button.m_hWnd, CPoint(text.left + 5, text.top + 4));
    // The click comes through the real input queue, so the message is waited for and not expected
    // at once.
    EXPECT_TRUE(testing_gui::PumpUntil([&] {
        for (const auto& m : host.messages)
            if (m.message == WM_COMMAND && m.wParam == 75 && m.code == BN_CLICKED)
                return true;
        return false;
    }));
    ::SetCursorPos(5, 5);
    ::SetFocus(host.m_hWnd);

    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Pointer and focus have left the button by now, so that the capture does not depend on where
    // the clicks ended.
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(host.m_hWnd, "labels");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/labels.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace
