/*
 * Checks what a crash report consists of and where it may go: the dump's file name, the web
 * request, the reply naming an upload server, the size limit and the test for permitted hosts.
 * These are plain calls on text and numbers, except that the host test depends on the web side
 * address, which is set and reset around it. The last test runs the real dialog, operates it with
 * clicks and typing from a callback while DoModal blocks, and compares its picture with a stored
 * one.
 */
#include "app/CrashReporter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/AppRes.h"
#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "foundation/ProductInfo.h"
#include "testing/gui/GuiHarness.h"

TEST(CrashReporter, RequestReplyAndLimits)
{
    SYSTEMTIME t = {};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 4;
    t.wHour = 5;
    t.wMinute = 6;
    EXPECT_STREQ(MakeDumpFileName("Brivora", "1.00 build 001", "Unknown", "PC", "10.0.0.2", t),
                 "Brivora(1.00 build 001) Unknown@PC(10.0.0.2) (2026-03-04 05.06).dmp");
    // A name cannot leave the program folder.
    EXPECT_STREQ(MakeDumpFileName("a\\..\\b", "1", "u/x", "c:", "d", t),
                 "a_.._b(1) u_x@c_(d) (2026-03-04 05.06).dmp");

    const std::string request = MakeCrashRequest("x (1).dmp", "first\r\nsecond & more", true).GetString();
    // rfind with position 0 can only match at the very start, so this is a "begins with" test. The
    // "&" typed by the user must arrive as %26, or it would end the info field early.
    EXPECT_EQ(
        request.rfind("/applicationcrash.aspx?v=2&error=x%20%281%29.dmp&info=first%0d%0asecond%20%26%20more&"
                      "dump=yes",
                      0),
        0u)
        << request;
    EXPECT_NE(std::string(MakeCrashRequest("x", "", false)).find("&dump=no"), std::string::npos);
    DWORD major = 0, minor = 0, build = 0;
    ASSERT_TRUE(GetBrowserVersion(major, minor, build));
    const std::string browser =
        "&BV=" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
    // The distance from the last match to the end equals the length of the text only when the
    // request ends with it.
    EXPECT_EQ(request.size() - request.rfind(browser), browser.size()) << request; // last, after "&OS="
    EXPECT_GT(request.find(browser), request.find("&OS=")) << request;

    TFtpTarget target = ParseCrashReply("FTPSVR=old\r\nnoise\r\nFTPSVR=ftp.example:2121\r\nFTPDIR=\r\n");
    EXPECT_STREQ(target.server, "ftp.example:2121"); // a later line wins
    EXPECT_STREQ(target.user, "");                   // tried with empty credentials
    EXPECT_STREQ(target.password, "");
    EXPECT_STREQ(target.folder, "");
    // Only the first "=" separates key from value, so "u=v" survives whole, and blanks around a
    // password are kept as part of it.
    target = ParseCrashReply("FTPUSER=u=v\nFTPPASS= p \n");
    EXPECT_STREQ(target.user, "u=v");
    EXPECT_STREQ(target.password, " p ");

    // The limit is exclusive: 200 * 1024 = 204800 bytes is already too much.
    EXPECT_TRUE(IsDumpSmallEnough(204799));
    EXPECT_FALSE(IsDumpSmallEnough(204800));
}

TEST(CrashReporter, DumpsGoOnlyToTheServicesOwnHosts)
{
    SetWebSideAddress("http://127.0.0.1:8080");
    const CString domain = GetServiceDomain();
    const struct
    {
        CString server;
        bool ours;
    } cases[] = {
        {"127.0.0.1:2121", true}, // the web side's own host
        {"ftp." + domain, true},
        {"FTP." + domain + ":21", true},
        {domain, true},
        {"127.0.0.2:2121", false},
        {"localhost", false},
        {"evil" + domain, false},
        {domain + ".evil.example", false},
        {"ftp." + domain + ".", false},
        {"user@ftp." + domain, false},
        {"", false},
    };
    // A subdomain needs the dot in front of the domain, which is why "evil" joined straight to it
    // fails, and the domain must also be the end of the host name.
    for (const auto& c : cases)
        EXPECT_EQ(IsServiceUploadHost(c.server), c.ours) << c.server.GetString();
    SetWebSideAddress("");
}

TEST(ProblemReportDialog, RestartChoiceHoldsWhenCancelled)
{
    CProblemReportDlg dialog;
    std::string caption, explanation, capture;
    // "#32770" is the window class of Windows dialogs. The watch must exist before DoModal, which
    // does not return until the dialog is closed.
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        caption = testing_gui::WindowText(h);
        explanation = testing_gui::WindowText(GetDlgItem(h, IDC_CRASH_EXPLANATION));
        RECT box;
        GetWindowRect(GetDlgItem(h, IDC_CRASH_RESTART), &box);
        // Six pixels in from the left edge at half height hits the tick box itself. GetWindowRect
        // gives screen coordinates, hence the conversion before the click.
        POINT at = {box.left + 6, (box.top + box.bottom) / 2};
        ScreenToClient(h, &at);
        testing_gui::Click(h, at);
        GetWindowRect(GetDlgItem(h, IDC_CRASH_DESCRIPTION), &box);
        at = {box.left + 20, box.top + 10};
        ScreenToClient(h, &at);
        testing_gui::Click(h, at);
        testing_gui::TypeText("I pressed call");
        // Typed keys take effect only as messages are handled, so the picture has to wait until
        // the whole text is in the field.
        testing_gui::PumpUntil([&] {
            return testing_gui::WindowText(GetDlgItem(h, IDC_CRASH_DESCRIPTION)) == "I pressed call";
        });
        testing_gui::BringToFront(h); // captured active, whatever else runs
        testing_gui::PumpPending();
        HideCaret(GetDlgItem(h, IDC_CRASH_DESCRIPTION)); // a blinking caret is no part of the picture
        capture = testing_gui::CaptureWindow(h, "problem_report_dialog");
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(watch.Fired());
    EXPECT_EQ(caption, "Problem report for app_tests");
    EXPECT_EQ(explanation.rfind("The application crashed due to an unexpected event.\r\n", 0), 0u);
    // The single click turned the ticked box off, and that choice must reach the member although
    // the dialog ended with IDCANCEL.
    EXPECT_EQ(dialog.m_restartApplication, 0); // unticked, then cancelled
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "app/tests/references/problem_report_dialog.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    // the description's caret can blink back between its hiding and the grab
    EXPECT_LE(result.differentPixels, 20) << result.message;
}
