// The RTP form on a service link, byte for byte as the engine sends it, is
// what an independent decoder takes it for: ffmpeg decodes the G.711 A-law
// stream from an SDP file to the samples sent.
#include "p2p/P2PItf.h"
#include "p2p/tests/KernelDouble.h"
#include "p2p/tests/P2PTestSupport.h"
#include "testing/HostPeer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// G.711 A-law to linear, as the standard expands it.
int16_t AlawToLinear(uint8_t a)
{
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

uint8_t PayloadByte(int frame, int i)
{
    return static_cast<uint8_t>((frame * 160 + i) * 37);
}

TEST(RtpStream, AlawOnAServiceLinkDecodesWithFfmpegToTheSamplesSent)
{
    constexpr int kFrames = 50;
    constexpr int kFrameBytes = 160; // 20 ms at 8 kHz
    CKernelDouble kernel;
    P2PItf itf;
    QuietDetection(itf, "127.0.0.1");
    ASSERT_TRUE(kernel.Init(itf, "example.test", 0));
    int port = 0;
    {
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_TRUE(itf.ConnectToServer(SocketAddress("127.0.0.1", 9), "alice", nullptr, nullptr));
        ASSERT_TRUE(itf.GetLocalUdpPort(port));
    }
    const std::string out = "/tmp/brivora-p2p-rtp-" + std::to_string(GetCurrentProcessId()) + ".raw";
    DeleteFileA(WindowsPath(out + ".done").c_str());
    HostPeer decoder;
    HostPeer::Options options;
    options.portFromStdout = true;
    ASSERT_TRUE(decoder.Start({"/usr/bin/python3", SourcePath("p2p/tests/rtp_to_ffmpeg.py"), "--client-port",
                               std::to_string(port), "--frames", std::to_string(kFrames), "--out", out},
                              options))
        << decoder.Log();

    // A telephone call's slot whose gateway takes RTP with G.711 A-law.
    int slot = -1;
    {
        CSingleLock hold(&kernel.lock, TRUE);
        TMediaRecord local{};
        ASSERT_TRUE(itf.AllocateCallSlot(nullptr, slot, local));
        TMediaRecord gateway{};
        gateway.PublicAddress = inet_addr("127.0.0.1");
        gateway.PublicPort = uint32_t(decoder.Port());
        gateway.ChannelByte = 0x41;
        gateway.Codec = 1;
        gateway.FormRtp = 1;
        ASSERT_TRUE(itf.SetPeerMedia(slot, gateway, nullptr));
    }
    // The gateway's first packet ends the keep-alive mode of the link.
    ASSERT_TRUE(kernel.WaitFor([&] {
        for (const TKernelData& d : kernel.data)
            if (d.kind == 0x40 && d.slot == slot && d.codec == 1)
                return true;
        return false;
    }));
    for (int frame = 0; frame < kFrames; ++frame) {
        std::vector<uint8_t> buffer(12 + kFrameBytes);
        for (int i = 0; i < kFrameBytes; ++i)
            buffer[12 + size_t(i)] = PayloadByte(frame, i);
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_TRUE(itf.SendMediaFrame(slot, uint16_t(frame), buffer.data(), int(buffer.size())));
    }

    bool done = false;
    for (int i = 0; i < 3000 && !done; ++i) {
        done = GetFileAttributesA(WindowsPath(out + ".done").c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!done)
            Sleep(10);
    }
    ASSERT_TRUE(done) << decoder.Log();
    std::vector<char> raw;
    {
        std::ifstream in(WindowsPath(out), std::ios::binary);
        raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const char* suffix : {"", ".done", ".sdp"})
        DeleteFileA(WindowsPath(out + suffix).c_str());
    const size_t samples = raw.size() / 2;
    // ffmpeg stops at the stream's length; all but the last frame must be there.
    ASSERT_GE(samples, size_t((kFrames - 1) * kFrameBytes)) << decoder.Log();
    size_t differences = 0;
    for (size_t n = 0; n < samples && n < size_t(kFrames * kFrameBytes); ++n) {
        const int16_t got = static_cast<int16_t>(uint8_t(raw[2 * n]) | (uint8_t(raw[2 * n + 1]) << 8));
        differences += got != AlawToLinear(PayloadByte(int(n / kFrameBytes), int(n % kFrameBytes))) ? 1 : 0;
    }
    EXPECT_EQ(differences, 0u);
    itf.Stop();
}

} // namespace
