#pragma once
// Core audio (Windows Vista and later) in shared mode, the common base of the
// capture and render devices and of the volume control. It finds the
// endpoint that belongs to a wave-API device name (users choose devices by
// those names on every Windows version), joins the program's own audio
// session, so that one volume slider reaches every stream of the program on
// that device, prepares a render or capture stream, moves data through it,
// derives positions from the audio clock and measures the true rate. Session
// volume changes made by others and disconnections reach the owner through
// two virtual operations.
//
// No lock of its own: the owners serialise their calls (the render side
// under the voice engine's frame lock, the capture side on its thread).
#include <cstdint>
#include <string>

#include "audio/CaptureAccumulator.h"

struct IMMDeviceEnumerator;
struct IMMDeviceCollection;
struct IMMDevice;
struct IAudioClient;
struct IAudioRenderClient;
struct IAudioCaptureClient;
struct IAudioClock;
struct IAudioSessionControl;
struct ISimpleAudioVolume;
struct tWAVEFORMATEX;
class CAudioSessionEvents;

// Endpoint friendly name against the wide wave-API name: equal but for case,
// or (wave names hold at most 31 characters) the friendly name's first 31
// characters equal it exactly, both without surrounding white space.
bool FriendlyNameMatches(const std::wstring& friendly, const std::wstring& waveName);

class CWmAudioDevice
{
public:
    enum EFlow
    {
        eRender = 0,
        eCapture = 1
    };

    CWmAudioDevice() = default;
    CWmAudioDevice(const CWmAudioDevice&) = delete;
    CWmAudioDevice& operator=(const CWmAudioDevice&) = delete;
    virtual ~CWmAudioDevice();

    // Someone else changed the session's volume or mute.
    virtual void OnVolumeChanged(float volume, bool mute) = 0;
    // reason: 0 removed, 1 server shut down, 2 format changed, 3 logged off,
    // 4 session disconnected, 5 exclusive-mode override.
    virtual void OnDisconnected(int reason) = 0;

    // The reason is appended to error on failure.
    bool SelectEndpoint(const uint8_t sessionGuid[16], const std::string& waveName, EFlow flow,
                        std::string& error);
    bool SelectEndpointByIndex(const uint8_t sessionGuid[16], int index, EFlow flow, std::string& error);
    // "<Device not available>" when it cannot be read.
    std::wstring GetFriendlyName() const;
    bool PrepareRender(int bufferMs, const tWAVEFORMATEX*& format, int& latencyMs, std::string& error);
    bool PrepareCapture(int frameMs, int bufferMs, const tWAVEFORMATEX*& format, std::string& error);
    bool StartRender();
    void StopRender();
    bool StartCapture();
    void StopCapture();
    void WriteRender(const uint8_t* data, int bytes, int& written, bool& underrun);
    int GetRenderPaddingBytes();
    void GetRenderPositionAt(uint64_t& frames, uint64_t t);
    bool GetRenderRate(double& measured, double& nominal);
    bool GetCaptureRate(double& measured, double& nominal);
    bool ReadCapture(const uint8_t*& data, int& bytes, uint64_t& time);
    void SetRenderMute(bool on) { m_renderMute = on; }
    bool IsRenderMuted() const { return m_renderMute; }
    // The session's volume without a stream: what the volume sliders need
    // while nothing plays. A prepared stream brings its own.
    bool OpenSessionVolume(std::string& error);
    bool SetSessionVolume(float level);
    bool GetSessionVolume(float& level);
    bool SetSessionMute(bool on);
    bool GetSessionMute(bool& on);
    void Release();
    bool IsSelected() const { return m_selected; }
    uint64_t FramesWritten() const { return m_framesWritten; }

    // The performance counter in 100 ns units, the audio clock's time base.
    static uint64_t Now100ns();
    // Tests: the session sink as core audio would call it.
    CAudioSessionEvents* SessionEvents() { return m_events; }

protected:
    uint8_t m_guid[16] = {};

private:
    bool SelectCommon(const uint8_t sessionGuid[16], const std::wstring& waveName, int index, EFlow flow,
                      std::string& error);
    bool ActivateSession(std::string& error);
    void ClearRender();
    void ClearCapture();
    bool ReadRenderPosition(uint64_t& frames, uint64_t& time);

    bool m_selected = false;
    EFlow m_flow = eRender;
    IMMDeviceEnumerator* m_enumerator = nullptr;
    IMMDeviceCollection* m_collection = nullptr;
    IMMDevice* m_endpoint = nullptr;
    IAudioClient* m_client = nullptr;
    IAudioSessionControl* m_session = nullptr;
    CAudioSessionEvents* m_events = nullptr;
    ISimpleAudioVolume* m_volume = nullptr;

    bool m_renderPrepared = false;
    IAudioRenderClient* m_render = nullptr;
    IAudioClock* m_renderClock = nullptr;
    tWAVEFORMATEX* m_renderFormat = nullptr;
    uint32_t m_renderBufferFrames = 0;
    int m_renderBytesPerFrame = 0;
    uint64_t m_framesWritten = 0;
    bool m_renderMute = false;
    uint64_t m_anchorTime = 0;
    uint64_t m_anchorPosition = 0;
    bool m_anchored = false;
    uint64_t m_lastPosition = 0;
    uint64_t m_lastTime = 0;
    bool m_haveLast = false;
    uint64_t m_clockFrequency = 0;

    bool m_capturePrepared = false;
    IAudioCaptureClient* m_capture = nullptr;
    IAudioClock* m_captureClock = nullptr;
    tWAVEFORMATEX* m_captureFormat = nullptr;
    uint32_t m_captureBufferFrames = 0;
    int m_captureBytesPerFrame = 0;
    int m_frameMs = 20;
    CCaptureAccumulator m_accumulator;
};
