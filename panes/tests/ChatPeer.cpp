// The second user of the chat tests, in a process of its own (the P2P
// engine's connection table is one per process): a kernel with its chat
// windows, driven line by line on stdin, its windows on the main thread. It
// prints "READY 0" once running; each command answers one line.
//
// Commands: start <server> <port> <nat server> <transport> <data folder>
// [blocked] (OK or FAILED); logon <user> (OK once logged on, else FAILED);
// windows (WINDOWS <n>); conversation (CONVERSATION <text of window 0, CR
// and LF as \r and \n>); status (STATUS <status bar text of window 0>); type
// <text> (typed with the keyboard into window 0; OK or FAILED); enter (the
// key pressed there; OK or FAILED); focus <window handle> (the foreground
// handed to another process's window; OK or FAILED); input (INPUT <text of
// window 0's input> FOREGROUND <handle> MINE <handle>, for failure reports);
// history <own> <peer> (ROW <id>|<from>|<to>|<text> for each row, then
// HISTORY <rows>); quit.
#include <winsock2.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panes/tests/ChatClient.h"
#include "panes/ChatRes.h"
#include "testing/gui/GuiHarness.h"

namespace {

constexpr UINT kCommand = WM_APP + 60;

std::string Escaped(const CString& text)
{
    std::string out;
    for (const char c : std::string(text.GetString())) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void Say(const std::string& line)
{
    std::cout << line << std::endl;
}

} // namespace

int main()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    chat_test::TChatClient client;
    const DWORD mainThread = ::GetCurrentThreadId();
    MSG msg;
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists now

    std::mutex lock;
    std::vector<std::string> commands;
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            {
                std::lock_guard<std::mutex> hold(lock);
                commands.push_back(line);
            }
            ::PostThreadMessageA(mainThread, kCommand, 0, 0);
            if (line == "quit")
                return;
        }
        std::lock_guard<std::mutex> hold(lock);
        commands.push_back("quit");
        ::PostThreadMessageA(mainThread, kCommand, 0, 0);
    });
    Say("READY 0");

    CChatDlg* window = nullptr;
    auto first = [&]() -> CChatDlg* {
        return client.windows && client.windows->GetSize() > 0 ? client.windows->GetAt(0) : nullptr;
    };
    bool running = true;
    while (running) {
        chat_test::PumpDialogs(
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                return !commands.empty();
            },
            1000);
        std::vector<std::string> now;
        {
            std::lock_guard<std::mutex> hold(lock);
            now.swap(commands);
        }
        for (const std::string& line : now) {
            std::istringstream in(line);
            std::string command;
            in >> command;
            window = first();
            if (command == "quit") {
                running = false;
                break;
            }
            if (command == "start") {
                CEngineKernel::TOptions options;
                std::string folder, mode;
                in >> options.server >> options.port >> options.natServer >> options.transport >> folder >>
                    mode;
                options.directLinksBlocked = mode == "blocked";
                Say(client.Start(options, folder) ? "OK" : "FAILED");
            } else if (command == "logon") {
                std::string user;
                in >> user;
                client.host.displayName = user == "bob" ? "Bob" : user.c_str();
                Say(client.LogOn(user.c_str(), 20000) ? "OK" : "FAILED");
            } else if (command == "windows") {
                Say("WINDOWS " + std::to_string(client.windows ? client.windows->GetSize() : 0));
            } else if (command == "conversation") {
                Say("CONVERSATION " +
                    (window != nullptr ? Escaped(window->GetConversation()) : std::string()));
            } else if (command == "focus") {
                // The foreground's owner hands it to the other process's window.
                unsigned long long handle = 0;
                in >> handle;
                Say(::SetForegroundWindow(reinterpret_cast<HWND>(uintptr_t(handle))) ? "OK" : "FAILED");
            } else if (command == "input") {
                Say("INPUT " +
                    (window != nullptr ? testing_gui::WindowText(::GetDlgItem(window->m_hWnd, IDC_CHAT_INPUT))
                                       : std::string()) +
                    " FOREGROUND " + std::to_string(uintptr_t(::GetForegroundWindow())) + " MINE " +
                    std::to_string(window != nullptr ? uintptr_t(window->m_hWnd) : 0));
            } else if (command == "status") {
                Say("STATUS " +
                    (window != nullptr ? std::string(window->GetStatusText().GetString()) : std::string()));
            } else if (command == "type") {
                std::string text;
                std::getline(in >> std::ws, text);
                Say(window != nullptr && client.Type(window, text) ? "OK" : "FAILED");
            } else if (command == "enter") {
                Say(window != nullptr && client.PressEnter(window) ? "OK" : "FAILED");
            } else if (command == "history") {
                std::string own, peer;
                in >> own >> peer;
                const auto rows = client.History(own.c_str(), peer.c_str());
                for (const auto& row : rows)
                    Say("ROW " + std::to_string(row.historyId) + "|" + row.from + "|" + row.to + "|" +
                        row.text);
                Say("HISTORY " + std::to_string(rows.size()));
            } else {
                Say("FAILED");
            }
        }
    }
    reader.detach(); // blocked on stdin, which the test closes
    WSACleanup();
    return 0;
}
