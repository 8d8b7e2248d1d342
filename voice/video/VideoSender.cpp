/*
 * Encodes captured frames and sends their packets at the pace the rate control allows. The capture
 * thread puts raw frames into CFrameQueue, and the sender's thread in Run takes one whenever its
 * packet queue is empty. The packetiser puts the pieces into that same queue through OnPacket, and
 * Run then transmits them one by one. Feedback from the network thread and the pacing share m_rate
 * under m_rateLock.
 */
#include "voice/video/VideoSender.h"

#include "voice/EngineLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// --- frame queue

bool CFrameQueue::Init(CQuvBase* log, int resolution, int bitsPerPixel, std::string& error, int keyInterval)
{
    if (resolution != 0 && resolution != 1) {
        error = "CFrameQueue::Init - Unsupported resolution specified [" + std::to_string(resolution) + "]";
        return false;
    }
    m_encoder.Destroy();
    if (!m_encoder.CreateEncoder(resolution, bitsPerPixel)) {
        error = "CFrameQueue::Init - Could not intialize encoder";
        return false;
    }
    if (!m_free.Init(2) || !m_full.Init(2)) {
        error = "CFrameQueue::Init - insufficient memory";
        return false;
    }
    m_encoder.SetParameter("quality", 9000);
    m_log = log;
    m_bitsPerPixel = bitsPerPixel;
    m_keyInterval = keyInterval > 0 ? keyInterval : 10;
    m_taken = 0;
    // Set last, since AddFrame and TakeEncoded refuse work until it is true.
    m_ready = true;
    return true;
}

// Frees the buffers the queues point to, so no thread may still be in AddFrame or TakeEncoded. The
// engine stops the capture first, and CVideoSender::Stop joins its thread before calling this.
void CFrameQueue::Release()
{
    m_ready = false;
    m_free.Clear();
    m_full.Clear();
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.clear();
    m_encoder.Destroy();
}

bool CFrameQueue::AddFrame(const uint8_t* data, size_t length)
{
    // With two frames waiting the new picture is dropped, so at 8 frames a second no more than
    // about a quarter second waits here.
    if (!m_ready || !data || length > kMaxRawFrame || m_full.GetCount() >= 2)
        return false;
    TVideoFrame* frame = nullptr;
    // Reuses a recycled buffer if there is one. New ones are owned by m_records, while the queues
    // pass plain pointers.
    if (m_free.Get(frame, 0) != SYNCQ_DONE) {
        try {
            auto record = std::make_unique<TVideoFrame>();
            record->raw.resize(kMaxRawFrame);
            record->encoded.resize(kMaxRawFrame);
            frame = record.get();
            std::lock_guard<std::mutex> guard(m_lock);
            m_records.push_back(std::move(record));
        } catch (const std::bad_alloc&) {
            EngineLog(m_log, 2, "CFrameQueue::AddFrame - insufficient memory");
            return false;
        }
    }
    std::memcpy(frame->raw.data(), data, length);
    frame->rawLength = length;
    return m_full.Put(frame) == SYNCQ_DONE;
}

// Called on the sender's thread. The returned frame must go back through Recycle; null means
// nothing is waiting or the picture could not be encoded.
TVideoFrame* CFrameQueue::TakeEncoded()
{
    TVideoFrame* frame = nullptr;
    if (!m_ready || m_full.Get(frame, 0) != SYNCQ_DONE)
        return nullptr;
    // With an interval of 10 the frames 0, 10, 20 and so on are key frames, where a receiver that
    // lost packets can start again.
    frame->key = m_taken % unsigned(m_keyInterval) == 0;
    ++m_taken;
    size_t length = frame->encoded.size();
    // the encoder reads a whole picture of its size and depth
    int width = 0, height = 0;
    m_encoder.GetParameter("width", width);
    m_encoder.GetParameter("height", height);
    // A short buffer would be read past its picture: 160 by 120 at 24 bits needs 57600 bytes.
    if (frame->rawLength < size_t(width) * size_t(height) * size_t(m_bitsPerPixel / 8) ||
        !m_encoder.Encode(frame->raw.data(), frame->encoded.data(), length, frame->key)) {
        Recycle(frame);
        return nullptr;
    }
    frame->encodedLength = length;
    return frame;
}

void CFrameQueue::Recycle(TVideoFrame* frame)
{
    if (frame)
        m_free.Put(frame);
}

// --- sender

bool CVideoSender::Init(CQuvBase* log, int resolution, int bitsPerPixel, std::string& error, void* owner,
                        TransmitCallback transmit, int headerRoom, int packetSize)
{
    m_log = log;
    m_owner = owner;
    m_transmit = transmit;
    m_rate.Start(log);
    if (!m_queue.Init(20)) {
        error = "Insufficient memory";
        m_rate.Stop();
        return false;
    }
    if (!m_frames.Init(log, resolution, bitsPerPixel, error)) {
        error = "Insufficient memory";
        m_rate.Stop();
        return false;
    }
    if (!m_sar.Init(video::kMaxMessage, packetSize, headerRoom, this, &CVideoSender::OnPacket, error)) {
        m_frames.Release();
        m_rate.Stop();
        return false;
    }
    // The thread starts last because it uses the queue, the frames and the packetiser at once.
    try {
        m_thread = std::thread(&CVideoSender::Run, this);
    } catch (const std::system_error&) {
        error = "Insufficient memory";
        m_sar.Release();
        m_frames.Release();
        m_rate.Stop();
        return false;
    }
    m_running = true;
    return true;
}

// Stopping the queue makes Get return neither done nor empty, which ends Run. The join comes
// before the releases because Run works with those members.
void CVideoSender::Stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_queue.Stop();
    if (m_thread.joinable())
        m_thread.join();
    m_sar.Release();
    m_rate.Stop();
    m_queue.Clear();
    m_frames.Release();
}

// Copies the packet, as the packetiser reuses its buffer for the next fragment.
void CVideoSender::OnPacket(void* self, uint16_t packetNr, const uint8_t* packet, int length)
{
    auto* sender = static_cast<CVideoSender*>(self);
    TItem item{};
    item.packetNr = packetNr;
    item.length = uint32_t(std::min(length, video::kMaxPayload));
    std::memcpy(item.packet, packet, item.length);
    sender->m_queue.Put(item);
}

void CVideoSender::FeedbackReceived(const video::TRateReport& report)
{
    std::lock_guard<std::mutex> guard(m_rateLock);
    m_rate.FeedbackReceived(report.packetNr, report.delayMs, report.receiveRate, report.lossEventRate);
}

float CVideoSender::GetRate()
{
    std::lock_guard<std::mutex> guard(m_rateLock);
    return m_rate.GetRate();
}

uint16_t CVideoSender::GetRttMs()
{
    std::lock_guard<std::mutex> guard(m_rateLock);
    return m_rate.GetRttMs();
}

// Sends one packet, then sleeps until the next is due. Transmitting happens outside m_rateLock, so
// a slow callback does not hold up feedback.
void CVideoSender::Run()
{
    CStopwatch watch;
    bool scheduled = false;
    int64_t due = 0; // microseconds on the watch; never reset once set
    auto item = std::make_unique<TItem>();
    for (;;) {
        const int got = m_queue.Get(*item, 0);
        if (got == SYNCQ_DONE) {
            float rate;
            {
                std::lock_guard<std::mutex> guard(m_rateLock);
                m_rate.PacketSent(uint16_t(item->packetNr), item->length + 42);
                rate = m_rate.GetRate();
            }
            if (m_transmit)
                m_transmit(m_owner, item->packet, int(item->length));
            if (rate <= 0)
                continue;
            // The rate is in bytes a second and the interval in microseconds: a 470-byte packet
            // counts as 512, so a rate of 51200 gives 10000, a sleep of 10 ms.
            const int64_t interval = int64_t(double(item->length + 42) * 1000000.0 / rate);
            const int64_t now = int64_t(watch.ElapsedUs());
            // Adding to the old due time instead of to now evens out sleeps that ran long; while
            // due lies in the past, packets go out without sleeping.
            due = (scheduled ? due : now) + interval;
            scheduled = true;
            if (due - std::min<int64_t>(interval / 2, 5000) >= now && due - now > 1000)
                std::this_thread::sleep_for(std::chrono::milliseconds((due - now) / 1000));
        } else if (got == SYNCQ_EMPTY) {
            // Encoding waits for an empty packet queue, so a low rate drops pictures in AddFrame
            // instead of piling up old packets.
            TVideoFrame* frame = m_frames.TakeEncoded();
            if (frame) {
                m_sar.Encode(frame->key, GetRttMs(), frame->encoded.data(), frame->encodedLength);
                m_frames.Recycle(frame);
            } else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else
            return;
    }
}
