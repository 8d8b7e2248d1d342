// The second client of the two-process video test: P2P sessions on a real
// P2PItf (the P2P tests' CEngineSessionHost) and a video engine on the
// session's slot. Lines on stdout: "READY <port>", "RELAY <hex>" for what the
// test carries as the server would, "NOTICE <code> <slot>"; commands on stdin,
// each answered OK or FAILED: relay <hex>; accept <slot>; video <slot> (the
// engine starts and sends 30 pictures of shade 60, one every 60 ms); picture
// (answered "PICTURE <PSNR against the other side's last picture> <RTT ms>");
// quit.
#include "p2p/tests/EngineSessionHost.h"
#include "testing/ServiceDouble.h"
#include "voice/video/tests/SyntheticCapture.h"
#include "voice/video/tests/VideoScenes.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

using testing_support::Hex;
using testing_support::Unhex;

namespace {

std::mutex g_output;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_output);
    std::cout << line << std::endl;
}

struct TVideo
{
    CEngineSessionHost* host = nullptr;
    int slot = -1;
    std::atomic<bool> running{false};
    std::atomic<uint16_t> counter{0};
    SyntheticCapture capture;
    CVideoEngineItf engine{&capture};

    static void Transmit(void* owner, const uint8_t* buffer, int length)
    {
        auto* self = static_cast<TVideo*>(owner);
        std::vector<uint8_t> copy(buffer, buffer + length);
        self->host->SendMediaFrame(self->slot, self->counter++, copy.data(), length);
    }
};

} // namespace

int main()
{
    CEngineSessionHost host(
        "bob", [](const std::vector<uint8_t>& m) { Say("RELAY " + Hex(m.data(), m.size())); }, &Say);
    TVideo video;
    video.host = &host;
    host.onMedia = [&video](int slot, const uint8_t* data, int length) {
        if (video.running && slot == video.slot)
            video.engine.OnNetworkData(data, length);
    };
    if (!host.Start())
        return 1;
    int port = 0;
    host.GetLocalUdpPort(port);
    Say("READY " + std::to_string(port));
    std::thread sender;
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
        } else if (command == "accept") {
            int slot = -1;
            in >> slot;
            host.Lock();
            CP2PSession* session = host.Session(slot);
            if (session)
                session->Accept(2000);
            ok = session != nullptr;
            host.Unlock();
        } else if (command == "video" && !sender.joinable()) {
            in >> video.slot;
            std::string error;
            ok = video.engine.Init(nullptr, error, 0, CP2PPacketLayer::kHeadRoom, &video, &TVideo::Transmit,
                                   nullptr, nullptr, 0, 0, 160, 120);
            video.running = ok;
            if (ok)
                sender = std::thread([&video] {
                    for (int n = 0; n < 30; ++n) {
                        video.capture.Deliver(video_test::Scene(n < 20 ? n : 20, 60));
                        std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    }
                });
        } else if (command == "picture") {
            std::vector<uint8_t> shown;
            int width = 0, height = 0;
            const double psnr = video.engine.Display().CopyPicture(shown, width, height)
                                    ? video_test::Psnr(video_test::Scene(20), shown)
                                    : 0.0;
            Say("PICTURE " + std::to_string(psnr) + " " + std::to_string(video.engine.GetRoundTripTime()));
            continue;
        } else {
            ok = false;
        }
        Say(ok ? "OK" : "FAILED");
    }
    if (sender.joinable())
        sender.join();
    host.Stop(); // nothing arrives after this
    video.running = false;
    video.engine.Stop();
    return 0;
}
