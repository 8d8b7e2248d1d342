#pragma once
// The session-event sink a core-audio device registers: volume changes made
// by someone else and disconnections go to the device's virtual operations.
// Core audio may hold the sink a little longer than the device lives, so the
// device detaches itself before letting go.
#include <windows.h>
#include <audiopolicy.h>

#include <atomic>
#include <mutex>

class CWmAudioDevice;

class CAudioSessionEvents final : public IAudioSessionEvents
{
public:
    CAudioSessionEvents(CWmAudioDevice* owner, const uint8_t guid[16]);
    void Detach();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float volume, BOOL mute, LPCGUID context) override;
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float*, DWORD, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason reason) override;

private:
    ~CAudioSessionEvents() = default;

    std::atomic<ULONG> m_references{1};
    std::mutex m_lock; // guards m_owner against Detach
    CWmAudioDevice* m_owner;
    GUID m_guid;
};
