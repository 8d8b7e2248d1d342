/*
 * Runs one chat user for a test. Start builds the router window, the engine, the link and the chat
 * windows in that order, and LogOn then waits for the kernel's logged-on state. Session notices
 * that reach the engine's window are posted to the router, which records them, passes them to the
 * chat windows and frees them. The router belongs to the thread that called Start, so that thread
 * must pump messages for notices to arrive; PumpDialogs does so during the waits here.
 */
#include "panes/tests/ChatClient.h"

#include "framework/DurableFile.h"
#include "framework/WinThread.h"
#include "panes/ChatRes.h"
#include "testing/gui/GuiHarness.h"

namespace chat_test {

namespace {
constexpr char kRouterClass[] = "ChatTestRouter";
}

bool PumpDialogs(const std::function<bool()>& done, unsigned timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    MSG msg;
    while (!done()) {
        // The condition is asked once more at the deadline, as it may have come true since the
        // loop tested it. Waits last at most 10 ms, so a change that brings no message is noticed
        // too.
        if (::GetTickCount64() >= deadline)
            return done();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Keys the dialogs take for themselves must not be dispatched a second time.
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
    }
    return true;
}

TChatClient::TChatClient()
{
    WNDCLASSA routerClass{};
    routerClass.lpfnWndProc = &TChatClient::RouterProc;
    routerClass.lpszClassName = kRouterClass;
    ::RegisterClassA(&routerClass); // once per process; later calls fail harmlessly
}

TChatClient::~TChatClient()
{
    // The chat windows go first, while the kernel they work with still runs. From here on the
    // router only frees the notices it gets.
    windows.reset();
    engine.Stop();
    if (router != nullptr)
        ::DestroyWindow(router);
}

LRESULT CALLBACK TChatClient::RouterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != CEngineKernel::kSessionMessage)
        return ::DefWindowProcA(window, message, wParam, lParam);
    // Owned from the first moment, so the early return below frees the notice as well.
    std::unique_ptr<TP2PSessionNotice> notice(reinterpret_cast<TP2PSessionNotice*>(lParam));
    auto* self = reinterpret_cast<TChatClient*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr || !self->windows)
        return 0;
    // Code 4 for slot 5 of kind 3 is kept as "4/5/3", before the windows react to it.
    self->seen.push_back(std::to_string(wParam) + "/" + std::to_string(notice->callId) + "/" +
                         std::to_string(notice->sessionType));
    self->windows->OnSessionNotice(int(wParam), *notice);
    return 0;
}

bool TChatClient::Start(const CEngineKernel::TOptions& options, const std::filesystem::path& folder)
{
    router = ::CreateWindowExA(0, kRouterClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (router == nullptr)
        return false;
    ::SetWindowLongPtrA(router, GWLP_USERDATA, LONG_PTR(this));
    int32_t stage = 0, code = 0;
    // The router made above stays after a failure; the destructor removes it.
    if (!engine.Start(options, stage, code))
        return false;
    // The sessions peers open tell the kernel's window; hand them to the router.
    HWND target = router;
    engine.window->SetTaker(CEngineKernel::kSessionMessage,
                            [target](WPARAM code, LPARAM notice, kernel_test::NotifyWindow::Record&) {
                                // A failed post means the router will never own the notice, so it
                                // is freed here.
                                if (!::PostMessageA(target, CEngineKernel::kSessionMessage, code, notice))
                                    delete reinterpret_cast<TP2PSessionNotice*>(notice);
                            });
    link = std::make_unique<CKernelChatLink>(*engine.kernel, *engine.sessionHost, router,
                                             CEngineKernel::kSessionMessage);
    host.dataFolder = folder.string();
    // Captures this, which holds because the client can't be copied.
    host.history = std::make_unique<CChatHistory>(
        [this](const CString& user, CString& path) { return host.GetDataFolder(user, path); });
    host.history->SetKeepHistory(true);
    windows = std::make_unique<CChatDlgArray>(host, *link);
    return true;
}

bool TChatClient::LogOn(const char* user, unsigned timeoutMs)
{
    CString password("secret");
    engine.kernel->Logon(user, password);
    // The result of Logon isn't looked at; only the state reached in time counts.
    return PumpDialogs([&] { return engine.kernel->GetState() == CKernel::eStateLoggedOn; }, timeoutMs);
}

std::vector<chat_history::TRow> TChatClient::History(const char* own, const char* peer)
{
    CString path;
    std::string text, user;
    std::vector<chat_history::TRow> rows;
    // A missing or unreadable file gives no rows, just like an empty history.
    if (host.history->GetFilePath(own, peer, path) && ReadWholeFile(path, text) == EFileRead::Read)
        chat_history::ReadRows(text, user, rows);
    return rows;
}

bool TChatClient::FocusInput(CChatDlg* window)
{
    if (!testing_gui::BringToFront(window->m_hWnd))
        return false;
    HWND input = ::GetDlgItem(window->m_hWnd, IDC_CHAT_INPUT);
    // Brought to the front from another process's window, the thread becomes
    // the active one a little later; only then does it take the focus.
    return PumpDialogs(
        [&] {
            ::SetFocus(input);
            return ::GetFocus() == input;
        },
        3000);
}

// True says the key was pressed, not that the text went out; the caller waits for that itself.
bool TChatClient::PressEnter(CChatDlg* window)
{
    if (!FocusInput(window))
        return false;
    testing_gui::PressKey(VK_RETURN);
    return true;
}

bool TChatClient::Type(CChatDlg* window, const std::string& text)
{
    if (!FocusInput(window)) {
        printf("no focus: %p is in front, not %p\n", static_cast<void*>(::GetForegroundWindow()),
               static_cast<void*>(window->m_hWnd));
        return false;
    }
    HWND input = ::GetDlgItem(window->m_hWnd, IDC_CHAT_INPUT);
    testing_gui::TypeText(text);
    // Compares the whole input, so it must be empty beforehand: with "ab" left in it, typing "c"
    // never matches and fails after 5 seconds.
    if (PumpDialogs([&] { return testing_gui::WindowText(input) == text; }, 5000))
        return true;
    printf("typed \"%s\", the input holds \"%s\" (enabled %d, focus %p, input %p, connected %d)\n",
           text.c_str(), testing_gui::WindowText(input).c_str(), ::IsWindowEnabled(input),
           static_cast<void*>(::GetFocus()), static_cast<void*>(input), window->IsConnected());
    return false;
}

} // namespace chat_test
