/*
 * Plays a block of memory through waveOut and records from waveIn into a growing buffer. In both
 * classes m_state runs from 0, closed, over 1, open, to 2, playing or recording, and the public
 * methods that change it take m_lock before they hand over to the Locked ones, which expect it
 * held. The player learns of the end of a sound through an event that its call-back sets, and
 * m_state follows only when a method looks at it. The recorder's own thread empties two buffers in
 * turn into m_recording under m_dataLock; Stop joins that thread before it collects the rest.
 */
#include "audio/SoundPlayer.h"

#include <cstring>

namespace {

void SetError(std::string* text, const char* message)
{
    if (text) {
        *text = message;
    }
}

void SetOutError(std::string* text, MMRESULT code)
{
    if (text) {
        char buffer[1024] = {};
        waveOutGetErrorTextA(code, buffer, sizeof(buffer));
        *text = buffer;
    }
}

void SetInError(std::string* text, MMRESULT code)
{
    if (text) {
        char buffer[1024] = {};
        waveInGetErrorTextA(code, buffer, sizeof(buffer));
        *text = buffer;
    }
}

WAVEFORMATEX Pcm(bool stereo, int rate, int bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = stereo ? 2 : 1;
    f.nSamplesPerSec = DWORD(rate);
    f.wBitsPerSample = WORD(bits);
    f.nBlockAlign = WORD(f.nChannels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

} // namespace

// --- CSoundPlayer ----------------------------------------------------------------

CSoundPlayer::CSoundPlayer()
    : m_played(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_closed(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
}

CSoundPlayer::~CSoundPlayer()
{
    Close();
    CloseHandle(m_played);
    CloseHandle(m_closed);
}

void CALLBACK CSoundPlayer::Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR)
{
    // Only what the wave API allows inside its call-back: events and posted messages.
    CSoundPlayer* self = reinterpret_cast<CSoundPlayer*>(instance);
    // This takes no lock: CloseLocked and StopLocked hold m_lock while they wait for these two
    // events, so locking here would deadlock.
    if (message == WOM_CLOSE) {
        SetEvent(self->m_closed);
    } else if (message == WOM_DONE) {
        SetEvent(self->m_played);
        if (self->m_notifying && self->m_playNotify.window) {
            PostMessageA(self->m_playNotify.window, self->m_playNotify.message, self->m_playNotify.wParam,
                         self->m_playNotify.lParam);
        }
    }
}

bool CSoundPlayer::Open(int deviceId, const char* name, bool stereo, int rate, int bits, MMRESULT* errorCode,
                        std::string* errorText)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return OpenLocked(deviceId, name, stereo, rate, bits, errorCode, errorText, nullptr);
}

bool CSoundPlayer::OpenWithNotify(int deviceId, const char* name, bool stereo, int rate, int bits,
                                  MMRESULT* errorCode, std::string* errorText, const TNotify& notify)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return OpenLocked(deviceId, name, stereo, rate, bits, errorCode, errorText, &notify);
}

bool CSoundPlayer::OpenLocked(int deviceId, const char* name, bool stereo, int rate, int bits,
                              MMRESULT* errorCode, std::string* errorText, const TNotify* notify)
{
    const std::string wanted = name ? name : "";
    // The name takes part only in this comparison, waveOutOpen gets the number alone; the same
    // number under another name opens the device again. errorCode is written only when waveOutOpen
    // has been called.
    if (m_state != 0 && m_deviceId == deviceId && m_name == wanted && m_stereo == stereo && m_rate == rate &&
        m_bits == bits) {
        return true;
    }
    CloseLocked();
    m_deviceId = deviceId;
    m_name = wanted;
    m_header = WAVEHDR{};
    m_notify = notify ? *notify : TNotify{};
    const WAVEFORMATEX format = Pcm(stereo, rate, bits);
    const MMRESULT result = waveOutOpen(&m_device, UINT(deviceId), &format, DWORD_PTR(&Callback),
                                        DWORD_PTR(this), CALLBACK_FUNCTION);
    if (errorCode) {
        *errorCode = result;
    }
    if (result != MMSYSERR_NOERROR) {
        m_device = nullptr;
        m_deviceId = -1;
        SetOutError(errorText, result);
        return false;
    }
    ++m_opens;
    m_stereo = stereo;
    m_rate = rate;
    m_bits = bits;
    m_state = 1;
    return true;
}

bool CSoundPlayer::IsOpen()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state != 0;
}

void CSoundPlayer::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    CloseLocked();
}

void CSoundPlayer::CloseLocked()
{
    if (m_device) {
        waveOutReset(m_device);
        if (m_prepared) {
            waveOutUnprepareHeader(m_device, &m_header, sizeof(m_header));
            m_prepared = false;
        }
        // WOM_CLOSE comes only from a close that succeeded, so a wait after a failed one would not
        // end. The wait also holds the destructor back until the call-back has used this object
        // for the last time.
        if (waveOutClose(m_device) == MMSYSERR_NOERROR) {
            WaitForSingleObject(m_closed, INFINITE);
        }
        m_device = nullptr;
    }
    m_state = 0;
    m_deviceId = -1;
    m_notify = TNotify{};
    m_notifying = false;
}

bool CSoundPlayer::Play(const void* data, size_t size, int loops, std::string* errorText)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return PlayLocked(data, size, &m_notify, loops, errorText);
}

bool CSoundPlayer::PlayWithNotify(const void* data, size_t size, const TNotify& notify, int loops,
                                  std::string* errorText)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return PlayLocked(data, size, &notify, loops, errorText);
}

bool CSoundPlayer::PlayAndWait(const void* data, size_t size, int loops, std::string* errorText)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!PlayLocked(data, size, nullptr, loops, errorText)) {
            return false;
        }
    }
    WaitForSingleObject(m_played, INFINITE);
    std::lock_guard<std::mutex> hold(m_lock);
    // The lock was free during the wait: if Close ended the sound, m_state is 0 and must not go
    // back to open.
    if (m_state == 2) {
        m_state = 1;
    }
    return true;
}

bool CSoundPlayer::PlayLocked(const void* data, size_t size, const TNotify* notify, int loops,
                              std::string* errorText)
{
    if (m_state == 2) {
        StopLocked();
    }
    if (m_state != 1) {
        SetError(errorText, "Device not open for playing");
        return false;
    }
    // The header stays prepared after a sound, since the call-back may not call
    // waveOutUnprepareHeader itself; that has to be undone before the structure is cleared.
    if (m_prepared) {
        waveOutUnprepareHeader(m_device, &m_header, sizeof(m_header));
        m_prepared = false;
    }
    m_header = WAVEHDR{};
    // The device reads straight from the caller's memory, which must stay in place and unchanged
    // until the sound has ended or been stopped.
    m_header.lpData = static_cast<LPSTR>(const_cast<void*>(data));
    m_header.dwBufferLength = DWORD(size);
    MMRESULT result = waveOutPrepareHeader(m_device, &m_header, sizeof(m_header));
    if (result != MMSYSERR_NOERROR) {
        SetOutError(errorText, result);
        return false;
    }
    m_prepared = true;
    if (loops > 1) {
        // Set after the preparation, which wants dwFlags at 0, and with |= to keep the prepared
        // flag. Both loop marks on one header repeat this block: loops = 3 plays it three times, 1
        // or less once.
        m_header.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
        m_header.dwLoops = DWORD(loops);
    }
    const bool notifying = notify && notify->window;
    // The call-back can run as soon as waveOutWrite is called, so its copy of the notification has
    // to be in place before.
    m_playNotify = notifying ? *notify : TNotify{};
    m_notifying = notifying;
    // A sound cut off by CloseLocked leaves m_played set, which would end the next wait at once.
    // Clearing it after the write instead could lose the signal of a very short sound.
    ResetEvent(m_played);
    result = waveOutWrite(m_device, &m_header, sizeof(m_header));
    if (result != MMSYSERR_NOERROR) {
        SetOutError(errorText, result);
        return false;
    }
    m_state = 2;
    return true;
}

bool CSoundPlayer::IsPlaying()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_state != 2) {
        return false;
    }
    // The event resets itself when this wait succeeds, so m_state has to record the end in the
    // same step; otherwise a later StopLocked would wait for a signal already used up.
    if (WaitForSingleObject(m_played, 0) == WAIT_OBJECT_0) {
        m_state = 1;
        return false;
    }
    return true;
}

void CSoundPlayer::Stop()
{
    std::lock_guard<std::mutex> hold(m_lock);
    StopLocked();
}

void CSoundPlayer::StopLocked()
{
    if (m_state != 2) {
        return;
    }
    m_notifying = false; // a stopped play is no finished play
    waveOutReset(m_device);
    WaitForSingleObject(m_played, INFINITE);
    m_state = 1;
}

// --- CSoundRecorder --------------------------------------------------------------

CSoundRecorder::CSoundRecorder()
    : m_deviceEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_quit(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

CSoundRecorder::~CSoundRecorder()
{
    Close();
    CloseHandle(m_deviceEvent);
    CloseHandle(m_quit);
}

bool CSoundRecorder::Open(int deviceId, const char* name, bool stereo, int rate, int bits,
                          MMRESULT* errorCode, std::string* errorText)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const std::string wanted = name ? name : "";
    if (m_state != 0 && m_deviceId == deviceId && m_name == wanted) {
        return true;
    }
    return OpenLocked(deviceId, name, stereo, rate, bits, errorCode, errorText);
}

bool CSoundRecorder::OpenWithErrors(int deviceId, const char* name, bool stereo, int rate, int bits,
                                    MMRESULT* errorCode, std::string* errorText)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const std::string wanted = name ? name : "";
    if (m_state != 0 && m_deviceId == deviceId && m_name == wanted) {
        return false;
    }
    return OpenLocked(deviceId, name, stereo, rate, bits, errorCode, errorText);
}

bool CSoundRecorder::OpenLocked(int deviceId, const char* name, bool stereo, int rate, int bits,
                                MMRESULT* errorCode, std::string* errorText)
{
    CloseLocked();
    m_deviceId = deviceId;
    m_name = name ? name : "";
    const WAVEFORMATEX format = Pcm(stereo, rate, bits);
    // The event is signalled for opening and closing as well as for full buffers, so Collect goes
    // by WHDR_DONE and not by the signal.
    const MMRESULT result =
        waveInOpen(&m_device, UINT(deviceId), &format, DWORD_PTR(m_deviceEvent), 0, CALLBACK_EVENT);
    if (errorCode) {
        *errorCode = result;
    }
    if (result != MMSYSERR_NOERROR) {
        m_device = nullptr;
        m_deviceId = -1;
        SetInError(errorText, result);
        return false;
    }
    m_state = 1;
    return true;
}

bool CSoundRecorder::IsOpen()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state != 0;
}

void CSoundRecorder::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    CloseLocked();
}

void CSoundRecorder::CloseLocked()
{
    // Joins the recording thread first, as it uses m_device and the headers. m_recording is left
    // alone, so GetRecording still works after a close.
    StopLocked();
    if (m_device) {
        waveInReset(m_device);
        for (int i = 0; i < 2; ++i) {
            if (m_prepared[i]) {
                waveInUnprepareHeader(m_device, &m_headers[i], sizeof(WAVEHDR));
                m_prepared[i] = false;
            }
        }
        waveInClose(m_device);
        m_device = nullptr;
    }
    m_state = 0;
    m_deviceId = -1;
}

bool CSoundRecorder::Start(std::string* errorText)
{
    std::lock_guard<std::mutex> hold(m_lock);
    StopLocked();
    if (m_state != 1) {
        SetError(errorText, "Device not open for recording");
        return false;
    }
    // The last recording leaves its headers prepared, and a start that failed may leave one
    // queued; the reset gives them back so they can be unprepared and set up anew.
    waveInReset(m_device);
    for (int i = 0; i < 2; ++i) {
        if (m_prepared[i]) {
            waveInUnprepareHeader(m_device, &m_headers[i], sizeof(WAVEHDR));
            m_prepared[i] = false;
        }
    }
    {
        std::lock_guard<std::mutex> data(m_dataLock);
        m_recorded = 0;
    }
    m_next = 0;
    for (int i = 0; i < 2; ++i) {
        m_headers[i] = WAVEHDR{};
        std::memset(m_capture[i], 0, kCaptureBytes);
        m_headers[i].lpData = reinterpret_cast<LPSTR>(m_capture[i]);
        m_headers[i].dwBufferLength = kCaptureBytes;
        MMRESULT result = waveInPrepareHeader(m_device, &m_headers[i], sizeof(WAVEHDR));
        if (result == MMSYSERR_NOERROR) {
            m_prepared[i] = true;
            result = waveInAddBuffer(m_device, &m_headers[i], sizeof(WAVEHDR));
        }
        if (result != MMSYSERR_NOERROR) {
            SetInError(errorText, result);
            return false;
        }
    }
    // m_quit is a manual-reset event and still set from the last stop; the new thread would end at
    // once.
    ResetEvent(m_quit);
    ResetEvent(m_deviceEvent);
    m_thread = std::thread(&CSoundRecorder::Run, this);
    const MMRESULT result = waveInStart(m_device);
    if (result != MMSYSERR_NOERROR) {
        // m_state isn't 2 yet, so StopLocked would not join this thread; it has to end here.
        SetEvent(m_quit);
        m_thread.join();
        SetInError(errorText, result);
        return false;
    }
    m_state = 2;
    return true;
}

// Run takes only m_dataLock, through Append, and not m_lock, because StopLocked joins it with
// m_lock held.
void CSoundRecorder::Run()
{
    const HANDLE events[2] = {m_quit, m_deviceEvent};
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // When both events are set the wait reports the lower index, so quitting wins and
        // StopLocked collects what is left.
        if (woken != WAIT_OBJECT_0 + 1) {
            return;
        }
        Collect(true);
    }
}

// Appends every returned buffer in the order the device fills them; with
// giveBack they go to the device again, emptied.
void CSoundRecorder::Collect(bool giveBack)
{
    // One signal can stand for two returned buffers, so both are looked at. Stopping at the first
    // unfinished one keeps the order: with m_next = 1 the sequence is 1, then 0.
    for (int n = 0; n < 2; ++n) {
        WAVEHDR& header = m_headers[m_next];
        if (!(static_cast<volatile DWORD&>(header.dwFlags) & WHDR_DONE)) {
            return;
        }
        Append(m_capture[m_next], header.dwBytesRecorded);
        header.dwFlags &= ~DWORD(WHDR_DONE);
        header.dwBytesRecorded = 0;
        if (giveBack) {
            std::memset(m_capture[m_next], 0, kCaptureBytes);
            waveInAddBuffer(m_device, &header, sizeof(WAVEHDR));
        }
        m_next ^= 1;
    }
}

void CSoundRecorder::Append(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> hold(m_dataLock);
    if (m_recording.size() < kFirstBufferBytes) {
        m_recording.resize(kFirstBufferBytes);
    }
    size_t size = m_recording.size();
    // The vector's size is the room, m_recorded the part in use. With 1000 bytes of room, 900 used
    // and 300 more to come, 1200 takes one doubling to 2000.
    while (size < m_recorded + count) {
        size *= 2;
    }
    m_recording.resize(size);
    std::memcpy(m_recording.data() + m_recorded, bytes, count);
    m_recorded += count;
}

bool CSoundRecorder::IsRecording()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state == 2;
}

void CSoundRecorder::Stop()
{
    std::lock_guard<std::mutex> hold(m_lock);
    StopLocked();
}

void CSoundRecorder::StopLocked()
{
    if (m_state != 2) {
        return;
    }
    // The device hands back the buffer it was filling; the thread ends
    // before that one is read, so it is taken here once, in order.
    waveInStop(m_device);
    SetEvent(m_quit);
    // m_next and the headers have no lock of their own; after the join they can be used here
    // without a race.
    m_thread.join();
    Collect(false);
    m_state = 1;
}

bool CSoundRecorder::GetRecording(const uint8_t** data, size_t* size)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::lock_guard<std::mutex> recording(m_dataLock);
    // The pointer leads into m_recording, which Append may move and a new recording overwrites, so
    // it is refused while recording and holds at most until the next Start.
    if (m_state == 2 || m_recorded == 0) {
        return false;
    }
    *data = m_recording.data();
    *size = m_recorded;
    return true;
}

size_t CSoundRecorder::BufferSize()
{
    std::lock_guard<std::mutex> hold(m_dataLock);
    // This is the room allocated so far, not the recorded length; Start does not shrink it.
    return m_recording.size();
}
