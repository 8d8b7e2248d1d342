#pragma once
// Cuts a core-audio capture stream into frames of a fixed length. Packets
// come in whatever size the audio engine chooses (often 10 ms); they are
// gathered until a whole frame is there, and every frame gets the time of its
// first sample, taken back from the packet's time stamp by the samples that
// were already waiting. The buffer has a fixed size: a packet that does not
// fit is refused whole, never written past the end.
//
// Also keeps the first and the latest (position, time) pair of the device
// clock, from which the true capture rate is measured over ten seconds or
// more. One thread (the capture thread).
#include <cstdint>
#include <vector>

class CCaptureAccumulator
{
public:
    // frameFrames: device frames per delivered frame; capacityFrames: the
    // buffer (at least a frame and a packet).
    bool Init(int capacityFrames, int blockAlign, int frameFrames, double deviceRate);
    void Release();
    bool IsInit() const { return !m_buffer.empty(); }

    // Drops the frame handed out by the last Take.
    void DropTaken();
    // Appends one packet; data null means silence. False when it does not fit
    // (nothing is appended, the clock pair is left alone).
    bool Append(const uint8_t* data, int frames, uint64_t devicePosition, uint64_t time, bool timestampError);
    // The oldest whole frame with its capture time (100 ns units, 2 ms later
    // than the first sample's, as the devices report it); false while short.
    // The data stays valid until the next Take or Append.
    bool Take(const uint8_t*& data, int& bytes, uint64_t& time);

    // Frames a second, measured once the clock pairs lie over ten seconds
    // apart (else 0); false before the first packet.
    bool MeasuredRate(double& rate) const;

    int Accumulated() const { return m_accumulated; }
    uint64_t Refused() const { return m_refused; }

private:
    std::vector<uint8_t> m_buffer;
    int m_capacity = 0;
    int m_blockAlign = 0;
    int m_frameFrames = 0;
    double m_rate = 0.0;
    int m_accumulated = 0;
    int m_taken = 0;
    // Frames that were waiting before the newest packet: signed, a time-stamp
    // error takes the device's jump off it.
    int64_t m_waiting = 0;
    uint64_t m_packetTime = 0;
    bool m_havePacket = false;
    uint64_t m_anchorPosition = 0;
    uint64_t m_anchorTime = 0;
    bool m_anchored = false;
    uint64_t m_lastPosition = 0;
    uint64_t m_lastTime = 0;
    bool m_haveLast = false;
    uint64_t m_refused = 0;
};
