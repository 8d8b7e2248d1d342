#pragma once
// Sounds played and recorded outside the voice engine, straight on a wave
// device: CSoundPlayer plays one PCM buffer (the ring tone looped, a key tone
// once) and can post a message when it has been played; CSoundRecorder
// records into a growing buffer (the voicemail greeting).
//
// The recorder's device reports finished buffers by an event, and its own
// thread appends them and gives them back: the wave API forbids calling it
// from inside its call-back. Stop collects the last, partly filled buffer
// itself after the thread has ended, so nothing is appended behind it.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSoundPlayer
{
public:
    CSoundPlayer();
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;
    virtual ~CSoundPlayer();

    struct TNotify
    {
        HWND window = nullptr;
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };

    // Nothing happens (true) when the device is open already with the same
    // id, name and format.
    bool Open(int deviceId, const char* name, bool stereo, int rate, int bits, MMRESULT* errorCode,
              std::string* errorText);
    bool OpenWithNotify(int deviceId, const char* name, bool stereo, int rate, int bits, MMRESULT* errorCode,
                        std::string* errorText, const TNotify& notify);
    bool IsOpen();
    void Close();
    // The buffer must stay valid until the play ends or Stop. A loop count of
    // 0 or 1 plays once.
    bool Play(const void* data, size_t size, int loops, std::string* errorText);
    bool PlayWithNotify(const void* data, size_t size, const TNotify& notify, int loops,
                        std::string* errorText);
    bool PlayAndWait(const void* data, size_t size, int loops, std::string* errorText);
    bool IsPlaying();
    void Stop();

    // Tests: how often a device was opened.
    int DeviceOpens() const { return m_opens; }

private:
    static void CALLBACK Callback(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR);
    bool OpenLocked(int deviceId, const char* name, bool stereo, int rate, int bits, MMRESULT* errorCode,
                    std::string* errorText, const TNotify* notify);
    void CloseLocked();
    void StopLocked();
    bool PlayLocked(const void* data, size_t size, const TNotify* notify, int loops, std::string* errorText);

    std::mutex m_lock;
    int m_state = 0; // 0 closed, 1 open, 2 playing
    int m_deviceId = -1;
    std::string m_name;
    bool m_stereo = false;
    int m_rate = 0;
    int m_bits = 0;
    HWAVEOUT m_device = nullptr;
    WAVEHDR m_header{};
    bool m_prepared = false;
    TNotify m_notify;                     // of the open device, for every play
    TNotify m_playNotify;                 // of the running play
    std::atomic<bool> m_notifying{false}; // read by the device's call-back
    HANDLE m_played = nullptr;
    HANDLE m_closed = nullptr;
    int m_opens = 0;
};

class CSoundRecorder
{
public:
    static constexpr size_t kCaptureBytes = 4096;
    static constexpr size_t kFirstBufferBytes = 32768;

    CSoundRecorder();
    CSoundRecorder(const CSoundRecorder&) = delete;
    CSoundRecorder& operator=(const CSoundRecorder&) = delete;
    virtual ~CSoundRecorder();

    // Nothing happens (true) when open already on the same id and name,
    // whatever the format asked for.
    bool Open(int deviceId, const char* name, bool stereo, int rate, int bits, MMRESULT* errorCode,
              std::string* errorText);
    // As Open, but false when nothing had to be done.
    bool OpenWithErrors(int deviceId, const char* name, bool stereo, int rate, int bits, MMRESULT* errorCode,
                        std::string* errorText);
    bool IsOpen();
    void Close();
    bool Start(std::string* errorText);
    bool IsRecording();
    void Stop();
    // After Stop: the recording, kept by the recorder; false while recording
    // or when nothing was recorded.
    bool GetRecording(const uint8_t** data, size_t* size);

    // Tests: the size the recording buffer has grown to.
    size_t BufferSize();

private:
    bool OpenLocked(int deviceId, const char* name, bool stereo, int rate, int bits, MMRESULT* errorCode,
                    std::string* errorText);
    void CloseLocked();
    void StopLocked();
    void Collect(bool giveBack);
    void Append(const uint8_t* bytes, size_t count);
    void Run();

    std::mutex m_lock;
    int m_state = 0; // 0 closed, 1 open, 2 recording
    int m_deviceId = -1;
    std::string m_name;
    HWAVEIN m_device = nullptr;
    WAVEHDR m_headers[2]{};
    uint8_t m_capture[2][kCaptureBytes]{};
    bool m_prepared[2] = {false, false};
    int m_next = 0;        // the header the device returns next
    std::mutex m_dataLock; // the recording, between the thread and the owner
    std::vector<uint8_t> m_recording;
    size_t m_recorded = 0;
    HANDLE m_deviceEvent = nullptr; // set by the device for every returned buffer
    HANDLE m_quit = nullptr;
    std::thread m_thread;
};
