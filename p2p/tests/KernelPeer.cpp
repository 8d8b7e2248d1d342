// The second client of the two-process kernel tests: a CKernel on a real
// P2PItf (CEngineKernel) with the program's P2P sessions, in a process of its
// own, driven line by line on stdin. It prints "READY 0" once started, and as
// they come: "NOTICE <code> <call id>" for each session notice, "CHAT <text>"
// for a chat message received, "FILE <code>" when a received file ends.
//
// Commands: start <server> <port> <nat server> <transport> [blocked] (OK or
// FAILED; blocked: no direct link to peers); logon <user> (password "secret";
// OK); status <n> (the own status, OK); logoff (OK); state (STATE <n>);
// presence <user> (PRESENCE <user> and the statuses the kernel reported for
// that contact, in order, comma-separated, or "-"); accept (the session
// offered, and every one offered later, is accepted; OK); chat <text> (a chat
// message on the last session offered; OK or FAILED); receive-file accept
// <target path> | reject (how file offers on that session are answered; OK or
// FAILED); slots (SLOTS <slots in use>); die (OK, then the process ends at
// once, as if it crashed); offer <size> <name in hex> (a file offer on the last
// session offered, OK or FAILED; its answer comes as "ANSWER <id> <result>");
// quit.
#include "p2p/P2PFileTransfer.h"
#include "p2p/P2PSession.h"
#include "p2p/tests/EngineKernel.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <winsock2.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_output;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_output);
    std::cout << line << std::endl;
}

// Answers the file offers of a session; one transfer at a time. Runs under
// the calls lock (session observers, transfer call-backs, commands).
struct TReceiver
{
    IP2PSessionHost* host = nullptr;
    bool accept = false;
    std::string target;
    CP2PFileTransfer* transfer = nullptr;

    static void OnCode(void* context, int code, const void*)
    {
        auto* self = static_cast<TReceiver*>(context);
        if (code == CP2PFileTransfer::kOffered) {
            if (self->accept)
                self->transfer->Accept(self->target.c_str());
            else
                self->transfer->Reject();
        } else if (code == CP2PFileTransfer::kFailed || code == CP2PFileTransfer::kCompleted) {
            Say("FILE " + std::to_string(code));
            delete self->transfer;
            self->transfer = nullptr;
        }
    }
    static void OnMessage(void* context, int32_t callId, const CVoipSignalingMessageV2& message)
    {
        auto* self = static_cast<TReceiver*>(context);
        if (message.m_Header.messageType != 319 || self->transfer != nullptr)
            return;
        self->transfer = new CP2PFileTransfer(*self->host, nullptr, &TReceiver::OnCode, self);
        self->transfer->OnRemoteStart(callId, message);
    }
};

// The answers to the peer's own file offers: "ANSWER <file id> <result>".
void SayFileAnswer(void*, int32_t, const CVoipSignalingMessageV2& message)
{
    if (message.m_Header.messageType == 320)
        Say("ANSWER " + std::to_string(message.m_FileIdV2.id) + " " +
            std::to_string(message.IsPresent(EIe::ResultV1) ? message.m_ResultV1.code : -1));
}

} // namespace

int main()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::cout << "READY 0" << std::endl;
    CEngineKernel client;
    TReceiver receiver;
    std::mutex offers;
    int offered = -1; // the call id of the last session offered
    bool acceptAll = false;
    int32_t offersMade = 0;

    // Not on the window's thread: the kernel may wait for that window while
    // it holds the calls lock.
    std::vector<std::thread> accepting;
    auto acceptOffered = [&client](int callId) {
        CP2PHostLock hold(*client.sessionHost);
        if (auto* session = dynamic_cast<CP2PSession*>(client.kernel->GetP2PSession(callId)))
            session->Accept(2000);
    };
    client.onSessionNotice = [&](const kernel_test::NotifyWindow::Record& r) {
        const int code = int(r.wParam);
        const int callId = int(int32_t(r.cell));
        Say("NOTICE " + std::to_string(code) + " " + std::to_string(callId));
        if (code == CP2PSession::kNoticeChat && !r.text.empty())
            Say("CHAT " + r.text);
        if (code != CP2PSession::kNoticeOffered)
            return;
        bool now = false;
        {
            std::lock_guard<std::mutex> hold(offers);
            offered = callId;
            now = acceptAll;
        }
        if (now) {
            std::lock_guard<std::mutex> hold(offers);
            accepting.emplace_back(acceptOffered, callId);
        }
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
                receiver.host = client.sessionHost.get();
            Say(started ? "OK" : "FAILED");
        } else if (command == "logon") {
            std::string user;
            in >> user;
            CString password("secret");
            client.kernel->Logon(user.c_str(), password);
            Say("OK");
        } else if (command == "status") {
            int status = 0;
            in >> status;
            client.kernel->SendMessage16(status);
            Say("OK");
        } else if (command == "logoff") {
            client.kernel->Logoff(CKernel::TReason{1, "user logged off"});
            Say("OK");
        } else if (command == "state") {
            Say("STATE " + std::to_string(client.kernel->GetState()));
        } else if (command == "presence") {
            std::string user, seen;
            in >> user;
            for (const kernel_test::NotifyWindow::Record& r : client.window->Records())
                if (r.message == kernel_test::NotifyWindow::kKernelMessage && r.wParam == 7 && r.text == user)
                    seen += (seen.empty() ? "" : ",") + std::to_string(r.newStatus);
            Say("PRESENCE " + user + " " + (seen.empty() ? "-" : seen));
        } else if (command == "die") {
            // Gone at once: no log-off, no end of session, nothing more sent.
            Say("OK");
            TerminateProcess(GetCurrentProcess(), 3);
        } else if (command == "slots") {
            Say("SLOTS " + std::to_string(client.engine->GetUsedSlotCount()));
        } else if (command == "accept") {
            int now = -1;
            {
                std::lock_guard<std::mutex> hold(offers);
                acceptAll = true;
                now = offered;
            }
            if (now != -1)
                acceptOffered(now);
            Say("OK");
        } else if (command == "chat" || command == "receive-file") {
            int callId = -1;
            {
                std::lock_guard<std::mutex> hold(offers);
                callId = offered;
            }
            bool ok = false;
            CP2PHostLock hold(*client.sessionHost);
            auto* session = dynamic_cast<CP2PSession*>(client.kernel->GetP2PSession(callId));
            if (session != nullptr && command == "chat") {
                std::string text;
                std::getline(in >> std::ws, text);
                CVoipSignalingMessageV2 message;
                message.m_Header.messageType = 310;
                message.m_ChatTextV1 = text.c_str();
                message.SetPresent(EIe::ChatTextV1);
                ok = session->Send(message);
            } else if (session != nullptr) {
                std::string answer;
                in >> answer;
                receiver.accept = answer == "accept";
                std::getline(in >> std::ws, receiver.target);
                // Once per session: the observer stays until the session goes.
                session->RemoveMessageObserver(&TReceiver::OnMessage, &receiver);
                session->AddMessageObserver(&TReceiver::OnMessage, &receiver);
                ok = receiver.accept ? !receiver.target.empty() : answer == "reject";
            }
            Say(ok ? "OK" : "FAILED");
        } else if (command == "offer") {
            // a file offer as a hostile peer makes it: any size, any name
            uint32_t size = 0;
            std::string hex, name;
            in >> size >> hex;
            for (size_t at = 0; at + 1 < hex.size(); at += 2)
                name += char(std::stoi(hex.substr(at, 2), nullptr, 16));
            int callId = -1;
            {
                std::lock_guard<std::mutex> hold(offers);
                callId = offered;
            }
            CP2PHostLock hold(*client.sessionHost);
            auto* session = dynamic_cast<CP2PSession*>(client.kernel->GetP2PSession(callId));
            bool ok = false;
            if (session != nullptr) {
                session->RemoveMessageObserver(&SayFileAnswer, nullptr);
                session->AddMessageObserver(&SayFileAnswer, nullptr);
                CVoipSignalingMessageV2 message;
                message.m_Header.messageType = 319;
                message.m_FileIdV2 = IECallId{true, ++offersMade};
                message.SetPresent(EIe::FileIdV2);
                message.m_FilenameV1.text = name.c_str();
                message.SetPresent(EIe::FilenameV1);
                message.m_FileSizeV1.value = int32_t(size);
                message.SetPresent(EIe::FileSizeV1);
                ok = session->Send(message);
            }
            Say(ok ? "OK" : "FAILED");
        } else {
            Say("FAILED");
        }
    }
    {
        std::lock_guard<std::mutex> hold(offers);
        for (std::thread& t : accepting)
            t.join();
    }
    client.Stop();
    WSACleanup();
    return 0;
}
