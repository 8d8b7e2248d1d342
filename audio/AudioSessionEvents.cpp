/*
 * Passes core audio's volume and disconnect events to the owning device. References decide how
 * long the object lives, while the owner is only borrowed: after Detach no event reaches it.
 */
#include "audio/AudioSessionEvents.h"

#include <cstring>

#include "audio/WmAudioDevice.h"

CAudioSessionEvents::CAudioSessionEvents(CWmAudioDevice* owner, const uint8_t guid[16]) : m_owner(owner)
{
    std::memcpy(&m_guid, guid, sizeof m_guid);
}

void CAudioSessionEvents::Detach()
{
    std::scoped_lock lock(m_lock);
    m_owner = nullptr;
}

HRESULT CAudioSessionEvents::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IAudioSessionEvents))) {
        *object = static_cast<IAudioSessionEvents*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CAudioSessionEvents::AddRef()
{
    return ++m_references;
}

ULONG CAudioSessionEvents::Release()
{
    // The count starts at 1 for the creator. The result is kept in a local because the object may
    // be gone by the return.
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CAudioSessionEvents::OnSimpleVolumeChanged(float volume, BOOL mute, LPCGUID context)
{
    // Our own changes carry our session's GUID and are not reported back.
    if (context && IsEqualGUID(*context, m_guid))
        return S_OK;
    // Held through the owner's call, so Detach waits for a running event; the mutex is not
    // re-entrant, so the handler must not call Detach.
    std::scoped_lock lock(m_lock);
    if (m_owner)
        m_owner->OnVolumeChanged(volume, mute != FALSE);
    return S_OK;
}

HRESULT CAudioSessionEvents::OnSessionDisconnected(AudioSessionDisconnectReason reason)
{
    std::scoped_lock lock(m_lock);
    if (m_owner)
        m_owner->OnDisconnected(int(reason));
    return S_OK;
}
