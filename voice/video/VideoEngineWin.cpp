/*
 * Captures camera pictures through Video for Windows, hands them to the sender, and decodes and
 * draws the pictures that come from the other side. Outgoing frames go from OnStream through
 * OnCapturedFrame into the sender's frame queue, whose thread encodes and transmits them. Incoming
 * data goes through OnNetworkData, the reorder stage and the assembler to CVideoDisplay::OnFrame,
 * all on the caller's thread. Init must succeed before frames flow, and Stop leaves the teardown
 * to a thread that the next Init or the destructor joins.
 */
#include "voice/video/VideoEngine.h"

#include "voice/EngineLog.h"

#include <vfw.h>

#include <algorithm>
#include <cstring>

// --- capture

LRESULT CVideoCapture::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    // a capture window that is gone answers nothing: a failure
    return m_window && ::IsWindow(m_window) ? ::SendMessageA(m_window, message, wParam, lParam) : 0;
}

// Sets the device up but does not start streaming; StartPreview does that. Each failure after the
// window exists goes through Stop, so a later Init can start afresh. On success bitsPerPixel holds
// the depth that the encoder has to be created with.
bool CVideoCapture::Init(CQuvBase* log, int device, int resolution, void* owner, FrameCallback frame,
                         int& bitsPerPixel, std::string& error)
{
    if (m_window) {
        error = "CVideoCapture::Init - already started??";
        return false;
    }
    if (resolution != 0 && resolution != 1) {
        error = "CVideoCapture::Init - Unsupported resolution specified [" + std::to_string(resolution) + "]";
        return false;
    }
    m_log = log;
    m_owner = owner;
    m_frame = frame;
    // The window is created without WS_VISIBLE and belongs to the calling thread. A Send from
    // another thread waits until this thread handles messages.
    m_window = capCreateCaptureWindowA("CaptureWindow", WS_POPUP, 0, 0, 1, 1, nullptr, 0);
    if (!m_window) {
        error = "CVideoCapture::Init - Failed creation of capture window";
        return false;
    }
    const auto fail = [&](const std::string& text) {
        error = text;
        Stop();
        return false;
    };
    // The user data goes in before the callback, because OnStream finds its object through it.
    if (!Send(WM_CAP_SET_USER_DATA, 0, reinterpret_cast<LPARAM>(this)))
        return fail("CVideoCapture::Init - Could not set userdata");
    if (!Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, reinterpret_cast<LPARAM>(&CVideoCapture::OnStream)))
        return fail("CVideoCapture::Init - Could not set callback");
    char name[100] = {}, version[100] = {};
    if (!capGetDriverDescriptionA(UINT(device), name, sizeof name, version, sizeof version))
        return fail("CVideoCapture::Init - Could not retrieve devicename information for DeviceNr " +
                    std::to_string(device));
    if (!Send(WM_CAP_DRIVER_CONNECT, WPARAM(device), 0))
        return fail(std::string("CVideoCapture::Init - Could not connect with device [") + name + "-" +
                    version + "]");
    if (!SetDeviceParameters(resolution, error)) {
        EngineLog(m_log, 3, "%s", error.c_str());
        return fail(error);
    }
    bitsPerPixel = m_format.biBitCount;
    return true;
}

// Needs a connected driver. Both structures are read first and then changed, so fields not named
// here keep the driver's values.
bool CVideoCapture::SetDeviceParameters(int resolution, std::string& error)
{
    CAPTUREPARMS setup{};
    if (!Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof setup, reinterpret_cast<LPARAM>(&setup))) {
        error = "CVideoCapture::SetDeviceParameters - capCaptureGetSetup failed";
        return false;
    }
    setup.dwRequestMicroSecPerFrame = 125000; // 8 frames a second
    setup.wPercentDropForError = 50;
    // Yielding makes streaming run on a background thread of the capture window, so
    // WM_CAP_SEQUENCE_NOFILE returns at once and OnStream runs on that thread.
    setup.fYield = TRUE;
    setup.fCaptureAudio = FALSE;
    // No mouse button or key may end the streaming; Stop ends it with WM_CAP_ABORT.
    setup.fAbortLeftMouse = FALSE;
    setup.fAbortRightMouse = FALSE;
    setup.vKeyAbort = 0;
    setup.AVStreamMaster = AVSTREAMMASTER_NONE;
    if (!Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof setup, reinterpret_cast<LPARAM>(&setup))) {
        error = "CVideoCapture::SetDeviceParameters - capCaptureSetSetup failed";
        return false;
    }
    BITMAPINFO format{};
    if (!Send(WM_CAP_GET_VIDEOFORMAT, sizeof format, reinterpret_cast<LPARAM>(&format))) {
        error = "CVideoCapture::SetDeviceParameters - capGetVideoFormat failed";
        return false;
    }
    m_width = resolution ? 320 : 160;
    m_height = resolution ? 240 : 120;
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = m_width;
    format.bmiHeader.biHeight = m_height;
    format.bmiHeader.biPlanes = 1;
    // Raises an 8-bit palette format to 16 bits, while a driver already at 24 bits stays there.
    // The encoder is told the result through bitsPerPixel.
    format.bmiHeader.biBitCount = std::max<WORD>(format.bmiHeader.biBitCount, 16);
    format.bmiHeader.biCompression = BI_RGB;
    // Zero is allowed for BI_RGB, where the size follows from width, height and depth.
    format.bmiHeader.biSizeImage = 0;
    if (!Send(WM_CAP_SET_VIDEOFORMAT, sizeof format, reinterpret_cast<LPARAM>(&format))) {
        error = "CVideoCapture::SetDeviceParameters - capSetVideoFormat failed";
        return false;
    }
    // Kept once the driver has accepted it, since both the preview drawing and the reported depth
    // rely on it matching the real frames.
    m_format = format.bmiHeader;
    return true;
}

// Called by the capture window for each streamed buffer. The pixels belong to the driver and last
// until the return, so a frame callback that needs them longer has to copy them, as
// CFrameQueue::AddFrame does.
LRESULT CALLBACK CVideoCapture::OnStream(HWND window, videohdr_tag* header)
{
    auto* self = reinterpret_cast<CVideoCapture*>(::SendMessageA(window, WM_CAP_GET_USER_DATA, 0, 0));
    if (!self || !header)
        return TRUE;
    {
        // Held for the drawing alone. The frame callback below runs without it, so queueing a
        // frame does not hold up SetPreviewRect.
        std::lock_guard<std::mutex> guard(self->m_previewLock);
        if (self->m_previewDc && self->m_drawDib)
            DrawDibDraw(static_cast<HDRAWDIB>(self->m_drawDib), self->m_previewDc, self->m_preview.left,
                        self->m_preview.top, self->m_preview.right, self->m_preview.bottom, &self->m_format,
                        header->lpData, 0, 0, self->m_width, self->m_height, DDF_SAME_DRAW);
    }
    if (header->dwBytesUsed && self->m_frame)
        self->m_frame(self->m_owner, header->lpData, header->dwBytesUsed);
    return TRUE;
}

// Opens the drawing handle and starts the stream. Since OnStream also feeds the frame callback,
// this call starts the sending of pictures as well as the local preview. It needs a successful
// Init, and the caller keeps ownership of dc.
bool CVideoCapture::StartPreview(HDC dc, int x, int y, int width, int height)
{
    std::unique_lock<std::mutex> guard(m_previewLock);
    // The RECT is used as x, y, width and height here: right and bottom are sizes, not edges.
    m_preview = RECT{x, y, width, height};
    HDRAWDIB handle = DrawDibOpen();
    if (!handle || !DrawDibBegin(handle, dc, width, height, &m_format, m_width, m_height, 0)) {
        if (handle)
            DrawDibClose(handle);
        return false;
    }
    m_drawDib = handle;
    m_previewDc = dc;
    // Let go before streaming starts, because OnStream takes the same non-recursive lock.
    guard.unlock();
    if (!Send(WM_CAP_SEQUENCE_NOFILE, 0, 0)) {
        guard.lock();
        DrawDibClose(static_cast<HDRAWDIB>(m_drawDib));
        m_drawDib = nullptr;
        m_previewDc = nullptr;
        return false;
    }
    return true;
}

// A negative width or height stands for the captured size, so (10, 10, -1, -1) at resolution 0
// gives 160 by 120 at 10, 10.
void CVideoCapture::SetPreviewRect(int x, int y, int width, int height)
{
    std::lock_guard<std::mutex> guard(m_previewLock);
    m_preview = RECT{x, y, width < 0 ? m_width : width, height < 0 ? m_height : height};
}

// Does nothing harmful when called twice or after a failed Init, as each part checks its handle.
// Streaming is ended and the callback removed before the driver is let go, so no new frame is on
// its way into the object.
void CVideoCapture::Stop()
{
    if (m_window) {
        CAPSTATUS status{};
        if (Send(WM_CAP_GET_STATUS, sizeof status, reinterpret_cast<LPARAM>(&status)) &&
            status.fCapturingNow) {
            Send(WM_CAP_ABORT, 0, 0);
            Send(WM_CAP_STOP, 0, 0);
        }
        Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0);
        // Disconnecting is tried again every 10 ms while the driver refuses. The loop ends when it
        // succeeds, the window is gone or no driver name can be read.
        while (::IsWindow(m_window) && !Send(WM_CAP_DRIVER_DISCONNECT, 0, 0)) {
            // a driver that was never connected has nothing to let go of
            if (!Send(WM_CAP_DRIVER_GET_NAME, 0, 0))
                break;
            ::Sleep(10);
        }
        ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    // Taken after the messages above, since a running OnStream may need the lock to finish while a
    // message waits for it.
    std::lock_guard<std::mutex> guard(m_previewLock);
    if (m_drawDib)
        DrawDibClose(static_cast<HDRAWDIB>(m_drawDib));
    m_drawDib = nullptr;
    m_previewDc = nullptr;
}

// --- display

void CVideoDisplay::Init(HDC dc, int x, int y, int width, int height)
{
    // Where both locks are held, m_stateLock is taken before m_drawLock; the other order in new
    // code could deadlock. The first guards the decoder and its flags, the second the target and
    // the drawing handle.
    std::lock_guard<std::mutex> state(m_stateLock);
    {
        std::lock_guard<std::mutex> draw(m_drawLock);
        m_dc = dc;
        m_rect = RECT{x, y, width, height};
    }
    // Makes the next key frame create a new decoder.
    m_decoderReady = false;
    m_ready = true;
}

void CVideoDisplay::Release()
{
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        m_ready = false;
        m_decoderReady = false;
        m_decoder.Destroy();
    }
    std::lock_guard<std::mutex> draw(m_drawLock);
    if (m_drawDib)
        DrawDibClose(static_cast<HDRAWDIB>(m_drawDib));
    m_drawDib = nullptr;
}

// The drawing handle was begun for the old size and OnFrame draws with DDF_SAME_DRAW, so it cannot
// be kept for the new one.
void CVideoDisplay::SetRect(int x, int y, int width, int height)
{
    std::lock_guard<std::mutex> draw(m_drawLock);
    m_rect = RECT{x, y, width, height};
    if (m_drawDib) { // begun again for the new size at the next frame
        DrawDibClose(static_cast<HDRAWDIB>(m_drawDib));
        m_drawDib = nullptr;
    }
}

// Decodes under m_stateLock and draws under m_drawLock. The drawing reads m_rgb and m_header
// without the state lock, so calls must come from one thread at a time.
void CVideoDisplay::OnFrame(const uint8_t* frame, size_t length, bool key)
{
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        if (!m_ready)
            return;
        // The decoder takes its picture size from a key frame, so delta frames that arrive before
        // the first one are dropped.
        if (!m_decoderReady) {
            if (!key || !m_decoder.CreateDecoder(frame, length))
                return;
            int bytes = 0, width = 0, height = 0;
            m_decoder.GetParameter("buffer_size", bytes);
            m_decoder.GetParameter("width", width);
            m_decoder.GetParameter("height", height);
            m_rgb.assign(size_t(bytes), 0);
            m_header = BITMAPINFOHEADER{};
            m_header.biSize = sizeof m_header;
            m_header.biWidth = width;
            // A positive height means bottom-up rows for both DrawDib and users of CopyPicture.
            m_header.biHeight = height;
            m_header.biPlanes = 1;
            m_header.biBitCount = 24;
            m_header.biCompression = BI_RGB;
            m_decoderReady = true;
            std::lock_guard<std::mutex> counters(m_countersLock);
            // Time and bytes start together at the first key frame, so the wait for it does not
            // lower the computed rate.
            m_watch.Restart();
            m_bytes = 0;
        }
        m_decoder.Decode(frame, length, m_rgb.data());
    }
    {
        std::lock_guard<std::mutex> counters(m_countersLock);
        m_bytes += length;
    }
    std::lock_guard<std::mutex> draw(m_drawLock);
    // Without a target the frame has still been decoded, and CopyPicture can hand it out.
    if (!m_dc)
        return;
    // Opened at the first frame after Init or SetRect. If that fails, this picture is not drawn
    // and the next frame tries again.
    if (!m_drawDib) {
        HDRAWDIB handle = DrawDibOpen();
        if (!handle)
            return;
        if (!DrawDibBegin(handle, m_dc, m_rect.right, m_rect.bottom, &m_header, m_header.biWidth,
                          m_header.biHeight, 0)) {
            DrawDibClose(handle);
            return;
        }
        m_drawDib = handle;
    }
    DrawDibDraw(static_cast<HDRAWDIB>(m_drawDib), m_dc, m_rect.left, m_rect.top, m_rect.right, m_rect.bottom,
                &m_header, m_rgb.data(), 0, 0, m_header.biWidth, m_header.biHeight,
                DDF_SAME_DRAW | (key ? 0 : DDF_NOTKEYFRAME));
}

// Counts compressed bytes, not pixels: 12000 bytes in 2000 ms are 6000 bytes a second. One lock
// covers both values, so they belong together.
void CVideoDisplay::GetStatistics(uint64_t& bytes, uint64_t& ms)
{
    std::lock_guard<std::mutex> counters(m_countersLock);
    bytes = m_bytes;
    ms = m_watch.ElapsedMs();
}

// Gives a copy of the last decoded 24-bit picture, or false before the first key frame and after
// Release.
bool CVideoDisplay::CopyPicture(std::vector<uint8_t>& rgb, int& width, int& height)
{
    std::lock_guard<std::mutex> state(m_stateLock);
    if (!m_decoderReady)
        return false;
    rgb = m_rgb;
    width = m_header.biWidth;
    height = m_header.biHeight;
    return true;
}

// --- engine

CVideoEngineItf::CVideoEngineItf(IVideoCapture* capture) : m_capture(capture ? capture : &m_ownCapture) {}

// Stop merely starts the teardown thread. It works on this object, so it is joined before the
// members go away.
CVideoEngineItf::~CVideoEngineItf()
{
    Stop();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopThread.joinable())
        m_stopThread.join();
}

// Runs on the capture thread. False means that the queue refused the frame, which is then dropped.
bool CVideoEngineItf::OnCapturedFrame(void* self, const uint8_t* data, size_t length)
{
    return static_cast<CVideoEngineItf*>(self)->m_sender.Frames().AddFrame(data, length);
}

// The report is built in the shared m_report behind the owner's header room and sent while the
// lock is held, so a second report cannot overwrite it. Delays beyond 16 bits are clamped: 70000
// ms goes out as 65535.
void CVideoEngineItf::OnRateReport(void* self, uint16_t packetNr, uint32_t delayMs, float receiveRate,
                                   float lossEventRate)
{
    auto* engine = static_cast<CVideoEngineItf*>(self);
    std::lock_guard<std::mutex> guard(engine->m_reportLock);
    video::WriteRateReport(
        engine->m_report + engine->m_headerRoom,
        {packetNr, uint16_t(std::min<uint32_t>(delayMs, 0xFFFF)), receiveRate, lossEventRate});
    if (engine->m_transmit)
        engine->m_transmit(engine->m_owner, engine->m_report, engine->m_headerRoom + video::kReportSize);
}

// Builds the chain from capture to display and undoes the started parts when a later one fails.
// The transmit callback may be called from the sender's thread, so the owner must be ready for it
// before calling.
bool CVideoEngineItf::Init(CQuvBase* log, std::string& error, int device, int headerRoom, void* owner,
                           TransmitCallback transmit, EventCallback event, HDC dc, int x, int y, int width,
                           int height)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_initialised) {
        error = "CVideoEngineItf::Init - already initialized";
        return false;
    }
    // An earlier Stop may still be taking down the same members.
    if (m_stopThread.joinable())
        m_stopThread.join();
    if (headerRoom < 0 || headerRoom + video::kReportSize > int(sizeof m_report)) {
        error = "CVideoEngineItf::Init - header room out of range";
        return false;
    }
    m_log = log;
    m_owner = owner;
    m_transmit = transmit;
    m_event = event;
    m_headerRoom = headerRoom;
    m_receiverRate.Init(log, this, &CVideoEngineItf::OnRateReport);
    int bitsPerPixel = 0;
    // Comes before the sender because the encoder needs the depth found here. Resolution 0 is
    // passed to both, so the captured picture and the encoder agree.
    if (!m_capture->Init(log, device, 0, this, &CVideoEngineItf::OnCapturedFrame, bitsPerPixel, error))
        return false;
    if (!m_sender.Init(log, 0, bitsPerPixel, error, owner, transmit, headerRoom, video::kPacketSize)) {
        m_capture->Stop();
        return false;
    }
    m_display.Init(dc, x, y, width, height);
    m_assembler.Init(&m_display, [](void* display, const uint8_t* frame, size_t length, bool key) {
        static_cast<CVideoDisplay*>(display)->OnFrame(frame, length, key);
    });
    if (!m_rx.Init(
            &m_assembler,
            [](void* assembler, const TVideoFragment& f) {
                static_cast<CVideoFrameAssembler*>(assembler)->OnFragment(f);
            },
            error)) {
        m_capture->Stop();
        m_sender.Stop();
        m_display.Release();
        return false;
    }
    m_initialised = true;
    return true;
}

// Returns without waiting. The end is reported by event 100 from the teardown thread; a second
// call finds m_initialised false and does nothing.
void CVideoEngineItf::Stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_initialised)
        return;
    m_initialised = false;
    // Assigning to a std::thread that is still joinable would end the program.
    if (m_stopThread.joinable())
        m_stopThread.join();
    m_stopThread = std::thread(&CVideoEngineItf::StopAll, this);
}

// Goes from source to consumer: capture stops before the sender whose queue it fills, and the
// reorder stage before the assembler and display it feeds. The event comes last, on this thread,
// so its handler must not call Init or destroy the engine, which both join this thread.
void CVideoEngineItf::StopAll()
{
    m_capture->Stop();
    m_sender.Stop();
    m_rx.Release();
    m_assembler.Disable();
    m_display.Release();
    m_receiverRate.Stop();
    if (m_event)
        m_event(m_owner, 100, 0);
}

bool CVideoEngineItf::GetDeviceName(int device, std::string& name)
{
    // Video for Windows numbers its capture drivers from 0 to 9.
    if (device < 0 || device > 9)
        return false;
    char text[256] = {}, version[256] = {};
    if (!capGetDriverDescriptionA(UINT(device), text, 255, version, 255))
        return false;
    name = text;
    return true;
}

bool CVideoEngineItf::StartPreview(HDC dc, int x, int y, int width, int height)
{
    return m_capture->StartPreview(dc, x, y, width, height);
}

void CVideoEngineItf::SetPreviewRect(int x, int y, int width, int height)
{
    m_capture->SetPreviewRect(x, y, width, height);
}

void CVideoEngineItf::SetDisplayRect(int x, int y, int width, int height)
{
    m_display.SetRect(x, y, width, height);
}

// Expects data without the owner's header room. The first byte tells a rate report, which steers
// our sending, from a fragment, which belongs to the incoming picture; anything else is ignored.
void CVideoEngineItf::OnNetworkData(const uint8_t* data, int length)
{
    if (!data || length <= 0)
        return;
    video::TRateReport report;
    if (video::ReadRateReport(data, size_t(length), report)) {
        m_sender.FeedbackReceived(report);
        return;
    }
    TVideoFragment fragment;
    if (!CVideoRx::Parse(data, size_t(length), fragment))
        return;
    // Counts the whole packet with header and padding, and does so before reordering, so late
    // packets count as received too.
    m_receiverRate.OnPacket(fragment.rttMs, fragment.packetNr, uint32_t(length));
    m_rx.OnPacket(fragment);
}

float CVideoEngineItf::GetSendRate()
{
    return m_sender.GetRate();
}

uint16_t CVideoEngineItf::GetRoundTripTime()
{
    return m_sender.GetRttMs();
}

float CVideoEngineItf::GetReceiveRate()
{
    return m_receiverRate.GetReceiveRate();
}
