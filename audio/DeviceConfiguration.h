#pragma once
// The voice engine's device configuration: what it learned of the user's
// sound hardware, call after call, and the text ("VoiceEngine.xml") that
// carries it from one call to the next. The file is written by earlier
// engines too, so its layout is kept exactly: three top-level elements and no
// root, element names escaped from the table keys, numbers as integers of
// 10^-12 units.
//
// The text is outside input: it is read by the XML kit under kLimits, and a
// text that breaks them or does not parse loads as an empty file would.
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/String.h"
#include "audio/MicTiming.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsString.h"
#include "voice/SpeakerMicCorrection.h"
#include "xml/XmlDocument.h"

using CMicTable = CMemDbs<CMemDbsString<255, 0>, TMicTiming>;

class CDeviceConfiguration
{
public:
    // The caller keeps files longer than this out; the same bound holds here.
    static constexpr size_t kMaxTextBytes = 30719;
    static constexpr TXmlLimits kLimits{kMaxTextBytes, 8192, 8};

    // devices: the transport's device table, persisted here.
    explicit CDeviceConfiguration(CDeviceTable& devices);
    CDeviceConfiguration(const CDeviceConfiguration&) = delete;
    CDeviceConfiguration& operator=(const CDeviceConfiguration&) = delete;

    // Never fails: what is missing or does not parse stays 0. The device table
    // is emptied first; microphone entries are replaced key by key.
    void Load(const std::string& text);
    // Empty when the device table is empty, whatever the microphone table holds.
    std::string Save(int versionHigh, int versionLow);

    CMicTable& Microphones() { return m_microphones; }
    CDeviceTable& Devices() { return m_devices; }
    int VersionHigh() const { return m_versionHigh; }
    int VersionLow() const { return m_versionLow; }

    // Element names from keys and back.
    static std::string EscapeName(const std::string& key);
    static std::string UnescapeName(const std::string& name);

private:
    CDeviceTable& m_devices;
    CMicTable m_microphones;
    int m_versionHigh = 0;
    int m_versionLow = 0;
};

// The microphones' timing records kept in the configuration's table, so they
// outlast the process when the file is saved. A microphone stores from its
// own thread: the table is only touched under this store's lock, and the
// file must be saved only when no microphone runs.
class CConfiguredMicTimings final : public IMicTimingStore
{
public:
    explicit CConfiguredMicTimings(CDeviceConfiguration& configuration) : m_configuration(configuration) {}
    bool Lookup(const std::string& key, TMicTiming& record) override;
    void Store(const std::string& key, const TMicTiming& record) override;

private:
    CDeviceConfiguration& m_configuration;
    std::mutex m_lock;
};
