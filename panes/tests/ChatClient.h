#pragma once
// One user of the chat tests on a real kernel: the kernel on its P2P engine
// (logged on to the connection-server double), the main window's part of the
// chats (a window on the calling thread that routes the session notices to
// the chat windows), the chat windows and their history. Shared by the test
// and the second user's program. Windows only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/P2PSessionHost.h"
#include "p2p/tests/EngineKernel.h"
#include "panes/ChatDlg.h"
#include "panes/tests/ChatDoubles.h"

namespace chat_test {

// Dispatches with the dialogs' keyboard handling until done() or the time-out.
bool PumpDialogs(const std::function<bool()>& done, unsigned timeoutMs);

struct TChatClient
{
    TChatClient();
    ~TChatClient();
    TChatClient(const TChatClient&) = delete;
    TChatClient& operator=(const TChatClient&) = delete;

    bool Start(const CEngineKernel::TOptions& options, const std::filesystem::path& folder);
    bool LogOn(const char* user, unsigned timeoutMs);
    std::vector<chat_history::TRow> History(const char* own, const char* peer);
    // Typed with the keyboard into the window's input (brought to the front,
    // the input focused).
    bool FocusInput(CChatDlg* window);
    bool Type(CChatDlg* window, const std::string& text);
    bool PressEnter(CChatDlg* window);

    CEngineKernel engine;
    HWND router = nullptr;
    FakeChatHost host;
    std::unique_ptr<CKernelChatLink> link;
    std::unique_ptr<CChatDlgArray> windows;
    std::vector<std::string> seen; // code/slot/kind of every notice

private:
    static LRESULT CALLBACK RouterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

} // namespace chat_test
