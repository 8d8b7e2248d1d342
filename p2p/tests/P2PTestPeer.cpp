// The second client of the P2P tests: a program of its own (the session table
// is one per process), with one P2PItf on loopback, driven line by line on
// stdin. It prints "READY <udp port>", answers each command with one line and
// reports what arrives as "DATA <kind> <slot> <direct> <codec> <sequence> <hex>".
//
// Commands: inbound <peer media hex>; outbound; connect <slot> <peer media
// hex> <cipher 0|1>; cipher <slot>; key-create <peer public key hex>;
// signal <slot> <hex>; media <slot> <counter> <hex>; peer <slot> (the port
// of the slot's path: "PEER <port>" or "PEER none"); relogon (the client
// connects to the server again, as after a lost link, and its packets leave
// from the new socket: "PORT <udp port>"); quit.
#include "foundation/CryptSession.h"
#include "framework/Sync.h"
#include "p2p/P2PItf.h"
#include "p2p/tests/P2PTestSupport.h"
#include "testing/ServiceDouble.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using testing_support::Hex;
using testing_support::Unhex;

namespace {

std::mutex g_output;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_output);
    std::cout << line << std::endl;
}

void OnTransportEvent(void*, const TP2PEvent&) {}
void OnData(void*, int kind, int slot, const uint8_t* data, int length, int direct, int codec, int sequence)
{
    std::ostringstream line;
    line << "DATA " << kind << " " << slot << " " << direct << " " << codec << " " << sequence << " "
         << Hex(data, size_t(length));
    Say(line.str());
}
void OnNat(void*, int, int, const TMediaRecord&) {}
void OnResult(void*, int, const char*, int) {}
void OnHeartbeat(void*, int, int) {}

// This client's own media record as the test's loopback needs it: private and
// public address are 127.0.0.1 and the client's port.
void OwnAddress(TMediaRecord& media, int port)
{
    media.PrivateAddress = media.PublicAddress = inet_addr("127.0.0.1");
    media.PrivatePort = media.PublicPort = uint32_t(port);
    media.PunchMethod = 1;
}

TMediaRecord Media(const std::string& hex)
{
    TMediaRecord m{};
    const std::vector<uint8_t> bytes = Unhex(hex);
    std::memcpy(&m, bytes.data(), std::min(bytes.size(), sizeof m));
    return m;
}

} // namespace

int main()
{
    CMutex lock;
    P2PItf itf;
    CCryptSession cipher;
    QuietDetection(itf, "127.0.0.1");
    if (!itf.Init(&lock, "example.test", &OnTransportEvent, &OnData, &OnNat, &OnResult, &OnHeartbeat, nullptr,
                  0, nullptr, false))
        return 1;
    int port = 0;
    {
        CSingleLock hold(&lock, TRUE);
        if (!itf.ConnectToServer(SocketAddress("127.0.0.1", 9), "bob", nullptr, nullptr) ||
            !itf.GetLocalUdpPort(port))
            return 2;
    }
    Say("READY " + std::to_string(port));
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        CSingleLock hold(&lock, TRUE);
        if (command == "quit") {
            break;
        } else if (command == "inbound") {
            std::string hex;
            in >> hex;
            const uint32_t identity[2] = {1, 2};
            int slot = -1;
            TMediaRecord local{};
            const int result =
                itf.StartInboundP2PSession(nullptr, Media(hex), identity, 0, slot, local, 0, nullptr, 0, -1);
            OwnAddress(local, port);
            Say("SLOT " + std::to_string(result) + " " + std::to_string(slot) + " " +
                Hex(&local, sizeof local));
        } else if (command == "outbound") {
            int slot = -1;
            TMediaRecord local{};
            const int result = itf.StartOutboundP2PSession(nullptr, slot, local, 0, -1);
            OwnAddress(local, port);
            Say("SLOT " + std::to_string(result) + " " + std::to_string(slot) + " " +
                Hex(&local, sizeof local));
        } else if (command == "connect") {
            int slot = 0, withCipher = 0;
            std::string hex;
            in >> slot >> hex >> withCipher;
            Say(itf.ConnectP2PSession(slot, Media(hex), withCipher ? &cipher : nullptr, 0, nullptr)
                    ? "OK"
                    : "FAILED");
        } else if (command == "cipher") {
            int slot = 0;
            in >> slot;
            Say(itf.SetSlotCipher(slot, &cipher) ? "OK" : "FAILED");
        } else if (command == "key-create") {
            // The same user's key pair on both sides of the test: the key made
            // for the peer unwraps here as well.
            std::string hex;
            in >> hex;
            const std::vector<uint8_t> peer = Unhex(hex);
            uint8_t blob[256];
            uint32_t length = 0;
            const char* failed = nullptr;
            if (!cipher.Init("Brivora P2P peer test", 1))
                failed = "FAILED init";
            else if (!cipher.CreateSessionKey(peer.data(), uint32_t(peer.size()), blob, sizeof blob, length))
                failed = "FAILED create";
            else if (!cipher.ImportSessionKey(blob, length))
                failed = "FAILED import";
            Say(failed == nullptr ? "BLOB " + Hex(blob, length) : std::string(failed));
        } else if (command == "signal") {
            int slot = 0;
            std::string hex;
            in >> slot >> hex;
            std::vector<uint8_t> buffer(12, 0);
            buffer.push_back(1); // enciphered
            const std::vector<uint8_t> body = Unhex(hex);
            buffer.insert(buffer.end(), body.begin(), body.end());
            int channel = 3;
            const bool sent = itf.SendSignalingBuffer(buffer.data(), int(buffer.size()), true, channel, slot);
            Say(std::string(sent ? "SENT " : "FAILED ") + std::to_string(channel));
        } else if (command == "media") {
            int slot = 0, counter = 0;
            std::string hex;
            in >> slot >> counter >> hex;
            std::vector<uint8_t> buffer(12, 0);
            const std::vector<uint8_t> body = Unhex(hex);
            buffer.insert(buffer.end(), body.begin(), body.end());
            Say(itf.SendMediaFrame(slot, uint16_t(counter), buffer.data(), int(buffer.size())) ? "SENT"
                                                                                               : "FAILED");
        } else if (command == "relogon") {
            const bool again = itf.ConnectToServer(SocketAddress("127.0.0.1", 9), "bob", nullptr, nullptr) &&
                               itf.GetLocalUdpPort(port);
            Say(again ? "PORT " + std::to_string(port) : std::string("FAILED"));
        } else if (command == "peer") {
            int slot = 0;
            in >> slot;
            sockaddr_in path{};
            Say(itf.GetPeerAddress(slot, path) ? "PEER " + std::to_string(ntohs(path.sin_port))
                                               : std::string("PEER none"));
        } else {
            Say("UNKNOWN");
        }
    }
    itf.Stop();
    return 0;
}
