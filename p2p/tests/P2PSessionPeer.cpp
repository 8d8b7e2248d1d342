// The second client of the two-process session tests: sessions on a real
// P2PItf (CEngineSessionHost), driven line by line on stdin. It prints
// "READY <udp port>", "RELAY <hex>" for each message the test must carry to
// the other client as the connection server would, "NOTICE <code> <slot>" for
// each window notice, and "FILE <code>" when a received file ends.
//
// Commands (each answered with OK or FAILED): relay <hex>; accept <slot>;
// receive <slot> <target path>; send <slot> <text> (a chat 310); end <slot>
// <reason>; server-only (no probe report reaches the sessions, nothing goes
// directly); drop (the engine stops: the link goes silent); slots (answered with
// SLOTS <n>); quit.
#include "p2p/P2PFileTransfer.h"
#include "p2p/tests/EngineSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/ServiceDouble.h"

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

using testing_support::Hex;
using testing_support::Unhex;

namespace {

std::mutex g_output;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_output);
    std::cout << line << std::endl;
}

// Receives the files a session offers into one target.
struct TReceiver
{
    CEngineSessionHost* host = nullptr;
    std::string target;
    CP2PFileTransfer* transfer = nullptr;

    static void OnCode(void* context, int code, const void*)
    {
        auto* self = static_cast<TReceiver*>(context);
        if (code == CP2PFileTransfer::kOffered) {
            self->transfer->Accept(self->target.c_str());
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

} // namespace

int main()
{
    CEngineSessionHost host(
        "bob", [](const std::vector<uint8_t>& m) { Say("RELAY " + Hex(m.data(), m.size())); }, &Say);
    if (!host.Start())
        return 1;
    int port = 0;
    host.GetLocalUdpPort(port);
    Say("READY " + std::to_string(port));
    TReceiver receiver;
    receiver.host = &host;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit")
            break;
        bool ok = true;
        if (command == "relay") {
            std::string hex;
            in >> hex;
            host.ReceiveRelayed(Unhex(hex));
        } else if (command == "server-only") {
            host.serverOnly = true;
        } else if (command == "drop") {
            host.Stop();
        } else if (command == "slots") {
            host.Lock();
            Say("SLOTS " + std::to_string(host.UsedSlots()));
            host.Unlock();
            continue;
        } else {
            int slot = -1;
            in >> slot;
            host.Lock();
            CP2PSession* session = host.Session(slot);
            if (session == nullptr) {
                ok = false;
            } else if (command == "accept") {
                session->Accept(2000);
            } else if (command == "receive") {
                std::getline(in >> std::ws, receiver.target);
                session->AddMessageObserver(&TReceiver::OnMessage, &receiver);
            } else if (command == "send") {
                std::string text;
                std::getline(in >> std::ws, text);
                CVoipSignalingMessageV2 message;
                message.m_Header.messageType = 310;
                message.m_ChatTextV1 = text.c_str();
                message.SetPresent(EIe::ChatTextV1);
                ok = session->Send(message);
            } else if (command == "end") {
                int reason = 0;
                in >> reason;
                session->End(reason);
            } else {
                ok = false;
            }
            host.Unlock();
        }
        Say(ok ? "OK" : "FAILED");
    }
    host.Stop();
    return 0;
}
