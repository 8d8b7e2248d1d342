#pragma once
// The sending half of the video stream: captured frames wait in a queue of
// two, the sender thread encodes them (a key frame every tenth), cuts them
// into packets and hands the packets to the owner paced at the rate the rate
// control allows. Portable.
#include "foundation/SyncQueue.h"
#include "voice/Stopwatch.h"
#include "voice/video/ImageCoder.h"
#include "voice/video/Tfrc.h"
#include "voice/video/VideoPackets.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CQuvBase;

struct TVideoFrame
{
    std::vector<uint8_t> raw, encoded;
    size_t rawLength = 0, encodedLength = 0;
    bool key = false;
};

class CFrameQueue
{
public:
    static constexpr size_t kMaxRawFrame = 120000;

    bool Init(CQuvBase* log, int resolution, int bitsPerPixel, std::string& error, int keyInterval = 10);
    void Release();
    // The capture's producer side: refused while not set up, when two frames
    // wait already, or for a frame longer than the largest raw frame.
    bool AddFrame(const uint8_t* data, size_t length);
    // The oldest waiting frame, encoded; null when none waits or encoding failed.
    TVideoFrame* TakeEncoded();
    void Recycle(TVideoFrame* frame);

private:
    std::mutex m_lock; // guards the record list
    std::atomic<bool> m_ready{false};
    CQuvBase* m_log = nullptr;
    int m_keyInterval = 10, m_bitsPerPixel = 24;
    unsigned m_taken = 0;
    CImageCoder m_encoder;
    CSyncQueue<TVideoFrame*> m_free, m_full;
    std::vector<std::unique_ptr<TVideoFrame>> m_records;
};

class CVideoSender
{
public:
    // (owner, packet with the header room first, length)
    using TransmitCallback = void (*)(void* owner, const uint8_t* packet, int length);

    CVideoSender() = default;
    CVideoSender(const CVideoSender&) = delete;
    CVideoSender& operator=(const CVideoSender&) = delete;
    ~CVideoSender() { Stop(); }

    bool Init(CQuvBase* log, int resolution, int bitsPerPixel, std::string& error, void* owner,
              TransmitCallback transmit, int headerRoom, int packetSize);
    // Waits for the sender thread; the queued packets are dropped.
    void Stop();

    CFrameQueue& Frames() { return m_frames; }
    void FeedbackReceived(const video::TRateReport& report);
    float GetRate();
    uint16_t GetRttMs();

private:
    struct TItem
    {
        uint32_t packetNr;
        uint8_t packet[video::kMaxPayload];
        uint32_t length;
    };
    static void OnPacket(void* self, uint16_t packetNr, const uint8_t* packet, int length);
    void Run();

    std::mutex m_rateLock;
    CTFrc_Sender m_rate;
    CSyncQueue<TItem> m_queue;
    CFrameQueue m_frames;
    CSarVideoEncoder m_sar;
    std::thread m_thread;
    CQuvBase* m_log = nullptr;
    void* m_owner = nullptr;
    TransmitCallback m_transmit = nullptr;
    bool m_running = false;
};
