// A client of the picture exchange tests: a kernel on its own P2P engine
// (CEngineKernel) in a process of its own (the engine's connection table is
// one per process, and a peer must announce a version new enough for the
// exchange), asking for pictures with the program's CDisplayPictureSender and
// answering requests with its CDisplayPictureReceiver. Driven line by line on
// stdin; prints "READY 0" once running, "NOTICE <code> <slot>" for every
// session notice, "ANSWERED <slot> <accepted|refused> <true|false>" for every
// request it answered, "PICTURE <wParam> <user>" when its window is told of a
// picture kept, and "ENDED <user>" when a request of its own is over.
//
// Commands: start <server> <port> <nat server> <transport> [blocked] (OK or
// FAILED); data <folder> (the per-user data folder, where contacts' pictures
// go; OK); logon <user> (password "secret"; OK); state (STATE <n>);
// picture <folder> <name> (the own pictures' folder and the chosen picture;
// OK); answer accept | refuse (how requests are answered: refuse is reason
// 24, as with pictures switched off; OK); ask <user> (asks for the user's
// picture: ASKED true, or ASKED false when the request could not start);
// traces (TRACE lines, then OK); quit.
#include "dialogs/account/DisplayPictureExchange.h"
#include "kernel/UserFiles.h"
#include "p2p/tests/EngineKernel.h"

#include <winsock2.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::mutex g_output;
std::mutex g_folderLock;
CString g_folder;
CString g_data;

bool DataFolder(CString& folder)
{
    std::lock_guard<std::mutex> hold(g_folderLock);
    folder = g_data;
    return !folder.IsEmpty();
}

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_output);
    std::cout << line << std::endl;
}

CString OwnFolder(const CString&)
{
    std::lock_guard<std::mutex> hold(g_folderLock);
    return g_folder;
}

} // namespace

int main()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::cout << "READY 0" << std::endl;
    CEngineKernel client;
    std::unique_ptr<CKernelPictureLinks> links;
    std::mutex answers;
    bool refuse = false;
    std::vector<std::thread> answering;
    constexpr UINT kPictureMessage = WM_APP + 26;
    client.window->SetTaker(kPictureMessage,
                            [](WPARAM wParam, LPARAM lParam, kernel_test::NotifyWindow::Record&) {
                                std::unique_ptr<CString> name(reinterpret_cast<CString*>(lParam));
                                Say("PICTURE " + std::to_string(wParam) + " " + name->GetString());
                            });
    SetUserDataDirectoryProvider(&DataFolder);

    // Answered off the window's thread: the kernel may wait for that window
    // while it holds the calls lock.
    client.onSessionNotice = [&](const kernel_test::NotifyWindow::Record& r) {
        const int callId = int(int32_t(r.cell));
        Say("NOTICE " + std::to_string(int(r.wParam)) + " " + std::to_string(callId));
        if (int(r.wParam) != CP2PSession::kNoticeOffered || !links)
            return;
        std::lock_guard<std::mutex> hold(answers);
        const bool refused = refuse;
        answering.emplace_back([&links, callId, refused] {
            auto* receiver = new CDisplayPictureReceiver(*links);
            const bool ok = refused ? receiver->Reject(callId, 24) : receiver->Accept(callId);
            if (!ok)
                delete receiver;
            Say("ANSWERED " + std::to_string(callId) + (refused ? " refused " : " accepted ") +
                (ok ? "true" : "false"));
        });
    };

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit")
            break;
        if (command == "start") {
            CEngineKernel::TOptions options;
            std::string mode;
            in >> options.server >> options.port >> options.natServer >> options.transport >> mode;
            options.directLinksBlocked = mode == "blocked";
            int32_t stage = 0, code = 0;
            const bool started = client.Start(options, stage, code);
            if (started)
                links = std::make_unique<CKernelPictureLinks>(*client.kernel, *client.sessionHost, nullptr,
                                                              &OwnFolder);
            Say(started ? "OK" : "FAILED");
        } else if (command == "logon") {
            std::string user;
            in >> user;
            CString password("secret");
            client.kernel->Logon(user.c_str(), password);
            Say("OK");
        } else if (command == "state") {
            Say("STATE " + std::to_string(client.kernel->GetState()));
        } else if (command == "picture") {
            std::string folder, name;
            in >> folder >> name;
            {
                std::lock_guard<std::mutex> hold(g_folderLock);
                g_folder = folder.c_str();
            }
            client.kernel->GetUserSettings().SetMyDisplayPicture(name.c_str());
            Say("OK");
        } else if (command == "data") {
            std::string folder;
            in >> folder;
            std::lock_guard<std::mutex> hold(g_folderLock);
            g_data = folder.c_str();
            Say("OK");
        } else if (command == "ask") {
            std::string user;
            in >> user;
            auto sender =
                std::make_shared<CDisplayPictureSender>(*links, client.window->Handle(), kPictureMessage);
            const bool started = sender->Send(user.c_str());
            Say(std::string("ASKED ") + (started ? "true" : "false"));
            std::lock_guard<std::mutex> hold(answers);
            answering.emplace_back([sender, user] {
                for (int i = 0; i < 1000 && !sender->HasEnded(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                Say("ENDED " + user);
            });
        } else if (command == "traces") {
            for (const std::string& t : client.shell.allTraces)
                Say("TRACE " + t);
            Say("OK");
        } else if (command == "answer") {
            std::string how;
            in >> how;
            std::lock_guard<std::mutex> hold(answers);
            refuse = how == "refuse";
            Say("OK");
        } else {
            Say("FAILED");
        }
    }
    {
        std::lock_guard<std::mutex> hold(answers);
        for (std::thread& t : answering)
            t.join();
    }
    client.Stop();
    links.reset();
    WSACleanup();
    return 0;
}
