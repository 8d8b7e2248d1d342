// The user's consent to a program that drives the server: asked once through
// the question seam or the real message box, remembered, never asked of the
// system's windows or the program's own. In the server's one suite.
#include "api/tests/VoipApiServerFixture.h"

using namespace api_test;

namespace {

TEST_F(VoipApiServer, ADeniedProgramGetsNothingAndTheAnswersAreRemembered)
{
    // Both clients are the same executable. The copy gives one of them a path of its own, and
    // stored answers are looked up by path.
    const std::string deniedPath = CopyClient("api_denied_client.exe");
    m_user.answers["api_denied_client.exe"] = 0;
    ASSERT_TRUE(StartServer());
    CClientProcess denied, allowed;
    ASSERT_TRUE(denied.Start(deniedPath));
    ASSERT_TRUE(allowed.Start());
    denied.Command("discover " + Number(m_window));
    Send(denied, 1, "PING");
    ASSERT_TRUE(Discover(allowed));
    ASSERT_TRUE(m_user.WaitAsked(2));
    Send(denied, 2, "PING"); // answered by now: refused without a question
    denied.Command("discover " + Number(m_window));
    // The allowed client receiving the notification shows that it went out. The sync then flushes
    // whatever had reached the denied client, so finding no ATTACH or TEXT line means something.
    Notify("N");
    ASSERT_TRUE(allowed.WaitForTexts(m_window, 1));
    ASSERT_TRUE(denied.Sync());
    for (const std::string& line : denied.Lines())
        EXPECT_TRUE(line.rfind("ATTACH", 0) != 0 && line.rfind("TEXT", 0) != 0) << line;
    EXPECT_FALSE(m_api->IsClientAttached(denied.Window()));
    // The denied program made four attempts, two discovers and two PINGs, yet there is one
    // question for each program.
    EXPECT_EQ(2u, m_user.AskedCount());
    EXPECT_TRUE(Traced("HWND=" + std::to_string(denied.WindowNumber()) + " ==> Not served: program " +
                       denied.ProgramPath() + " not allowed"));
    EXPECT_EQ(0, StoredAnswer(denied.ProgramPath()));
    EXPECT_EQ(1, StoredAnswer(allowed.ProgramPath()));

    // A new server reads the answers back and asks nobody.
    NewServer();
    ASSERT_TRUE(StartServer());
    denied.Command("discover " + Number(m_window));
    ASSERT_TRUE(Discover(allowed));
    Send(denied, 3, "PING");
    Notify("again");
    ASSERT_TRUE(allowed.WaitForTexts(m_window, 1));
    ASSERT_TRUE(denied.Sync());
    // The list still holds the lines from the first server, so this covers both runs.
    for (const std::string& line : denied.Lines())
        EXPECT_TRUE(line.rfind("ATTACH", 0) != 0 && line.rfind("TEXT", 0) != 0) << line;
    // The count carries on from the first server: still 2 means that the second one asked nothing.
    EXPECT_EQ(2u, m_user.AskedCount());
}

TEST_F(VoipApiServer, AProgramWaitingForItsAnswerIsServedOnlyOnceAllowed)
{
    // Keeps the question open until Release, so that the state in between can be looked at.
    m_user.hold = true;
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    client.Command("discover " + Number(m_window));
    ASSERT_TRUE(m_user.WaitAsked(1));
    Send(client, 1, "PING"); // dropped: no answer yet
    // A forged "answer ready" changes nothing: the answer is not in the message.
    const std::string waiting =
        "HWND=" + std::to_string(client.WindowNumber()) + " ==> Waiting for the user's answer";
    const std::size_t waitingBefore = TraceCount(waiting);
    // Both messages are posted by the same client thread and are taken in that order. Once the
    // discover behind it has added a "Waiting" trace, the forged message has already been handled,
    // and the checks below can't run too early.
    client.Command("post " + Number(m_window) + " " + std::to_string(WM_APP + 1) + " 0 0");
    client.Command("post " + Number(m_window) + " " +
                   std::to_string(RegisterWindowMessageA("VoipAPIDiscover")) + " self 0");
    ASSERT_TRUE(Eventually([&] { return TraceCount(waiting) > waitingBefore; }));
    EXPECT_FALSE(m_api->IsClientAttached(client.Window()));
    EXPECT_EQ(1u, m_user.AskedCount());

    m_user.Release();
    const std::string attach = "ATTACH " + Number(m_window) + " 0";
    ASSERT_TRUE(client.WaitFor([&](const std::string& l) { return l == attach; }));
    EXPECT_TRUE(Eventually([&] { return m_api->IsClientAttached(client.Window()); }));
    Notify("welcome");
    // The PING sent while the question was open has no reply in the expected list: consent does
    // not bring dropped messages back.
    ExpectTexts(client, {"welcome"});
    EXPECT_EQ(1u, m_user.AskedCount());
    EXPECT_EQ(1, StoredAnswer(client.ProgramPath()));
}

TEST_F(VoipApiServer, AnUnansweredQuestionIsNotAskedAgainNorRemembered)
{
    const std::string path = CopyClient("api_silent_client.exe");
    // Here -1 stands for a question that ends without an answer, against 0 for no and 1 for yes.
    m_user.answers["api_silent_client.exe"] = -1;
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start(path));
    const std::string refused = "HWND=" + std::to_string(client.WindowNumber()) + " ==> Not served";
    // Discover until the answer has come back; the question is asked once.
    int discovered = 0;
    // The client can't see when the answer arrives, so it asks again until a refusal is traced,
    // with at most 200 rounds and a pause of 10 ms between them.
    for (int i = 0; i < 200 && TraceCount(refused) == 0; ++i) {
        client.Command("discover " + Number(m_window));
        // Each wait rescans the list from its start with a fresh counter. With two rounds done,
        // the first two DISCOVERED lines are passed over and the third is accepted.
        ASSERT_TRUE(client.WaitFor([&, seen = 0](const std::string& l) mutable {
            return l.rfind("DISCOVERED", 0) == 0 && ++seen > discovered;
        }));
        ++discovered;
        if (TraceCount(refused) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(TraceCount(refused), 0u);
    const std::size_t refusedBefore = TraceCount(refused);
    Send(client, 1, "PING");
    // One more message adds exactly one refusal and no question: the missing answer holds for this
    // run although it is not stored.
    EXPECT_EQ(refusedBefore + 1, TraceCount(refused));
    EXPECT_EQ(1u, m_user.AskedCount());
    EXPECT_EQ(-1, StoredAnswer(client.ProgramPath()));
    EXPECT_FALSE(m_api->IsClientAttached(client.Window()));
}

// The message boxes of this process that are on screen.
std::vector<HWND> MessageBoxes()
{
    std::vector<HWND> boxes;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            char name[16] = {};
            GetClassNameA(window, name, sizeof name);
            // "#32770" is the system's window class for dialogs, message boxes among them. The
            // process check leaves out dialogs of other programs, but any visible dialog of this
            // one would count.
            if (pid == GetCurrentProcessId() && std::string(name) == "#32770" && IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

std::string AllText(HWND window)
{
    std::string text;
    // The message and the button captions are child windows of the box, so their texts are
    // gathered one to a line. A text longer than 1023 characters is cut.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM all) -> BOOL {
            char part[1024] = {};
            GetWindowTextA(child, part, sizeof part);
            *reinterpret_cast<std::string*>(all) += std::string(part) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

TEST_F(VoipApiServer, WithoutASeamTheUserIsAskedInAMessageBox)
{
    // Takes the fixture's question function away before the server starts, which leaves the real
    // message box to ask.
    m_api->SetConsentQuestion(nullptr, 0);
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    client.Command("discover " + Number(m_window));
    ASSERT_TRUE(Eventually([] { return MessageBoxes().size() == 1; }));
    const HWND box = MessageBoxes().front();
    EXPECT_NE(std::string::npos, AllText(box).find(client.ProgramPath()));
    // This is the message a click on Yes gives the box. It is posted, so the test does not wait
    // for the box to handle it.
    PostMessageA(box, WM_COMMAND, IDYES, 0);
    const std::string attach = "ATTACH " + Number(m_window) + " 0";
    ASSERT_TRUE(client.WaitFor([&](const std::string& l) { return l == attach; }));
    EXPECT_EQ(1, StoredAnswer(client.ProgramPath()));

    // A question left unanswered for its time is closed, and nothing is kept.
    CClientProcess late;
    // The default client's path has a stored yes by now and would be served without a box, so each
    // further question needs a copy under a new name.
    ASSERT_TRUE(late.Start(CopyClient("api_late_client.exe")));
    late.Command("discover " + Number(m_window));
    ASSERT_TRUE(Eventually([] { return MessageBoxes().size() == 1; }));
    Advance(CApiConsent::kQuestionTimeoutMs);
    EXPECT_TRUE(Eventually([] { return MessageBoxes().empty(); }));
    EXPECT_EQ(-1, StoredAnswer(late.ProgramPath()));

    // A question still open when the server stops is closed, and nothing is kept.
    CClientProcess other;
    ASSERT_TRUE(other.Start(CopyClient("api_other_client.exe")));
    other.Command("discover " + Number(m_window));
    ASSERT_TRUE(Eventually([] { return MessageBoxes().size() == 1; }));
    // Stops the server with the box still on screen, which is the case under test.
    m_api->Stop();
    EXPECT_TRUE(Eventually([] { return MessageBoxes().empty(); }));
    EXPECT_EQ(-1, StoredAnswer(other.ProgramPath()));
}

// One question left open does not hold up the programs queued behind it: its
// time runs out, it counts as unanswered, and the next is asked.
TEST_F(VoipApiServer, AnUnansweredQuestionGivesWayToTheNextAfterItsTime)
{
    m_user.hold = true;
    ASSERT_TRUE(StartServer());
    CClientProcess first, second;
    ASSERT_TRUE(first.Start(CopyClient("api_first_client.exe")));
    ASSERT_TRUE(second.Start());
    first.Command("discover " + Number(m_window));
    ASSERT_TRUE(m_user.WaitAsked(1));
    second.Command("discover " + Number(m_window));
    const std::string waiting =
        "HWND=" + std::to_string(second.WindowNumber()) + " ==> Waiting for the user's answer";
    // The second program has to be queued before time moves on, or the test would not show one
    // question giving way to another.
    ASSERT_TRUE(Eventually([&] { return TraceCount(waiting) > 0; }));

    // One millisecond short of the limit there is still one question. The next millisecond reaches
    // the limit exactly, and that is enough for the second to be asked.
    Advance(CApiConsent::kQuestionTimeoutMs - 1);
    EXPECT_EQ(1u, m_user.AskedCount());
    Advance(1);
    ASSERT_TRUE(m_user.WaitAsked(2));
    EXPECT_EQ(BaseName(second.ProgramPath()), BaseName(m_user.Asked(1)));

    // The first question's late answer goes nowhere; the second's counts.
    m_user.Release();
    const std::string attach = "ATTACH " + Number(m_window) + " 0";
    ASSERT_TRUE(second.WaitFor([&](const std::string& l) { return l == attach; }));
    EXPECT_EQ(1, StoredAnswer(second.ProgramPath()));
    EXPECT_EQ(-1, StoredAnswer(first.ProgramPath()));
    // Unanswered: not asked again in this run.
    const std::string refused = "HWND=" + std::to_string(first.WindowNumber()) + " ==> Not served";
    // Discovering again leads to a refusal, with the number of questions still at 2.
    first.Command("discover " + Number(m_window));
    ASSERT_TRUE(Eventually([&] { return TraceCount(refused) > 0; }));
    EXPECT_EQ(2u, m_user.AskedCount());
    EXPECT_FALSE(m_api->IsClientAttached(first.Window()));
}

// Windows of the system are never clients, and nobody is asked about them:
// any program may name them as its sender.
TEST_F(VoipApiServer, WindowsOfTheSystemAreNeverAskedAbout)
{
    ASSERT_TRUE(StartServer());
    const UINT discover = RegisterWindowMessageA("VoipAPIDiscover");
    char text[] = "PING";
    COPYDATASTRUCT block{1, sizeof text, text};
    std::vector<HWND> named = {GetDesktopWindow()};
    // There may be no shell window, in which case the desktop window is tested alone.
    if (HWND shell = GetShellWindow())
        named.push_back(shell);
    for (HWND window : named) {
        // SendMessage returns after the server's window has handled the message, so the traces can
        // be counted straight away.
        SendMessageA(m_window, discover, reinterpret_cast<WPARAM>(window), 0);
        SendMessageA(m_window, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                     reinterpret_cast<LPARAM>(&block));
        // One refusal for the discover and one for the text.
        EXPECT_EQ(2u, TraceCount("HWND=" + Number(window) + " ==> Not served")) << Number(window);
        EXPECT_FALSE(m_api->IsClientAttached(window));
    }

    // A program of the Windows folder.
    char folder[MAX_PATH] = {};
    ASSERT_NE(0u, GetSystemWindowsDirectoryA(folder, sizeof folder));
    const std::string path = std::string(folder) + "\\brivora_api_test_client.exe";
    ASSERT_TRUE(CopyFileA(CClientProcess::ClientPath().c_str(), path.c_str(), FALSE));
    {
        // The inner scope ends the client process before the file is deleted, because a running
        // program's file can't be removed.
        CClientProcess system;
        ASSERT_TRUE(system.Start(path));
        system.Command("discover " + Number(m_window));
        Send(system, 2, "PING");
        Notify("N");
        ASSERT_TRUE(system.Sync());
        for (const std::string& line : system.Lines())
            EXPECT_TRUE(line.rfind("ATTACH", 0) != 0 && line.rfind("TEXT", 0) != 0) << line;
        EXPECT_EQ(2u, TraceCount("HWND=" + std::to_string(system.WindowNumber()) + " ==> Not served"));
        EXPECT_EQ(-1, StoredAnswer(system.ProgramPath()));
    }
    EXPECT_EQ(0u, m_user.AskedCount());
    // The file may stay in use for a moment after the process has ended, so the deletion is tried
    // again until it works.
    EXPECT_TRUE(Eventually([&] { return DeleteFileA(path.c_str()) != 0; }));
}

// A window of this process: what it receives.
struct TOwnWindow
{
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Registering the same name again gives the same number, so the comparison holds on every
        // call.
        if (message == WM_COPYDATA || message == RegisterWindowMessageA("VoipAPIAttach"))
            ++received;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // Static because the window procedure has no object to count in.
    static inline std::atomic<int> received{0};
};

TEST_F(VoipApiServer, WindowsOfTheProgramItselfAreNeverClients)
{
    ASSERT_TRUE(StartServer());
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &TOwnWindow::Proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ApiTestOwnWindow";
    RegisterClassA(&windowClass);
    HWND own = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, own);
    SendMessageA(m_window, RegisterWindowMessageA("VoipAPIDiscover"), reinterpret_cast<WPARAM>(own), 0);
    char text[] = "PING";
    COPYDATASTRUCT block{1, sizeof text, text};
    SendMessageA(m_window, WM_COPYDATA, reinterpret_cast<WPARAM>(own), reinterpret_cast<LPARAM>(&block));
    // The server's own window named as a client is refused too.
    SendMessageA(m_window, WM_COPYDATA, reinterpret_cast<WPARAM>(m_window), reinterpret_cast<LPARAM>(&block));
    Notify("nobody");
    MSG msg;
    // What another thread sends to this window reaches Proc only while this thread looks for
    // messages. Without this loop the count could be 0 even if the server had sent something.
    while (PeekMessageA(&msg, own, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(0, TOwnWindow::received.load());
    EXPECT_FALSE(m_api->IsClientAttached(own));
    EXPECT_FALSE(m_api->IsClientAttached(m_window));
    EXPECT_EQ(0u, m_user.AskedCount());
    // The discover and the text named this window. The third message named the server's own window
    // and is traced under that number.
    EXPECT_EQ(2u, TraceCount("HWND=" + Number(own) + " ==> Not served"));
    // The window goes first, since a class can't be unregistered while a window of it exists.
    DestroyWindow(own);
    UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
}

} // namespace
