/*
 * Captures 16-bit mono sound from a wave-in device and hands it to the owner at 8000 or 16000 Hz.
 * Init lays out the buffers, starts the frame thread, then opens the device and queues the
 * buffers; StartSampling sets the driver filling them. A full buffer travels by index from
 * WaveInProc through m_done to FrameThread, which resamples, mutes, inserts sounds, calls the
 * owner and queues the buffer again. m_open gates that work, and stopping the queue ends the
 * thread. Stop joins the thread before the headers and samples are freed, because thread and
 * driver both work in them.
 */
#include "audio/WaveMicrophone.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "audio/AudioLog.h"
#include "voice/EngineLock.h"

namespace {

// The text starts zeroed, so a code the system has no message for gives an empty string.
std::string WaveInError(MMRESULT r)
{
    char text[MAXERRORLENGTH] = {};
    waveInGetErrorTextA(r, text, sizeof text);
    return text;
}

// The headers lie back to back in a byte vector. The index is not checked here, so callers must
// keep it within 0 to m_bufferCount - 1.
WAVEHDR* Header(std::vector<uint8_t>& headers, int index)
{
    return reinterpret_cast<WAVEHDR*>(headers.data()) + index;
}

} // namespace

bool CMicrophone::Init(CQuvBase* log, IEngineLock* frameLock, int frameBytes, int rate, int bufferCount,
                       int deviceId, bool enforce, IMicTimingStore* timings, void* context,
                       MicFrameCallback callback, CSoundInserter::Callback soundEvents)
{
    // This must come before the members are overwritten: Stop still needs the old buffer count to
    // walk the headers, and the old store and key to save the learned timing.
    Stop();
    m_log = log;
    m_frameLock = frameLock;
    m_frameBytes = frameBytes;
    m_engineRate = rate;
    m_enforce = enforce;
    m_timings = timings;
    m_context = context;
    m_callback = callback;
    m_bufferCount = bufferCount;
    // Both permitted rates divide 48000 evenly, which the integer decimation below relies on.
    if (bufferCount <= 0 || frameBytes <= 0 || (rate != 8000 && rate != 16000))
        return false;
    m_inserter.Init(log, rate, context, soundEvents);

    WAVEINCAPSA caps{};
    const MMRESULT capsResult = waveInGetDevCapsA(UINT(deviceId), &caps, sizeof caps);
    m_name = capsResult == MMSYSERR_NOERROR ? caps.szPname : "";
    if (capsResult == MMSYSERR_NOERROR && _strnicmp(caps.szPname, "ESS 1969", 8) == 0) {
        AudioLogPlain(log, "Mic - Audiodevice is manufactured by ESS, special handling activated");
        m_deviceRate = rate;
        m_decimation = 1;
        // This is 20 ms of 16-bit mono: 16000 / 25 = 640 bytes, 8000 / 25 = 320. The device runs
        // at the engine rate here, so the resampler is not set up.
        m_bufferBytes = rate / 25;
    } else {
        m_deviceRate = kDeviceRate;
        // 48000 / 16000 gives 3 and 48000 / 8000 gives 6. A 1920-byte buffer is 960 samples, or 20
        // ms at 48000 Hz, and so becomes 640 or 320 bytes for the engine.
        m_decimation = kDeviceRate / rate;
        m_bufferBytes = 1920;
        m_frame.assign(size_t(frameBytes / 2) + 1, 0);
        if (!m_resampler.Init(log, MakePcmFormat(1, kDeviceRate, 16), rate)) {
            m_frame.clear();
            AudioLog(log, 3, "CVoipTransport::CMicrophone::Init - Could not allocate memory for ds-object");
            m_inserter.Close();
            return false;
        }
    }
    // A failed capability query left the name empty and took the resampler branch above, so the
    // resampler has to be released here too.
    if (capsResult != MMSYSERR_NOERROR) {
        AudioLog(log, 3, "CVoipTransport::CMicrophone::Init - Could not open device [%s]",
                 WaveInError(capsResult).c_str());
        m_resampler.Release();
        m_inserter.Close();
        return false;
    }

    char key[300];
    // The rate is part of the key, so timings learned for one device at different rates are stored
    // apart.
    snprintf(key, sizeof key, "%s_%d", m_name.c_str(), m_deviceRate);
    m_key = key;
    TMicTiming stored;
    const bool found = m_timings && m_timings->Lookup(m_key, stored);
    // Without a store, or without an entry for this key, found is false and SaneMicTiming has to
    // supply the starting values.
    m_stamps.Start(SaneMicTiming(found, stored));

    m_times.assign(size_t(bufferCount), 0);
    // The driver keeps pointers into m_headers and m_data while the device is open, so neither
    // vector may be resized until Stop has closed it.
    m_headers.assign(size_t(bufferCount) * sizeof(WAVEHDR), 0);
    m_data.assign(size_t(bufferCount) * size_t(m_bufferBytes), 0);
    for (int i = 0; i < bufferCount; ++i) {
        WAVEHDR* h = Header(m_headers, i);
        h->lpData = reinterpret_cast<LPSTR>(m_data.data() + size_t(i) * size_t(m_bufferBytes));
        h->dwBufferLength = DWORD(m_bufferBytes);
        // The index travels in the header, which is how WaveInProc learns which buffer it was
        // given.
        h->dwUser = DWORD_PTR(i);
    }
    m_done.Init(uint32_t(bufferCount));
    m_done.Clear(); // indexes of an earlier device
    m_stop = false;
    m_closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_open = false;
    try {
        // The thread starts before the device exists. It finds m_open false and drops whatever it
        // takes from the queue until Init is complete.
        m_thread = std::thread([this] { FrameThread(); });
    } catch (...) {
        AudioLog(log, 3, "CVoipTransport::CMicrophone::Init - Could not set create thread [%s]", "thread");
        FreeBuffers();
        return false;
    }

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.wBitsPerSample = 16;
    format.nSamplesPerSec = DWORD(m_deviceRate);
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = DWORD(2 * m_deviceRate);
    HWAVEIN device = nullptr;
    const MMRESULT openResult =
        waveInOpen(&device, UINT(deviceId), &format, reinterpret_cast<DWORD_PTR>(&CMicrophone::WaveInProc),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (openResult != MMSYSERR_NOERROR) {
        AudioLog(log, 3, "CVoipTransport::CMicrophone::Init - Could not open device [%s]",
                 WaveInError(openResult).c_str());
        // The frame thread is already running, so it must be told to end and be joined before
        // FreeBuffers takes the vectors away; a joinable std::thread would also end the program
        // when destroyed or assigned.
        m_stop = true;
        m_done.Stop();
        if (m_frameLock)
            m_frameLock->WakeWaiters();
        m_thread.join();
        FreeBuffers();
        return false;
    }
    m_device = device;
    // A buffer that cannot be prepared or added is logged, and Init carries on with the others.
    for (int i = 0; i < bufferCount; ++i) {
        MMRESULT r = waveInPrepareHeader(device, Header(m_headers, i), sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR)
            AudioLog(log, 2, "CVoipTransport::CMicrophone::Init - Could not prepare input buffer [%s]",
                     WaveInError(r).c_str());
        r = waveInAddBuffer(device, Header(m_headers, i), sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR)
            AudioLog(log, 2, "CVoipTransport::CMicrophone::Init - Could not add input buffer [%s]",
                     WaveInError(r).c_str());
    }
    if (m_enforce && m_mixer.Open(log, uintptr_t(device)))
        m_mixer.EnforceMicrophone();
    m_started = false;
    m_rate.Init(rate);
    m_bytesTotal = 0;
    // Set last, after m_device and the rate estimator are ready, because the frame thread uses
    // them as soon as it sees this flag.
    m_open = true;
    AudioLog(log, 0, "Mic - Init [%s] completed", m_name.c_str());
    return true;
}

// Calling this again while sampling is harmless and returns true. A failed start leaves m_started
// false, so the caller may try again.
bool CMicrophone::StartSampling()
{
    if (m_started)
        return true;
    if (!m_open)
        return false;
    const MMRESULT r = waveInStart(static_cast<HWAVEIN>(m_device));
    if (r != MMSYSERR_NOERROR) {
        AudioLog(m_log, 2, "CVoipTransport::CMicrophone::Init - Could not start microphone sampling [%s]",
                 WaveInError(r).c_str());
        return false;
    }
    m_started = true;
    return true;
}

void CMicrophone::Wake()
{
    // A negative index stands for no buffer; FrameThread tests for it before it looks up a header.
    m_done.Put(-1);
}

bool CMicrophone::InsertSound(const uint8_t* data, uint32_t bytes, const TWaveFormatEx& format, bool repeat,
                              uint32_t cookie)
{
    return m_inserter.AddSound(data, bytes, format, repeat, cookie);
}

// Runs on the driver's call-back, where other wave functions must not be called; unpreparing and
// queuing again are therefore left to the frame thread.
void __stdcall CMicrophone::WaveInProc(void*, unsigned message, uintptr_t instance, uintptr_t p1, uintptr_t)
{
    auto* self = reinterpret_cast<CMicrophone*>(instance);
    if (message == WIM_CLOSE) {
        SetEvent(self->m_closed);
    } else if (message == WIM_DATA) {
        const auto* h = reinterpret_cast<const WAVEHDR*>(p1);
        const auto index = int32_t(h->dwUser);
        uint64_t t = self->m_clock.Now100ns();
        // The buffer was full a little before the driver got round to telling us.
        if (t > 20000)
            t -= 20000;
        // The time must be in place before the index is queued, since the frame thread may read it
        // as soon as Get returns.
        self->m_times[size_t(index)] = t;
        self->m_done.Put(index);
    }
}

// Handles one index per pass and ends when the queue reports anything but a value or empty, or
// when the driver is gone. The frame lock is held from before the header is read until the buffer
// is back with the driver, so each way out past that point has to unlock.
void CMicrophone::FrameThread()
{
    if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST))
        AudioLog(m_log, 2,
                 "CVoipTransport::CMicrophone::Init - Could not set thread priority to time cricital [%s]",
                 "SetThreadPriority");
    for (;;) {
        int32_t index = 0;
        const int got = m_done.Get(index, 0);
        if (got == SYNCQ_EMPTY) {
            // The wait can delay delivery by about 5 ms but does not disturb the capture time,
            // which the call-back has already taken.
            Sleep(5);
            continue;
        }
        if (got != SYNCQ_DONE)
            return;
        // The reset in Stop makes the driver hand back its queued buffers; with m_open already
        // false their indexes are discarded here.
        if (!m_open)
            continue;
        if (!m_frameLock || !m_frameLock->LockUnlessStopped(m_stop))
            continue;
        if (index < 0) {
            m_frameLock->Unlock();
            continue;
        }
        WAVEHDR* h = Header(m_headers, index);
        const int recorded = int(h->dwBytesRecorded);
        // This byte count stands only when no resampling is needed; otherwise it is replaced by
        // the converter's output size.
        int bytes = recorded / m_decimation;
        int16_t* frame = reinterpret_cast<int16_t*>(h->lpData);
        if (m_decimation > 1) {
            // A buffer cut short by a reset is converted as far as it was filled.
            const int samples = std::min(recorded / 2, m_bufferBytes / 2);
            const int16_t* converted = nullptr;
            int outCount = 0;
            m_resampler.Convert(reinterpret_cast<const uint8_t*>(frame), 2 * samples, converted, outCount);
            // Output beyond the size of m_frame is dropped, so the copy cannot run past its end.
            outCount = std::min(outCount, int(m_frame.size()));
            if (outCount > 0)
                std::memcpy(m_frame.data(), converted, sizeof(int16_t) * size_t(outCount));
            frame = m_frame.data();
            bytes = outCount * 2;
        }
        bool altered = false;
        // Muting comes after the conversion, so the resampler still runs on the real signal, and
        // before the insertion, so an inserted sound is heard even while muted.
        if (m_mute) {
            std::memset(frame, 0, size_t(bytes));
            altered = true;
        }
        if (bytes > 0 && m_inserter.SoundInsertion(frame, bytes))
            altered = true;

        const uint64_t t = m_times[size_t(index)];
        const CMicTimeStamps::TStamp stamp = m_stamps.Next(t);
        if (stamp.outlier)
            AudioLogPlain(m_log, "Outlier detected, Previous time = %I64u Newtime = %I64u Ratio=%f NewDif=%f",
                          stamp.previous, t, double(stamp.ratio), double(stamp.interval));
        // Counts engine-rate bytes after conversion, not the bytes the device recorded.
        m_bytesTotal += uint64_t(bytes);
        float raw = 0.0f, filtered = 0.0f;
        m_rate.Add(t, m_bytesTotal, raw, filtered);
        // Without resampling, frame points into the driver's own buffer, so the call must finish
        // before that buffer is queued again below.
        if (m_callback && bytes > 0)
            m_callback(m_context, frame, bytes, stamp.time, altered);

        const auto device = static_cast<HWAVEIN>(m_device);
        MMRESULT r = waveInUnprepareHeader(device, h, sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR)
            AudioLogPlain(
                m_log,
                "CVoipTransport::CMicrophone::HandleMicFrameThread - Buffer could not be unprepared [%s]",
                WaveInError(r).c_str());
        r = waveInPrepareHeader(device, h, sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            AudioLogPlain(
                m_log,
                "CVoipTransport::CMicrophone::HandleMicFrameThread - Buffer could not be prepared [%s]",
                WaveInError(r).c_str());
            // With the driver gone no more buffers will come, so the thread ends itself; Stop
            // still joins it.
            if (r == MMSYSERR_NODRIVER) {
                m_frameLock->Unlock();
                return;
            }
        }
        r = waveInAddBuffer(device, h, sizeof(WAVEHDR));
        if (r == MMSYSERR_NODRIVER) {
            m_frameLock->Unlock();
            AudioLogPlain(
                m_log, "CVoipTransport::CMicrophone::HandleMicFrameThread - Driver stopped, quit processing");
            return;
        }
        // An unprepared header means the prepare step above failed and was logged there, so it is
        // not reported twice.
        if (r != MMSYSERR_NOERROR && r != WAVERR_UNPREPARED)
            AudioLogPlain(
                m_log, "CVoipTransport::CMicrophone::HandleMicFrameThread - Buffer could not be added [%s]",
                WaveInError(r).c_str());
        m_frameLock->Unlock();
    }
}

// The order matters: close the gate, reset the device, end and join the thread, then take back the
// headers and close. The final timing record is stored after the join, when the frame thread can
// no longer change it.
void CMicrophone::Stop()
{
    if (!m_open) {
        // A frame thread may be left although the device is not open; it is joined so that the
        // std::thread can be reused or destroyed.
        if (m_thread.joinable()) {
            m_stop = true;
            m_done.Stop();
            m_thread.join();
        }
        return;
    }
    m_open = false;
    m_started = false;
    const auto device = static_cast<HWAVEIN>(m_device);
    MMRESULT r = waveInReset(device);
    if (r != MMSYSERR_NOERROR && r != MMSYSERR_NODRIVER)
        AudioLog(m_log, 2, "CVoipTransport::CMicrophone::Stop - error [%s] in waveInReset",
                 WaveInError(r).c_str());
    m_done.Stop();
    m_stop = true;
    if (m_frameLock)
        m_frameLock->WakeWaiters();
    if (m_thread.joinable())
        m_thread.join();
    // Clears any earlier signal, so the waits below respond to this close.
    ResetEvent(m_closed);
    // The frame thread may have been past its m_open test and queued a buffer after the first
    // reset. Now that it is joined, this second reset gets that buffer back for good.
    waveInReset(device);
    for (int i = 0; i < m_bufferCount; ++i) {
        WAVEHDR* h = Header(m_headers, i);
        if (h->dwFlags & WHDR_PREPARED)
            waveInUnprepareHeader(device, h, sizeof(WAVEHDR));
    }
    // The driver refuses to close while it still holds buffers, so the close is repeated every 10
    // ms until it gives another answer.
    while ((r = waveInClose(device)) == WAVERR_STILLPLAYING)
        Sleep(10);
    if (r != MMSYSERR_NOERROR) {
        AudioLog(m_log, 3, "CVoipTransport::CMicrophone::Stop - error [%s] in waveInClose",
                 WaveInError(r).c_str());
        // After a failed close the driver may never send its message, so the wait is kept short.
        WaitForSingleObject(m_closed, 100);
    } else {
        WaitForSingleObject(m_closed, 1000);
    }
    m_device = nullptr;
    if (m_enforce)
        m_mixer.Close();
    m_inserter.Close();
    if (m_timings)
        m_timings->Store(m_key, m_stamps.Record());
    m_rate.Release();
    FreeBuffers();
}

// The frame thread must have ended and the device must hold no buffers when this is called. It may
// run twice, as the handle is cleared once closed.
void CMicrophone::FreeBuffers()
{
    m_data.clear();
    m_headers.clear();
    m_times.clear();
    m_frame.clear();
    m_resampler.Release();
    m_inserter.Close();
    if (m_closed) {
        CloseHandle(m_closed);
        m_closed = nullptr;
    }
}
