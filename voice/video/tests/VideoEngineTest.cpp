/*
 * Runs the whole video engine without a camera or a network. Each Side owns a fake capture, an
 * engine and an off-screen bitmap to draw into, and its Transmit passes every packet straight into
 * the peer's engine, so frames delivered on one side are shown on the other and rate reports flow
 * back. Results arrive some time after the calls that cause them, so the tests poll with WaitFor.
 * The first test covers the refusals when no camera can be opened.
 */
#include "voice/video/VideoEngine.h"

#include "testing/gui/GuiHarness.h"
#include "voice/video/tests/SyntheticCapture.h"
#include "voice/video/tests/VideoScenes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using video_test::Psnr;
using video_test::Scene;

constexpr int kRoom = 12; // the owner's own header in front of every packet

struct Side
{
    // Declared before the engine, which keeps its address, and so destroyed after it.
    SyntheticCapture capture;
    CVideoEngineItf engine{&capture};
    Side* peer = nullptr;
    // Atomic because the callbacks can run on the engine's threads while the test reads the
    // counts.
    std::atomic<int> packets{0}, reports{0}, stopped{0};
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;

    Side()
    {
        dc = ::CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 160;
        // A positive height makes the bitmap bottom-up, like the captured frames.
        info.bmiHeader.biHeight = 120;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The previous bitmap is kept because ours must be selected out of the context again
        // before it can be deleted.
        old = ::SelectObject(dc, bitmap);
    }
    ~Side()
    {
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }

    static void Transmit(void* owner, const uint8_t* buffer, int length)
    {
        auto* side = static_cast<Side*>(owner);
        // A packet of 13 bytes that starts with 0x31 is counted as a rate report, anything else as
        // video.
        ++(length == kRoom + 13 && buffer[kRoom] == 0x31 ? side->reports : side->packets);
        // The peer must be set before the first packet goes out. It gets the packet without the 12
        // bytes of header room, as a real owner would strip its own header.
        side->peer->engine.OnNetworkData(buffer + kRoom, length - kRoom);
    }
    static void Event(void* owner, int code, int value)
    {
        if (code == 100 && value == 0)
            ++static_cast<Side*>(owner)->stopped;
    }
    bool Init(std::string& error)
    {
        return engine.Init(nullptr, error, 0, kRoom, this, &Transmit, &Event, dc, 0, 0, 160, 120);
    }
};

bool WaitFor(const std::function<bool()>& done, int ms)
{
    // Tries about every 10 ms, so 3000 allows up to 300 sleeps. The condition is called many times
    // and once more at the end, so it must bear repeating.
    for (int i = 0; i < ms / 10 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace

TEST(VideoEngine, WithoutACameraTheCaptureAndTheEngineRefuseToStart)
{
    std::string name;
    EXPECT_FALSE(CVideoEngineItf::GetDeviceName(10, name));
    CVideoCapture capture;
    std::string error;
    int bits = 0;
    EXPECT_FALSE(capture.Init(nullptr, 0, 2, nullptr, nullptr, bits, error));
    EXPECT_EQ("CVideoCapture::Init - Unsupported resolution specified [2]", error);
    // Whether a device name was found decides which of the errors below can be accepted.
    const bool named = CVideoEngineItf::GetDeviceName(0, name);
    EXPECT_FALSE(capture.Init(nullptr, 0, 0, nullptr, nullptr, bits, error));
    // Wine has no capture window class; a system with one has no driver here
    const bool known =
        error == "CVideoCapture::Init - Failed creation of capture window" ||
        error == "CVideoCapture::Init - Could not retrieve devicename information for DeviceNr 0" ||
        (named && error.rfind("CVideoCapture::Init - Could not connect with device [" + name, 0) == 0);
    EXPECT_TRUE(known) << error;

    CVideoEngineItf engine;
    std::string engineError;
    EXPECT_FALSE(engine.Init(nullptr, engineError, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 100, 100));
    EXPECT_EQ(error, engineError) << "the capture's own text";
    EXPECT_FALSE(engine.Init(nullptr, engineError, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 100, 100));
    // A failed Init must not leave the engine marked as initialized, so a second try gets past
    // that check.
    EXPECT_NE("CVideoEngineItf::Init - already initialized", engineError);
}

TEST(VideoEngine, TwoEnginesExchangeVideoAndRateReports)
{
    Side a, b;
    a.peer = &b;
    b.peer = &a;
    std::string error;
    ASSERT_TRUE(a.Init(error)) << error;
    ASSERT_TRUE(b.Init(error)) << error;
    EXPECT_FALSE(a.Init(error));
    EXPECT_EQ("CVideoEngineItf::Init - already initialized", error);
    EXPECT_EQ(65, a.engine.GetRoundTripTime());

    std::vector<uint8_t> last;
    for (int n = 0; n < 24; ++n) {
        // The last four frames are the same picture, so a frame refused by a full queue near the
        // end doesn't change what b should finally show.
        last = Scene(n < 20 ? n : 20); // the square comes to rest
        a.capture.Deliver(last);
        // b sends a still picture, which gives a something to report on as well.
        b.capture.Deliver(Scene(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    ASSERT_TRUE(WaitFor([&] { return b.reports > 0 && a.reports > 0; }, 3000));
    // 65 ms is the value before any feedback; another value shows that a's engine has used a
    // report from b.
    EXPECT_TRUE(WaitFor([&] { return a.engine.GetRoundTripTime() != 65; }, 3000)) << "reports came back";
    EXPECT_GT(a.packets.load(), 24);

    // What b shows is what a captured last, within what the coder alone
    // keeps of the same pictures (key frames every tenth, as the engine).
    double coderAlone = 0;
    {
        CImageCoder encoder, decoder;
        encoder.CreateEncoder(0, 24);
        encoder.SetParameter("quality", 9000);
        std::vector<uint8_t> frame(CImageCoder::kMaxEncodedFrame), rgb(160 * 120 * 3);
        for (int n = 0; n < 24; ++n) {
            size_t length = frame.size();
            // Repeats a's sequence with key frames at 0, 10 and 20, to measure the loss that
            // coding alone causes.
            encoder.Encode(Scene(n < 20 ? n : 20).data(), frame.data(), length, n % 10 == 0);
            if (n == 0)
                decoder.CreateDecoder(frame.data(), length);
            decoder.Decode(frame.data(), length, rgb.data());
        }
        coderAlone = Psnr(last, rgb);
    }
    std::vector<uint8_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Until there is a picture the comparison is skipped. Once there is one, it may be at
            // most 1 dB worse than the coder alone.
            return b.engine.Display().CopyPicture(shown, width, height) && Psnr(last, shown) > coderAlone - 1;
        },
        3000))
        << "PSNR " << Psnr(last, shown) << ", the coder alone " << coderAlone;
    EXPECT_EQ(160, width);
    EXPECT_EQ(120, height);
    uint64_t bytes = 0, ms = 0;
    b.engine.Display().GetStatistics(bytes, ms);
    EXPECT_GT(bytes, 2000u);

    // the picture drawn into b's window, against its reference
    const std::string capture = testing_gui::CaptureFolder() + "\\video_display.png";
    ASSERT_TRUE(testing_gui::SaveBitmapPng(b.bitmap, capture));
    const testing_gui::CompareResult compared =
        testing_gui::CompareWithReference(capture, "voice/video/tests/references/video_display.png", 3.0);
    ASSERT_TRUE(compared.ran) << compared.message;
    // 200 of the 160 x 120 = 19200 pixels is about one percent.
    EXPECT_LT(compared.differentPixels, 200) << compared.message;

    a.engine.Stop();
    b.engine.Stop();
    // The stop event may come after Stop has returned, and exactly one is expected from each side.
    EXPECT_TRUE(WaitFor([&] { return a.stopped == 1 && b.stopped == 1; }, 5000))
        << "event 100 after the stop";
    EXPECT_EQ(0, a.engine.GetReceiveRate());
}
