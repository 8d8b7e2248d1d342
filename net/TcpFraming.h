#pragma once
// Framing of the TCP engine's byte streams (portable).
//
// Mode 1: 4-byte big-endian payload length N, a control byte (1 keep-alive
//         request, 2 keep-alive answer, 3 data), then N payload bytes for data.
// Mode 2: 4-byte N, then N payload bytes.
// Mode 3: no framing; each received chunk is one message.
// Mode 4: 4-byte N + 4 (the length counts itself), then N payload bytes.
// Mode 0: listening only; the first header decides between 1 (N = 0) and 2.
//
// CTcpFrameParser reassembles messages from reads of any size. It owns no
// socket: what it finds goes to an ITcpFrameSink, on the thread that feeds it.

#include <cstddef>
#include <cstdint>

namespace TcpFraming {

enum EMode : int
{
    eModeDetect = 0,
    eModeControl = 1,
    eModeLength = 2,
    eModeRaw = 3,
    eModeLengthInclusive = 4,
};

enum EControl : uint8_t
{
    eKeepAliveRequest = 1,
    eKeepAliveAnswer = 2,
    eData = 3,
};

// Largest payload a peer may announce; more closes the connection.
inline constexpr uint32_t kMaxPayload = 0x100000;
// Payloads up to this size are collected without an allocation.
inline constexpr uint32_t kInlinePayload = 4096;
inline constexpr uint32_t kMaxHeader = 5;

// Bytes on the wire for a payload of n bytes in the mode; 0 for a mode that
// cannot send (0 or unknown) or a frame whose size would not fit 32 bits.
uint64_t FrameSize(int mode, uint32_t n);
// Writes the header of a frame of n payload bytes and returns its length
// (0 for a mode that cannot send). out holds at least kMaxHeader bytes.
size_t WriteHeader(int mode, uint32_t n, uint8_t* out);
// Writes the 5-byte mode-1 control frame.
void WriteControlFrame(uint8_t control, uint8_t* out);

} // namespace TcpFraming

class ITcpFrameSink
{
public:
    // The connection's framing mode when a header starts.
    virtual TcpFraming::EMode FramingMode() = 0;
    // A header changed the mode (0 to 1 or 2, 2 to 1).
    virtual void FramingModeChanged(TcpFraming::EMode from, TcpFraming::EMode to) = 0;
    // One whole message; valid only during the call. In mode 3 the sink may set
    // `unconsumed` to a count of trailing bytes of the message that are to be
    // parsed again under the (possibly changed) mode. False stops the parsing
    // of this read.
    virtual bool OnMessage(const uint8_t* data, uint32_t length, uint32_t& unconsumed) = 0;
    // A keep-alive request or answer.
    virtual void OnControl(uint8_t control) = 0;
    // An unknown control byte (`tooLarge` false) or an announced payload above
    // kMaxPayload (`tooLarge` true): the rest of the read is dropped.
    virtual void OnProtocolError(bool tooLarge) = 0;

protected:
    ~ITcpFrameSink() = default;
};

class CTcpFrameParser
{
public:
    CTcpFrameParser() = default;
    CTcpFrameParser(const CTcpFrameParser&) = delete;
    CTcpFrameParser& operator=(const CTcpFrameParser&) = delete;
    ~CTcpFrameParser() { Reset(); }

    // Consumes all n bytes unless the sink stops it or a protocol error ends
    // the stream; false in those two cases. A failed allocation of a large
    // payload is reported as too large.
    bool Consume(const uint8_t* data, size_t n, ITcpFrameSink& sink);
    // Back to the start of a header; frees a payload buffer.
    void Reset();

    int Phase() const { return m_phase; }

private:
    bool Deliver(const uint8_t* data, const uint8_t*& cursor, const uint8_t* end, ITcpFrameSink& sink);
    bool ReadHeader(const uint8_t*& p, const uint8_t* end, ITcpFrameSink& sink);
    bool ReadControl(uint8_t control, ITcpFrameSink& sink);
    bool ReadPayload(const uint8_t*& p, const uint8_t* end, ITcpFrameSink& sink);
    bool CheckPayload(const uint8_t*& p, const uint8_t* end, ITcpFrameSink& sink);

    enum : uint8_t
    {
        ePhaseHeader = 0,
        ePhaseControl = 1,
        ePhasePayload = 2,
    };
    uint8_t m_phase = ePhaseHeader;
    uint8_t m_control = 0;
    uint8_t m_header[4] = {};
    uint32_t m_expected = 0;
    uint32_t m_collected = 0;
    uint8_t* m_heap = nullptr;
    uint8_t m_inline[TcpFraming::kInlinePayload];
};
