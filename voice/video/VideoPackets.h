#pragma once
// The video stream on the wire: frames cut into fixed-size packets, put back
// in order on arrival and reassembled, and the 13-byte rate report that goes
// back. The owner carries the packets; these classes never see a socket.
// Each object is used by one thread at a time. Portable.
#include "voice/video/ImageCoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace video {

constexpr int kPacketSize = 470;
constexpr int kHeaderSize = 9;
constexpr int kMaxMessage = 8192;
constexpr int kMaxPayload = 1500;
constexpr int kReportSize = 13;
constexpr uint8_t kKeyFragment = 0x11;
constexpr uint8_t kFragment = 0x21;
constexpr uint8_t kRateReport = 0x31;

struct TRateReport
{
    uint16_t packetNr = 0;
    uint16_t delayMs = 0;
    float receiveRate = 0;
    float lossEventRate = 0;
};

// The report's 13 bytes at out.
void WriteRateReport(uint8_t* out, const TRateReport& report);
// True for exactly 13 bytes starting with the report mark.
bool ReadRateReport(const uint8_t* data, size_t length, TRateReport& report);

} // namespace video

// One received fragment as the reorder stage hands it on.
struct TVideoFragment
{
    int missing = 0;    // packets lost just before this one
    bool first = false; // the first after a start or a reset
    uint16_t packetNr = 0;
    uint8_t index = 0, count = 0;
    uint16_t rttMs = 0;
    bool key = false;
    const uint8_t* payload = nullptr;
    uint16_t length = 0;
};

// Cuts compressed frames into packets of the packet size, numbered from 0.
class CSarVideoEncoder
{
public:
    using PacketCallback = void (*)(void* owner, uint16_t packetNr, const uint8_t* packet, int length);

    bool Init(int maxMessage, int packetSize, int headerRoom, void* owner, PacketCallback packet,
              std::string& error);
    void Release();
    // False when not set up or the frame needs more than 255 packets.
    bool Encode(bool key, uint16_t rttMs, const uint8_t* data, size_t size);
    int PayloadPerPacket() const { return m_payload; }

private:
    int m_packetSize = 0, m_headerRoom = 0, m_payload = 0;
    uint16_t m_nextNr = 0;
    std::vector<uint8_t> m_packet;
    void* m_owner = nullptr;
    PacketCallback m_callback = nullptr;
};

// Puts packets back in order within a window of four behind the expected one.
class CVideoRx
{
public:
    using DeliverCallback = void (*)(void* target, const TVideoFragment& fragment);

    bool Init(void* target, DeliverCallback deliver, std::string& error);
    void Release();
    // A data packet (without the owner's header room) read into a fragment;
    // false for one that is to be ignored.
    static bool Parse(const uint8_t* data, size_t length, TVideoFragment& fragment);
    void OnPacket(const TVideoFragment& fragment);

private:
    struct Slot
    {
        bool occupied = false;
        TVideoFragment fragment;
        uint8_t payload[video::kMaxPayload];
    };
    void Deliver(const TVideoFragment& fragment, int missing, bool first);
    void Reset(const TVideoFragment& fragment);
    void ClearSlots();

    std::vector<Slot> m_slots;
    int m_current = 0;
    int m_expected = 0;
    bool m_first = true;
    void* m_target = nullptr;
    DeliverCallback m_deliver = nullptr;
};

// Joins fragments into frames; after any loss it waits for a key frame.
class CVideoFrameAssembler
{
public:
    using FrameCallback = void (*)(void* target, const uint8_t* frame, size_t length, bool key);

    void Init(void* target, FrameCallback frame);
    void Disable() { m_enabled = false; }
    void OnFragment(const TVideoFragment& fragment);
    bool WaitsForKeyFrame() const { return m_waitingForKey; }

private:
    void Deliver(size_t length, bool key);

    bool m_enabled = false;
    bool m_waitingForKey = true;
    bool m_started = false;
    uint16_t m_firstNr = 0;
    size_t m_fragmentLength = 0;
    int m_count = 0;
    bool m_received[255] = {};
    // room for the largest frame the image coder makes
    std::vector<uint8_t> m_frame = std::vector<uint8_t>(CImageCoder::kMaxEncodedFrame);
    void* m_target = nullptr;
    FrameCallback m_callback = nullptr;
};
