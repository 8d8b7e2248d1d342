/*
 * Plays 16-bit mono sound through a wave-out device and reports how far playback has come.
 * CSpeaker_waveout passes frames to its history object, whose device call-back leads to
 * CWaveOut::Write; that splits the data, resamples it when the device rate differs, and queues it
 * to the driver. Finished buffers return from WaveOutProc through m_done, and Recycle puts them in
 * m_free for the next write. A calibration thread feeds measured positions to m_prediction, which
 * answers the position queries. That thread uses the device handle, so it must be stopped before
 * the device is closed.
 */
#include "audio/WaveOut.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstring>

#include "audio/AudioLog.h"

namespace {

std::string WaveOutError(MMRESULT r)
{
    char text[MAXERRORLENGTH] = {};
    waveOutGetErrorTextA(r, text, sizeof text);
    return text;
}

WAVEHDR* Header(std::vector<uint8_t>& headers, int index)
{
    return reinterpret_cast<WAVEHDR*>(headers.data()) + index;
}

} // namespace

// Closes any open device first, then builds everything the driver and the calibration thread need,
// and sets m_open only at the end. A failure after the thread has started has to stop it again
// before returning.
bool CWaveOut::Open(CQuvBase* log, int deviceId, int engineRate, int frameMs, int bufferMs)
{
    m_log = log;
    Close();
    if (engineRate <= 0 || frameMs <= 0)
        return false;
    m_closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    WAVEOUTCAPSA caps{};
    const std::string name =
        waveOutGetDevCapsA(UINT(deviceId), &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : "";
    if (_strnicmp(name.c_str(), "ESS 1969", 8) == 0) {
        AudioLogPlain(log, "Spk - Audiodevice is manufactured by ESS, special handling activated");
        m_factor = 1;
        m_deviceRate = engineRate;
    } else {
        // Integer division, so the engine rate should divide the device rate evenly. The factor
        // also converts device bytes to engine bytes in the position queries.
        m_factor = kDeviceRate / engineRate;
        m_deviceRate = kDeviceRate;
    }
    m_engineRate = engineRate;
    // A 16-bit mono stream has rate / 500 bytes per millisecond: 20 ms at 16000 Hz is 20 * 32 =
    // 640 bytes. The device frame and the engine frame cover the same time at their own rates.
    m_deviceFrameBytes = int(frameMs * (m_deviceRate / 500.0));
    m_engineFrameBytes = frameMs * engineRate / 500;
    // With bufferMs 100 and frameMs 20 this gives 5 buffers, unless kMaxBuffers is lower; the
    // headers and the free queue are sized for that maximum.
    m_bufferCount = std::min(bufferMs / frameMs, kMaxBuffers);
    m_lastRaw = 0;
    m_lastQuery = 0;
    m_wrap = 0;
    m_totalWritten = 0;
    m_writes = 0;

    m_prediction.Reset(m_deviceRate, log);
    // Cleared before the thread starts, or a flag left from the last StopCalibration would end it
    // at once.
    m_calibrationStop = false;
    m_calibrationWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    try {
        m_calibration = std::thread([this] { Calibrate(); });
    } catch (...) {
        AudioLogPlain(log, "CWaveOut::Open - Could start calibration thread");
        return false;
    }
    m_data.assign(size_t(m_bufferCount) * size_t(m_deviceFrameBytes), 0);
    m_headers.assign(size_t(kMaxBuffers) * sizeof(WAVEHDR), 0);
    m_free.Init(uint32_t(kMaxBuffers));
    m_free.Clear();
    {
        std::scoped_lock lock(m_doneLock);
        m_done.clear();
        // Room for the largest number of buffers is reserved now, so the push in the driver's
        // call-back does not have to allocate.
        m_done.reserve(size_t(kMaxBuffers));
    }
    for (int i = 0; i < m_bufferCount; ++i) {
        WAVEHDR* h = Header(m_headers, i);
        h->dwBufferLength = DWORD(m_deviceFrameBytes);
        h->lpData = reinterpret_cast<LPSTR>(m_data.data() + size_t(i) * size_t(m_deviceFrameBytes));
        h->dwUser = DWORD_PTR(i);
        // Initially each buffer is free; from here on an index is in m_free, with the driver, or
        // waiting in m_done.
        m_free.Put(i);
    }
    const TWaveFormatEx format = MakePcmFormat(1, int(m_deviceRate), 16);
    // At factor 1 the engine's samples go to the device unchanged, so the resampler is neither set
    // up here nor released later.
    if (m_factor > 1 && !m_resample.Init(log, format, engineRate)) {
        m_data.clear();
        m_free.Clear();
        StopCalibration();
        return false;
    }
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 1;
    wf.wBitsPerSample = 16;
    wf.nSamplesPerSec = DWORD(m_deviceRate);
    wf.nBlockAlign = 2;
    wf.nAvgBytesPerSec = DWORD(2 * m_deviceRate);
    HWAVEOUT device = nullptr;
    const MMRESULT r =
        waveOutOpen(&device, UINT(deviceId), &wf, reinterpret_cast<DWORD_PTR>(&CWaveOut::WaveOutProc),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        AudioLogPlain(log, "CWaveOut::Open - Could not open device [%s]", WaveOutError(r).c_str());
        m_data.clear();
        if (m_factor > 1)
            m_resample.Release();
        m_free.Clear();
        StopCalibration();
        return false;
    }
    m_device = device;
    m_open = true;
    return true;
}

// Only notes the finished index, because wave functions must not be called from the driver's
// call-back; Recycle does the unpreparing later on the writer's side.
void __stdcall CWaveOut::WaveOutProc(void*, unsigned message, uintptr_t instance, uintptr_t p1, uintptr_t)
{
    auto* self = reinterpret_cast<CWaveOut*>(instance);
    if (message == WOM_CLOSE) {
        SetEvent(self->m_closed);
    } else if (message == WOM_DONE) {
        const auto* h = reinterpret_cast<const WAVEHDR*>(p1);
        std::scoped_lock lock(self->m_doneLock);
        self->m_done.push_back(int32_t(h->dwUser));
    }
}

// The wait on the event both paces the loop at about 20 ms and lets StopCalibration end it without
// delay. Passes before the device is open take no sample.
void CWaveOut::Calibrate()
{
    CMilliClock clock;
    while (WaitForSingleObject(m_calibrationWake, 20) == WAIT_TIMEOUT && !m_calibrationStop) {
        const auto device = static_cast<HWAVEOUT>(m_device);
        if (!device || !m_open)
            continue;
        const uint64_t now = clock.Now100ns();
        MMTIME time{};
        time.wType = TIME_BYTES;
        // A driver may answer in another time format than the one asked for, so the returned type
        // is checked before the byte count is used.
        if (waveOutGetPosition(device, &time, sizeof time) != MMSYSERR_NOERROR || time.wType != TIME_BYTES)
            continue;
        m_prediction.TakeSample(now, time.u.cb);
    }
}

// The flag is set before the event so the woken thread sees it, and the event is closed only after
// the join, since the thread waits on it. Calling this with no thread running does nothing
// harmful.
void CWaveOut::StopCalibration()
{
    m_calibrationStop = true;
    if (m_calibrationWake)
        SetEvent(m_calibrationWake);
    if (m_calibration.joinable())
        m_calibration.join();
    if (m_calibrationWake) {
        CloseHandle(m_calibrationWake);
        m_calibrationWake = nullptr;
    }
}

// Moves finished buffers from m_done to m_free. The lock keeps the call-back from adding to the
// list while it is walked and cleared.
void CWaveOut::Recycle()
{
    const auto device = static_cast<HWAVEOUT>(m_device);
    std::scoped_lock lock(m_doneLock);
    for (const int32_t index : m_done) {
        WAVEHDR* h = Header(m_headers, index);
        if (h->dwFlags & WHDR_DONE)
            waveOutUnprepareHeader(device, h, sizeof(WAVEHDR));
        h->dwFlags = 0;
        m_free.Put(index);
    }
    m_done.clear();
}

// On failure, written tells how many engine bytes were queued before the failing piece. Bytes are
// counted at the engine rate here, while m_totalWritten counts them at the device rate.
bool CWaveOut::Write(const uint8_t* data, int length, int& written, bool& underrun)
{
    written = 0;
    underrun = false;
    if (!m_open)
        return false;
    uint64_t samples = 0, time = 0;
    if (!GetDevicePlayPos(samples, time))
        return false;
    // If the device has played everything queued so far, it has run dry: 4800 samples played
    // against 9600 bytes written. A total of zero is excluded, so the first write is not reported.
    // The new data is queued either way.
    if (samples * 2 == m_totalWritten && m_totalWritten != 0) {
        underrun = true;
        AudioLogPlain(m_log, "CWaveOut::Write - Underrun detected");
    }
    while (written < length) {
        // With an engine frame of 640 bytes, a length of 1500 goes out as 640, 640 and 220.
        const int n = std::min(m_engineFrameBytes, length - written);
        if (!WriteToDevice(data + written, n))
            return false;
        written += n;
    }
    return true;
}

// Queues at most one device frame and does not wait: with no free buffer it returns false.
bool CWaveOut::WriteToDevice(const uint8_t* data, int n)
{
    const auto device = static_cast<HWAVEOUT>(m_device);
    if (!device)
        return false;
    // Done first, so buffers that have just finished playing can be used for this write.
    Recycle();
    if (m_factor > 1) {
        const uint8_t* out = nullptr;
        int bytes = 0;
        m_resample.Process(m_deviceRate, reinterpret_cast<const int16_t*>(data), n / 2, out, bytes);
        data = out;
        n = bytes;
    }
    // The limit is the size of one buffer's slice of m_data; a longer copy would run into the next
    // slice.
    if (n > m_deviceFrameBytes || n <= 0)
        return false;
    int32_t index = 0;
    if (m_free.Get(index, 0) != SYNCQ_DONE)
        return false;
    WAVEHDR* h = Header(m_headers, index);
    if (h->dwFlags & WHDR_DONE)
        waveOutUnprepareHeader(device, h, sizeof(WAVEHDR));
    h->dwFlags = 0;
    // The header is prepared for the whole slice and shortened to the real length before the
    // write, since the length may shrink after preparing but not grow.
    h->dwBufferLength = DWORD(m_deviceFrameBytes);
    MMRESULT r = waveOutPrepareHeader(device, h, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
        AudioLogPlain(m_log, "CWaveOut::WriteToDevice - [%s] when preparing header", WaveOutError(r).c_str());
        // The index goes back to the free queue on this and the next error path, otherwise the
        // buffer would be lost until the device is reopened.
        m_free.Put(index);
        return false;
    }
    // Muted sound is still queued as zeros of the same length, so the play position and the
    // written total advance as usual.
    if (m_mute)
        std::memset(h->lpData, 0, size_t(n));
    else
        std::memcpy(h->lpData, data, size_t(n));
    h->dwBufferLength = DWORD(n);
    r = waveOutWrite(device, h, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
        AudioLogPlain(m_log, "CWaveOut::WriteToDevice - [%s] when trying to write to driver",
                      WaveOutError(r).c_str());
        waveOutUnprepareHeader(device, h, sizeof(WAVEHDR));
        m_free.Put(index);
        return false;
    }
    ++m_writes;
    m_totalWritten += uint64_t(n);
    return true;
}

// Gives the samples played since the device was opened. Within a millisecond of the last query
// (10000 units of 100 ns) the stored count is used again, though time is still the current clock.
bool CWaveOut::GetDevicePlayPos(uint64_t& samples, uint64_t& time)
{
    const uint64_t now = m_clock.Now100ns();
    // At most one driver query per millisecond.
    if (now == 0 || now >= m_lastQuery + 10000) {
        MMTIME mm{};
        mm.wType = TIME_BYTES;
        if (waveOutGetPosition(static_cast<HWAVEOUT>(m_device), &mm, sizeof mm) != MMSYSERR_NOERROR)
            return false;
        m_lastQuery = now;
        // Has to run before m_lastRaw is replaced, because it is given both the previous and the
        // new 32-bit count.
        if (CountWrap(m_lastRaw, mm.u.cb, m_wrap))
            AudioLogPlain(m_log, "::GetDevicePlayPos_Samples Play pos has wrapped Sample=%u LastPos=%u",
                          mm.u.cb, m_lastRaw);
        m_lastRaw = mm.u.cb;
    }
    // The driver counts bytes and a mono 16-bit sample has two.
    samples = (m_lastRaw + m_wrap) / 2;
    time = now;
    return true;
}

// Returns engine-rate bytes, predicted rather than asked of the driver. A t of zero means now,
// with milliseconds turned into 100 ns units. At factor 3, 4800 device samples are 9600 bytes and
// give 3200.
void CWaveOut::GetPlayPosition(uint64_t& position, uint64_t t)
{
    if (t == 0)
        t = uint64_t(SystemMsCounter().ReadMs()) * 10000;
    position = m_prediction.Predict(m_totalWritten, t) * 2;
    if (m_factor != 1)
        position /= uint64_t(m_factor);
}

// Written minus predicted played, both as engine bytes: 9600 written and 3840 played at factor 3
// give 3200 - 1280 = 1920.
uint32_t CWaveOut::GetBytesInBuffer()
{
    const uint64_t total = m_totalWritten;
    const uint64_t p = m_prediction.Predict(total, uint64_t(SystemMsCounter().ReadMs()) * 10000) * 2;
    const auto result = uint32_t(total / uint64_t(m_factor) - p / uint64_t(m_factor));
    // An implausible result is logged but returned unchanged.
    if (result > 64000)
        AudioLog(m_log, 0,
                 "Strange value for bytes in buffer (%I64u dataWritten,%I64u SamplePos) Return = %u", total,
                 p, result);
    return result;
}

void CWaveOut::CloseDevice()
{
    const auto device = static_cast<HWAVEOUT>(m_device);
    if (!device)
        return;
    // The reset makes the driver give up its queued buffers, so that the headers can be unprepared
    // and the close is not refused.
    waveOutReset(device);
    for (int i = 0; i < m_bufferCount; ++i) {
        WAVEHDR* h = Header(m_headers, i);
        if (h->dwFlags & WHDR_PREPARED)
            waveOutUnprepareHeader(device, h, sizeof(WAVEHDR));
        h->dwFlags = 0;
    }
    const MMRESULT r = waveOutClose(device);
    {
        // The reset reported those buffers as done; their indexes are dropped so that none reaches
        // the next device.
        std::scoped_lock lock(m_doneLock);
        m_done.clear();
    }
    m_free.Clear();
    // A driver that never says it closed must not hang the engine's stop.
    if (r == MMSYSERR_NOERROR)
        WaitForSingleObject(m_closed, 5000);
    m_device = nullptr;
}

// The calibration thread goes first, as it uses the handle. The sample memory is freed only after
// the device is closed, since the driver reads from it until then. Mute does not carry over to the
// next device.
void CWaveOut::Close()
{
    if (m_open) {
        StopCalibration();
        m_open = false;
        CloseDevice();
        m_data.clear();
        if (m_factor > 1)
            m_resample.Release();
        m_mute = false;
    }
    // Outside the m_open test, so the event left by an Open that failed is closed as well.
    if (m_closed) {
        CloseHandle(m_closed);
        m_closed = nullptr;
    }
}

bool CSpeaker_waveout::Init(CQuvBase* log, IConferenceMixer* conference, int frameBytes, int rate,
                            int bufferMs, int deviceId, const std::string& name)
{
    Stop();
    m_log = log;
    m_conference = conference;
    m_rate = rate;
    m_frameBytes = frameBytes;
    m_bufferMs = bufferMs;
    // Bytes to milliseconds for 16-bit mono: 640 * 500 / 16000 = 20.
    m_frameMs = frameBytes * 500 / rate;
    if (!m_history.Init(log, conference, this, &CSpeaker_waveout::DeviceWrite, rate, 3000, m_frameMs,
                        8 * m_frameMs))
        return false;
    // The device is always opened with 20 ms buffers, whatever the frame length of the caller;
    // CWaveOut::Write does the splitting.
    if (!m_out.Open(log, deviceId, rate, 20, bufferMs)) {
        m_history.Release();
        return false;
    }
    m_init = true;
    AudioLogPlain(log, "Init [%s] ok", name.c_str());
    return true;
}

// Reopens with the rate and buffer length kept from Init. If that fails m_init stays set, so the
// caller can try another device or call Stop.
bool CSpeaker_waveout::ChangeDevice(int deviceId)
{
    if (!m_init)
        return false;
    m_out.Close();
    m_history.Reset();
    return m_out.Open(m_log, deviceId, m_rate, 20, m_bufferMs);
}

void CSpeaker_waveout::Stop()
{
    if (!m_init)
        return;
    // The device is closed before the history is released; a DeviceWrite arriving in between finds
    // m_open false and queues nothing.
    m_out.Close();
    m_history.Release();
    m_init = false;
}

int CSpeaker_waveout::GetBufferedBytes()
{
    return m_init ? int(m_out.GetBytesInBuffer()) : 0;
}

// Returns the length it was given once initialised, not what the device accepted; that result goes
// to the history through DeviceWrite.
int CSpeaker_waveout::Write(const uint8_t* pcm, int bytes)
{
    if (!m_init)
        return 0;
    m_history.WriteFrame(pcm, bytes);
    return bytes;
}

uint32_t CSpeaker_waveout::GetPlayOutPosition(uint64_t t)
{
    if (!m_init)
        return 0;
    uint64_t position = 0;
    m_out.GetPlayPosition(position, t);
    // The position is cut to 32 bits and starts again at zero after 4 GiB of engine bytes.
    return uint32_t(position);
}

// The owner pointer is the one Init passed to the history. The success flag of Write is dropped,
// so a failure shows only as written being less than length.
void CSpeaker_waveout::DeviceWrite(void* owner, const uint8_t* data, int length, int& written, bool& underrun)
{
    auto* self = static_cast<CSpeaker_waveout*>(owner);
    self->m_out.Write(data, length, written, underrun);
}
