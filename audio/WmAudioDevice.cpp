/*
 * Binds one active core audio endpoint to the program's audio session and runs a shared-mode
 * render or capture stream on it. Both public selection calls end in SelectCommon, which finds the
 * endpoint and has ActivateSession create the client, the session control and the event sink; the
 * Prepare calls then initialise that client and fetch its services, and the Start calls run it.
 * Rendered data goes straight into the device buffer, while captured packets pass through the
 * accumulator and come out as frames. The session GUID stored at selection ties streams, volume
 * and notifications together. Release undoes a selection and keeps the enumerator for the next
 * one.
 */
#include "audio/WmAudioDevice.h"

#include <windows.h>
#include <initguid.h>
#include <mmsystem.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <functiondiscoverykeys_devpkey.h>

#include <cstring>
#include <cwchar>

#include "audio/AudioSessionEvents.h"

namespace {

// Nulls the pointer as well, so a cleanup path may run twice or over members that were never
// filled.
template <typename T> void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The format may hold at most one integer conversion, as a single code is passed. Windows has
// 32-bit long, so %d prints a failed HRESULT as a negative number: 0x80004003 becomes -2147467261.
// Text beyond 199 characters is cut, and earlier text in error stays in front.
void AppendError(std::string& error, const char* format, long code = 0)
{
    char text[200];
    snprintf(text, sizeof text, format, code);
    error += text;
}

// Narrows a range from both ends. For a string of blanks the first loop runs to the end, so a
// equals b and the result is empty.
std::wstring TrimBlank(const std::wstring& s)
{
    size_t a = 0, b = s.size();
    while (a < b && iswspace(s[a]))
        ++a;
    while (b > a && iswspace(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// The narrow version strips just the four characters listed, independent of the locale.
std::string TrimBlank(const char* s)
{
    std::string t = s;
    const size_t first = t.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    // With two leading blanks in "  ab " first is 2 and the last non-blank is 3, so 3 - 2 + 1 = 2
    // characters are kept.
    return t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
}

// The wide name of a wave device: the last wave-in device of that name, else
// the last wave-out device. Input names come from the device list, which
// lists them without surrounding blanks.
std::wstring WideWaveName(const std::string& name)
{
    std::wstring wide;
    const UINT inputs = waveInGetNumDevs();
    for (UINT i = 0; i < inputs; ++i) {
        WAVEINCAPSA a{};
        WAVEINCAPSW w{};
        // The narrow and the wide capabilities are read for the same device number, which is what
        // links the two spellings of the name. The loop does not stop at a hit, so a later device
        // of equal name replaces an earlier one.
        if (waveInGetDevCapsA(i, &a, sizeof a) == MMSYSERR_NOERROR &&
            (name == a.szPname || name == TrimBlank(a.szPname)) &&
            waveInGetDevCapsW(i, &w, sizeof w) == MMSYSERR_NOERROR)
            wide = w.szPname;
    }
    if (!wide.empty())
        return wide;
    // Reached when no input matched. Output names are compared as they stand, without trimming.
    // With no match here either the result is empty, which SelectCommon treats as matching
    // nothing.
    const UINT outputs = waveOutGetNumDevs();
    for (UINT i = 0; i < outputs; ++i) {
        WAVEOUTCAPSA a{};
        WAVEOUTCAPSW w{};
        if (waveOutGetDevCapsA(i, &a, sizeof a) == MMSYSERR_NOERROR && name == a.szPname &&
            waveOutGetDevCapsW(i, &w, sizeof w) == MMSYSERR_NOERROR)
            wide = w.szPname;
    }
    return wide;
}

// Falls back to the placeholder for a null endpoint, an unreadable property store or a value that
// is no wide string, so callers need no error path.
std::wstring EndpointName(IMMDevice* endpoint)
{
    std::wstring name = L"<Device not available>";
    IPropertyStore* store = nullptr;
    if (endpoint && SUCCEEDED(endpoint->OpenPropertyStore(STGM_READ, &store))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        // The type has to be checked before the union member is read. The text is copied, at most
        // 255 characters of it, before PropVariantClear frees the original.
        if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR &&
            value.pwszVal)
            name.assign(value.pwszVal, wcsnlen(value.pwszVal, 255));
        PropVariantClear(&value);
        store->Release();
    }
    return name;
}

uint32_t Rate(const WAVEFORMATEX* f)
{
    return f ? f->nSamplesPerSec : 0;
}

} // namespace

// The first test ignores case and compares whole names; the second respects case and allows for
// the cut wave name. "Microphone (High Definition Audio Device)" is cut to "Microphone (High
// Definition Aud", the 31 characters a wave device reports. Trimming follows the cut because the
// cut may itself end in a blank.
bool FriendlyNameMatches(const std::wstring& friendly, const std::wstring& waveName)
{
    if (_wcsicmp(friendly.c_str(), waveName.c_str()) == 0)
        return true;
    return TrimBlank(friendly.substr(0, 31)) == TrimBlank(waveName);
}

uint64_t CWmAudioDevice::Now100ns()
{
    // Read once, at the first call: the counter's frequency is fixed while the system runs.
    static const uint64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return uint64_t(f.QuadPart);
    }();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    // Worked out in floating point so that the product with 1.0e7 cannot overflow 64 bits. A count
    // of 6000000 at 3000000 Hz is 2 s, or 20000000 units.
    return frequency ? uint64_t(double(c.QuadPart) * 1.0e7 / double(frequency)) : 0;
}

// The enumerator goes separately, since Release leaves it in place for the next selection.
CWmAudioDevice::~CWmAudioDevice()
{
    Release();
    SafeRelease(m_enumerator);
}

// Index -1 tells SelectCommon to search by name.
bool CWmAudioDevice::SelectEndpoint(const uint8_t sessionGuid[16], const std::string& waveName, EFlow flow,
                                    std::string& error)
{
    return SelectCommon(sessionGuid, WideWaveName(waveName), -1, flow, error);
}

// A negative index would mean "search by name" to SelectCommon, so it is turned into the largest
// number instead and fails there as a device that is not present.
bool CWmAudioDevice::SelectEndpointByIndex(const uint8_t sessionGuid[16], int index, EFlow flow,
                                           std::string& error)
{
    return SelectCommon(sessionGuid, std::wstring(), index < 0 ? INT32_MAX : index, flow, error);
}

// The old selection is dropped first, so a failed call leaves nothing selected. Each later failure
// gives back what was obtained up to that point and appends its reason to error.
bool CWmAudioDevice::SelectCommon(const uint8_t sessionGuid[16], const std::wstring& wide, int index,
                                  EFlow flow, std::string& error)
{
    Release();
    // Created at the first selection and reused afterwards. COM must have been initialised on the
    // calling thread, or this fails.
    if (!m_enumerator &&
        FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&m_enumerator)))) {
        m_enumerator = nullptr;
        error += "No devices present (or CoInitializeEx was not called)";
        return false;
    }
    if (!sessionGuid) {
        error += "You may not specify NULL as a service Guid value";
        return false;
    }
    std::memcpy(m_guid, sessionGuid, 16);
    m_flow = flow;
    // The class has its own eRender and eCapture, which hide core audio's names inside its
    // methods; the leading :: picks the EDataFlow values that the call needs.
    if (FAILED(m_enumerator->EnumAudioEndpoints(flow == CWmAudioDevice::eRender ? ::eRender : ::eCapture,
                                                DEVICE_STATE_ACTIVE, &m_collection)) ||
        !m_collection) {
        m_collection = nullptr;
        error += "No (active) devices present";
        return false;
    }
    UINT count = 0;
    if (FAILED(m_collection->GetCount(&count)) || count == 0) {
        SafeRelease(m_collection);
        error += "No devices present";
        return false;
    }
    if (index >= 0) {
        if (UINT(index) >= count || FAILED(m_collection->Item(UINT(index), &m_endpoint))) {
            m_endpoint = nullptr;
            AppendError(error, "Specified wmDeviceNr %d appears not present", index);
            SafeRelease(m_collection);
            return false;
        }
    } else {
        // The first match wins. Its reference moves to m_endpoint, which also ends the loop; the
        // reference of a candidate that does not match is released at once.
        for (UINT i = 0; i < count && !m_endpoint; ++i) {
            IMMDevice* candidate = nullptr;
            if (FAILED(m_collection->Item(i, &candidate)) || !candidate)
                continue;
            // The test for an empty name keeps an unknown wave device from matching an endpoint
            // whose friendly name is empty.
            if (!wide.empty() && FriendlyNameMatches(EndpointName(candidate), wide))
                m_endpoint = candidate;
            else
                candidate->Release();
        }
        if (!m_endpoint) {
            error += "No matching device present";
            SafeRelease(m_collection);
            return false;
        }
    }
    // ActivateSession clears the client, session and sink itself when it fails, so the endpoint
    // and the collection are what is left to release here.
    if (!ActivateSession(error)) {
        SafeRelease(m_endpoint);
        SafeRelease(m_collection);
        return false;
    }
    // Set last, when all parts of the selection exist; WriteRender refuses to work without it.
    m_selected = true;
    return true;
}

// Needs m_endpoint and m_guid. Obtains the client, then the session control, then registers the
// sink; a failing step releases the members filled by the steps before it.
bool CWmAudioDevice::ActivateSession(std::string& error)
{
    HRESULT hr = m_endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void**>(&m_client));
    if (FAILED(hr)) {
        m_client = nullptr;
        AppendError(error, "Could not retrieve client interface [%d]", long(hr));
        return false;
    }
    IAudioSessionManager* manager = nullptr;
    hr = m_endpoint->Activate(__uuidof(IAudioSessionManager), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) {
        AppendError(error, "Could not retrieve session manager [%d]", long(hr));
        SafeRelease(m_client);
        return false;
    }
    GUID guid;
    std::memcpy(&guid, m_guid, 16);
    // The GUID names the session. PrepareRender and PrepareCapture initialise their streams with
    // the same one, which puts them under this control and its volume.
    hr = manager->GetAudioSessionControl(&guid, 0, &m_session);
    manager->Release();
    if (FAILED(hr)) {
        m_session = nullptr;
        AppendError(error, "Could not retrieve session control [%d]", long(hr));
        SafeRelease(m_client);
        return false;
    }
    // The sink is given this object as its owner, so it has to be unregistered and detached before
    // the object goes away; Release does both.
    m_events = new CAudioSessionEvents(this, m_guid);
    hr = m_session->RegisterAudioSessionNotification(m_events);
    if (FAILED(hr)) {
        AppendError(error, "Could not register session notification [%d]", long(hr));
        SafeRelease(m_session);
        m_events->Release();
        m_events = nullptr;
        SafeRelease(m_client);
        return false;
    }
    return true;
}

std::wstring CWmAudioDevice::GetFriendlyName() const
{
    return EndpointName(m_endpoint);
}

// Returns the render side to its unprepared state, including mute, but leaves the client and the
// volume interface alone. The format handed out by PrepareRender is freed here, so callers must
// not use that pointer afterwards.
void CWmAudioDevice::ClearRender()
{
    m_renderPrepared = false;
    SafeRelease(m_render);
    SafeRelease(m_renderClock);
    if (m_renderFormat) {
        // GetMixFormat allocates the format with the COM task allocator, so it must be freed with
        // the matching call.
        CoTaskMemFree(m_renderFormat);
        m_renderFormat = nullptr;
    }
    m_renderBufferFrames = 0;
    m_renderBytesPerFrame = 0;
    m_framesWritten = 0;
    m_renderMute = false;
    m_anchored = m_haveLast = false;
    m_anchorTime = m_anchorPosition = m_lastPosition = m_lastTime = 0;
    m_clockFrequency = 0;
}

// The capture counterpart of ClearRender: the format pointer handed out by PrepareCapture is dead
// after this, and the accumulator gives up its content.
void CWmAudioDevice::ClearCapture()
{
    m_capturePrepared = false;
    SafeRelease(m_capture);
    SafeRelease(m_captureClock);
    if (m_captureFormat) {
        CoTaskMemFree(m_captureFormat);
        m_captureFormat = nullptr;
    }
    m_captureBufferFrames = 0;
    m_captureBytesPerFrame = 0;
    m_accumulator.Release();
}

// Needs a selected device. Core audio initialises a client only once, so another stream needs a
// new selection first. On success format points at memory this object owns, valid until the render
// side is cleared.
bool CWmAudioDevice::PrepareRender(int bufferMs, const WAVEFORMATEX*& format, int& latencyMs,
                                   std::string& error)
{
    ClearRender();
    if (!m_client) {
        error += "No device selected";
        return false;
    }
    // Shared exit for the steps below: it records the HRESULT and undoes the partial preparation,
    // so no half-built stream stays behind.
    auto fail = [&](const char* text, HRESULT hr) {
        AppendError(error, text, long(hr));
        ClearRender();
        return false;
    };
    HRESULT hr = m_client->GetMixFormat(&m_renderFormat);
    if (FAILED(hr))
        return fail("Failed retrieving mix format [%d]", hr);
    // Two channels of 32 bits give 2 * 32 / 8 = 8 bytes per frame; WriteRender and the padding
    // query convert with this.
    m_renderBytesPerFrame = m_renderFormat->nChannels * m_renderFormat->wBitsPerSample / 8;
    REFERENCE_TIME period = 0, minimum = 0;
    hr = m_client->GetDevicePeriod(&period, &minimum);
    if (FAILED(hr))
        return fail("Failed retrieving device period [%d]", hr);
    // Times are in units of 100 ns, so 100000 is 10 ms; a longer device minimum takes its place.
    // The value also serves as the reported latency when the stream cannot tell its own.
    const REFERENCE_TIME periodicity = minimum > 100000 ? minimum : 100000;
    GUID guid;
    std::memcpy(&guid, m_guid, 16);
    hr = m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, REFERENCE_TIME(bufferMs) * 10000, periodicity,
                              m_renderFormat, &guid);
    if (FAILED(hr))
        return fail("Failed Initializing device [%d]", hr);
    // An interface from OpenSessionVolume may still be held, and overwriting the pointer would
    // leak it. The result of GetService is not checked because a stream works without volume
    // control; the volume methods return false while m_volume is null.
    SafeRelease(m_volume);
    m_client->GetService(__uuidof(ISimpleAudioVolume), reinterpret_cast<void**>(&m_volume));
    REFERENCE_TIME latency = 0;
    latencyMs =
        SUCCEEDED(m_client->GetStreamLatency(&latency)) ? int(latency / 10000) : int(periodicity / 10000);
    hr = m_client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&m_render));
    if (FAILED(hr))
        return fail("Failed retrieving renderingclient interface [%d]", hr);
    hr = m_client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&m_renderClock));
    if (FAILED(hr))
        return fail("Failed retrieving audioclock interface [%d]", hr);
    UINT64 frequency = 0;
    hr = m_renderClock->GetFrequency(&frequency);
    if (FAILED(hr))
        return fail("Failed retrieving stream frequency [%d]", hr);
    // Clock units per second, which ReadRenderPosition needs to turn clock positions into frames.
    m_clockFrequency = frequency;
    UINT32 frames = 0;
    hr = m_client->GetBufferSize(&frames);
    if (FAILED(hr))
        return fail("Failed retrieving buffersize [%d]", hr);
    m_renderBufferFrames = frames;
    m_renderPrepared = true;
    format = m_renderFormat;
    return true;
}

// Follows the steps of PrepareRender with the same rules for the client and the format pointer,
// and in addition sizes the accumulator that cuts packets into frames of frameMs.
bool CWmAudioDevice::PrepareCapture(int frameMs, int bufferMs, const WAVEFORMATEX*& format,
                                    std::string& error)
{
    ClearCapture();
    if (!m_client) {
        error += "No device selected";
        return false;
    }
    auto fail = [&](const char* text, HRESULT hr) {
        AppendError(error, text, long(hr));
        ClearCapture();
        return false;
    };
    HRESULT hr = m_client->GetMixFormat(&m_captureFormat);
    if (FAILED(hr))
        return fail("Failed retrieving mix format [%d]", hr);
    m_captureBytesPerFrame = m_captureFormat->nChannels * m_captureFormat->wBitsPerSample / 8;
    REFERENCE_TIME period = 0, minimum = 0;
    hr = m_client->GetDevicePeriod(&period, &minimum);
    if (FAILED(hr))
        return fail("Failed retrieving device period [%d]", hr);
    const REFERENCE_TIME wanted = REFERENCE_TIME(frameMs) * 10000;
    const REFERENCE_TIME periodicity = minimum > wanted ? minimum : wanted;
    GUID guid;
    std::memcpy(&guid, m_guid, 16);
    hr = m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, REFERENCE_TIME(bufferMs) * 10000, periodicity,
                              m_captureFormat, &guid);
    if (FAILED(hr))
        return fail("Failed Initializing device [%d]", hr);
    SafeRelease(m_volume);
    m_client->GetService(__uuidof(ISimpleAudioVolume), reinterpret_cast<void**>(&m_volume));
    m_frameMs = frameMs;
    hr = m_client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&m_capture));
    if (FAILED(hr))
        return fail("Failed retrieving captureclient interface [%d]", hr);
    hr = m_client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&m_captureClock));
    if (FAILED(hr))
        return fail("Failed retrieving audioclock interface [%d]", hr);
    UINT32 frames = 0;
    hr = m_client->GetBufferSize(&frames);
    if (FAILED(hr))
        return fail("Failed retrieving buffersize [%d]", hr);
    m_captureBufferFrames = frames;
    // Frames of audio in one delivered block: 20 ms at 48000 Hz is 960. The product is formed in
    // 64 bits before the division.
    const int frameFrames = int(int64_t(frameMs) * Rate(m_captureFormat) / 1000);
    if (!m_accumulator.Init(int(frames), m_captureFormat->nBlockAlign, frameFrames, Rate(m_captureFormat))) {
        error += "Could not allocate memory for microphone buffer";
        ClearCapture();
        return false;
    }
    m_capturePrepared = true;
    format = m_captureFormat;
    return true;
}

bool CWmAudioDevice::StartRender()
{
    return m_client && m_renderPrepared && SUCCEEDED(m_client->Start());
}

void CWmAudioDevice::StopRender()
{
    if (m_client && m_renderPrepared) {
        // Reset is accepted only on a stopped stream, hence the order. It discards queued audio
        // and sets the clock position back to 0, so the count of written frames has to restart
        // with it.
        m_client->Stop();
        m_client->Reset();
    }
    m_framesWritten = 0;
    m_renderMute = false;
}

bool CWmAudioDevice::StartCapture()
{
    return m_client && m_capturePrepared && SUCCEEDED(m_client->Start());
}

void CWmAudioDevice::StopCapture()
{
    if (m_client && m_capturePrepared) {
        m_client->Stop();
        m_client->Reset();
    }
}

// Never waits: it copies as many whole frames as fit and reports the bytes taken, so the caller
// must offer the rest again. With a buffer of 4800 frames and 4000 queued there is room for 800;
// of 960 frames offered at 8 bytes each, written becomes 6400.
void CWmAudioDevice::WriteRender(const uint8_t* data, int bytes, int& written, bool& underrun)
{
    written = 0;
    underrun = false;
    if (!m_renderPrepared || !m_selected || m_renderBytesPerFrame <= 0)
        return;
    const UINT32 frames = UINT32(bytes / m_renderBytesPerFrame);
    UINT32 padding = 0;
    if (FAILED(m_client->GetCurrentPadding(&padding)))
        return;
    // An empty buffer counts as an underrun only if something was written before, so the first
    // write of a stream is not reported. The flag is set even if nothing can be written
    // afterwards.
    if (padding == 0 && m_framesWritten != 0) {
        // Run dry: the clock pair no longer measures the rate.
        m_anchored = m_haveLast = false;
        m_anchorTime = m_anchorPosition = m_lastPosition = m_lastTime = 0;
        underrun = true;
    }
    const UINT32 room = m_renderBufferFrames > padding ? m_renderBufferFrames - padding : 0;
    const UINT32 n = frames < room ? frames : room;
    if (n == 0)
        return;
    BYTE* buffer = nullptr;
    if (FAILED(m_render->GetBuffer(n, &buffer)))
        return;
    std::memcpy(buffer, data, size_t(n) * size_t(m_renderBytesPerFrame));
    // While muted the frames are still queued and counted, only marked as silence, so the clock
    // and the position keep running.
    m_render->ReleaseBuffer(n, m_renderMute ? AUDCLNT_BUFFERFLAGS_SILENT : 0);
    written = int(n) * m_renderBytesPerFrame;
    m_framesWritten += n;
}

int CWmAudioDevice::GetRenderPaddingBytes()
{
    UINT32 padding = 0;
    if (!m_renderPrepared || FAILED(m_client->GetCurrentPadding(&padding)))
        return 0;
    return int(padding) * m_renderBytesPerFrame;
}

// Gives the play position in frames and the moment it was taken, on the time base of Now100ns. The
// caller must have checked that rendering is prepared. A failed reading is tried once more.
bool CWmAudioDevice::ReadRenderPosition(uint64_t& frames, uint64_t& time)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        UINT64 position = 0, qpc = 0;
        if (SUCCEEDED(m_renderClock->GetPosition(&position, &qpc))) {
            // The clock counts in its own units: bytes for most devices.
            const double perFrame = m_clockFrequency ? double(m_clockFrequency) / Rate(m_renderFormat) : 1.0;
            frames = uint64_t(double(position) / (perFrame > 0.0 ? perFrame : 1.0));
            time = qpc;
            return true;
        }
    }
    return false;
}

// Reads the clock and extrapolates to time t at the nominal rate. It also collects the two clock
// readings from which GetRenderRate works, so that rate exists only if this is called regularly.
// The result is 0 when unprepared, unreadable or not yet playing.
void CWmAudioDevice::GetRenderPositionAt(uint64_t& out, uint64_t t)
{
    out = 0;
    uint64_t position = 0, time = 0;
    if (!m_renderPrepared || !ReadRenderPosition(position, time) || position == 0)
        return;
    const double rate = Rate(m_renderFormat);
    if (!m_anchored) {
        // The first point of the rate measurement waits until more than 2 s have played, 96000
        // frames at 48000 Hz, and until there is sound left to play.
        if (position != m_framesWritten && double(position) > 2.0 * rate) {
            m_anchorPosition = position;
            m_anchorTime = time;
            m_anchored = true;
        }
    } else {
        // Everything written has been played, so the clock is standing. Extrapolating would run
        // past the end, and a measurement across the gap would come out too slow; both are avoided
        // here.
        if (position == m_framesWritten) {
            m_anchored = m_haveLast = false;
            m_anchorTime = m_anchorPosition = m_lastPosition = m_lastTime = 0;
            out = position;
            return;
        }
        m_lastPosition = position;
        m_lastTime = time;
        m_haveLast = true;
    }
    // The unsigned difference is read as signed because t may lie before the reading: 5 ms earlier
    // at 48000 Hz gives -240 frames. A result below zero is held at 0.
    const int64_t delta = int64_t(double(int64_t(t - time)) * rate / 1.0e7);
    const int64_t at = int64_t(position) + delta;
    out = at < 0 ? 0 : uint64_t(at);
}

// False until an anchor and a later reading exist.
bool CWmAudioDevice::GetRenderRate(double& measured, double& nominal)
{
    if (!m_renderPrepared || !m_haveLast)
        return false;
    measured = 0.0;
    // Readings need to be more than 10 s apart; until then measured stays 0 although the call
    // succeeds. For example 960096 frames in 20 s give 48004.8 Hz.
    if (m_lastTime > m_anchorTime + 100000000ull)
        measured = double(m_lastPosition - m_anchorPosition) * 1.0e7 / double(m_lastTime - m_anchorTime);
    nominal = Rate(m_renderFormat);
    return true;
}

bool CWmAudioDevice::GetCaptureRate(double& measured, double& nominal)
{
    if (!m_capturePrepared || !m_accumulator.MeasuredRate(measured))
        return false;
    nominal = Rate(m_captureFormat);
    return true;
}

// Fetches at most one packet per call and then asks the accumulator for a frame. It asks even
// without a new packet, because earlier ones may have left enough behind.
bool CWmAudioDevice::ReadCapture(const uint8_t*& data, int& bytes, uint64_t& time)
{
    if (!m_capturePrepared)
        return false;
    UINT32 packet = 0;
    if (FAILED(m_capture->GetNextPacketSize(&packet))) {
        // The stream is gone (device removed): it has to be prepared again.
        ClearCapture();
        return false;
    }
    if (packet != 0) {
        BYTE* packetData = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 devicePosition = 0, qpc = 0;
        if (FAILED(m_capture->GetBuffer(&packetData, &frames, &flags, &devicePosition, &qpc)))
            return false;
        // For a silent packet the buffer content is meaningless, so null is passed in its place.
        // The append has to come before ReleaseBuffer, after which the packet memory is no longer
        // ours.
        m_accumulator.Append((flags & AUDCLNT_BUFFERFLAGS_SILENT) ? nullptr : packetData, int(frames),
                             devicePosition, qpc, (flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR) != 0);
        m_capture->ReleaseBuffer(frames);
    }
    return m_accumulator.Take(data, bytes, time);
}

// Needs a selected endpoint but no stream. The session is found by the same GUID, so this reaches
// the volume that the program's streams use.
bool CWmAudioDevice::OpenSessionVolume(std::string& error)
{
    if (!m_endpoint) {
        error += "No device selected";
        return false;
    }
    IAudioSessionManager* manager = nullptr;
    HRESULT hr = m_endpoint->Activate(__uuidof(IAudioSessionManager), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) {
        AppendError(error, "Could not retrieve session manager [%d]", long(hr));
        return false;
    }
    GUID guid;
    std::memcpy(&guid, m_guid, 16);
    SafeRelease(m_volume);
    hr = manager->GetSimpleAudioVolume(&guid, FALSE, &m_volume);
    manager->Release();
    if (FAILED(hr)) {
        m_volume = nullptr;
        AppendError(error, "Could not retrieve the session's volume [%d]", long(hr));
        return false;
    }
    return true;
}

// Level runs from 0.0 to 1.0. The GUID goes along as event context, which core audio hands back in
// the change notification.
bool CWmAudioDevice::SetSessionVolume(float level)
{
    GUID guid;
    std::memcpy(&guid, m_guid, 16);
    return m_volume && SUCCEEDED(m_volume->SetMasterVolume(level, &guid));
}

bool CWmAudioDevice::GetSessionVolume(float& level)
{
    return m_volume && SUCCEEDED(m_volume->GetMasterVolume(&level));
}

bool CWmAudioDevice::SetSessionMute(bool on)
{
    return m_volume && SUCCEEDED(m_volume->SetMute(on ? TRUE : FALSE, nullptr));
}

// Leaves on untouched when it fails.
bool CWmAudioDevice::GetSessionMute(bool& on)
{
    BOOL mute = FALSE;
    if (!m_volume || FAILED(m_volume->GetMute(&mute)))
        return false;
    on = mute != FALSE;
    return true;
}

// May be called repeatedly and with nothing selected. Core audio forbids unregistering from inside
// a session callback, so this must not be reached from one.
void CWmAudioDevice::Release()
{
    m_selected = false;
    if (m_session && m_events)
        m_session->UnregisterAudioSessionNotification(m_events);
    // The streams are stopped before ClearRender and ClearCapture, which reset the flags tested
    // here and release the services obtained from the client.
    if (m_client && m_renderPrepared)
        m_client->Stop();
    if (m_client && m_capturePrepared)
        m_client->Stop();
    SafeRelease(m_volume);
    SafeRelease(m_session);
    ClearRender();
    ClearCapture();
    SafeRelease(m_client);
    SafeRelease(m_collection);
    SafeRelease(m_endpoint);
    if (m_events) {
        m_events->Detach();
        m_events->Release();
        m_events = nullptr;
    }
}
