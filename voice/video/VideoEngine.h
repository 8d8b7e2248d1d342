#pragma once
// One two-way video stream between two clients: frames from a capture
// device, previewed, encoded and sent in paced packets through the owner's
// transport; packets from the peer reordered, reassembled, decoded and drawn;
// rate reports back. Nothing in the program starts it today. Windows only.
#include <windows.h>

#include "voice/Stopwatch.h"
#include "voice/video/ImageCoder.h"
#include "voice/video/Tfrc.h"
#include "voice/video/VideoPackets.h"
#include "voice/video/VideoSender.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CQuvBase;

// The capture device as the engine uses it; CVideoCapture is the real one.
class IVideoCapture
{
public:
    using FrameCallback = bool (*)(void* owner, const uint8_t* data, size_t length);
    virtual ~IVideoCapture() = default;
    // bitsPerPixel: out, the depth of the frames it will deliver.
    virtual bool Init(CQuvBase* log, int device, int resolution, void* owner, FrameCallback frame,
                      int& bitsPerPixel, std::string& error) = 0;
    virtual bool StartPreview(HDC dc, int x, int y, int width, int height) = 0;
    virtual void SetPreviewRect(int x, int y, int width, int height) = 0;
    virtual void Stop() = 0;
};

// Video for Windows capture through a capture window.
class CVideoCapture : public IVideoCapture
{
public:
    ~CVideoCapture() override { Stop(); }
    bool Init(CQuvBase* log, int device, int resolution, void* owner, FrameCallback frame, int& bitsPerPixel,
              std::string& error) override;
    bool StartPreview(HDC dc, int x, int y, int width, int height) override;
    void SetPreviewRect(int x, int y, int width, int height) override;
    void Stop() override;

private:
    static LRESULT CALLBACK OnStream(HWND window, struct videohdr_tag* header);
    bool SetDeviceParameters(int resolution, std::string& error);
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    CQuvBase* m_log = nullptr;
    void* m_owner = nullptr;
    FrameCallback m_frame = nullptr;
    int m_width = 0, m_height = 0;
    BITMAPINFOHEADER m_format{};
    std::mutex m_previewLock;
    RECT m_preview{};
    HDC m_previewDc = nullptr;
    void* m_drawDib = nullptr;
};

// Decodes received frames and draws them into the owner's device context.
class CVideoDisplay
{
public:
    ~CVideoDisplay() { Release(); }
    void Init(HDC dc, int x, int y, int width, int height);
    void Release();
    void SetRect(int x, int y, int width, int height);
    void OnFrame(const uint8_t* frame, size_t length, bool key);
    // Bytes received since the first key frame and the milliseconds since.
    void GetStatistics(uint64_t& bytes, uint64_t& ms);
    // The last decoded picture (a bottom-up 24-bit bitmap); false before one.
    bool CopyPicture(std::vector<uint8_t>& rgb, int& width, int& height);

private:
    std::mutex m_stateLock, m_countersLock, m_drawLock;
    bool m_ready = false, m_decoderReady = false;
    HDC m_dc = nullptr;
    RECT m_rect{};
    BITMAPINFOHEADER m_header{};
    void* m_drawDib = nullptr;
    CImageCoder m_decoder;
    std::vector<uint8_t> m_rgb;
    uint64_t m_bytes = 0;
    CStopwatch m_watch;
};

class CVideoEngineItf
{
public:
    using TransmitCallback = void (*)(void* owner, const uint8_t* buffer, int length);
    using EventCallback = void (*)(void* owner, int code, int value);

    // capture: null for the real device.
    explicit CVideoEngineItf(IVideoCapture* capture = nullptr);
    ~CVideoEngineItf();
    CVideoEngineItf(const CVideoEngineItf&) = delete;
    CVideoEngineItf& operator=(const CVideoEngineItf&) = delete;

    bool Init(CQuvBase* log, std::string& error, int device, int headerRoom, void* owner,
              TransmitCallback transmit, EventCallback event, HDC dc, int x, int y, int width, int height);
    // Stops on a thread of its own and reports event 100 when done.
    void Stop();
    static bool GetDeviceName(int device, std::string& name);
    bool StartPreview(HDC dc, int x, int y, int width, int height);
    void SetPreviewRect(int x, int y, int width, int height);
    void SetDisplayRect(int x, int y, int width, int height);
    // A packet without the owner's header room.
    void OnNetworkData(const uint8_t* data, int length);
    float GetSendRate();
    uint16_t GetRoundTripTime();
    float GetReceiveRate();

    CVideoDisplay& Display() { return m_display; }

private:
    static bool OnCapturedFrame(void* self, const uint8_t* data, size_t length);
    static void OnRateReport(void* self, uint16_t packetNr, uint32_t delayMs, float receiveRate,
                             float lossEventRate);
    void StopAll();

    CVideoCapture m_ownCapture;
    IVideoCapture* m_capture;
    CVideoSender m_sender;
    CVideoRx m_rx;
    CVideoFrameAssembler m_assembler;
    CVideoDisplay m_display;
    CTFrc_Receiver m_receiverRate;
    std::mutex m_reportLock;
    uint8_t m_report[1024] = {};
    std::mutex m_lock; // the initialised flag and the stop thread
    bool m_initialised = false;
    std::thread m_stopThread;
    CQuvBase* m_log = nullptr;
    void* m_owner = nullptr;
    TransmitCallback m_transmit = nullptr;
    EventCallback m_event = nullptr;
    int m_headerRoom = 0;
};
