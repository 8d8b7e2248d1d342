#pragma once
// The sound devices the user can choose, by kind: 1 input (wave-in), 2 output
// (wave-out), 3 mixer. Settings store a device's product name, never its
// number, because Windows renumbers devices when one comes or goes; the
// number is looked up afresh each time it is needed. Devices whose names say
// "modem" or "totalrecorder" are no sound devices a user would talk through
// and are never listed; of two devices with one name the first is listed.
//
// The system's enumeration is a seam so the filtering can be tested with a
// device table of our own.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IAudioDeviceEnumerator
{
public:
    virtual ~IAudioDeviceEnumerator() = default;
    // kind 1, 2 or 3.
    virtual int Count(int kind) = 0;
    // The product name as the driver reports it; false when its capabilities
    // cannot be read.
    virtual bool ProductName(int kind, unsigned id, std::string& name) = 0;
};

// The system's devices (winmm on Windows, none elsewhere), or the
// enumerator a test installed; null restores the system's.
IAudioDeviceEnumerator& AudioDeviceEnumerator();
void SetAudioDeviceEnumerator(IAudioDeviceEnumerator* enumerator);

class CAudioDevice
{
public:
    CAudioDevice(std::string name, uint32_t id) : m_name(std::move(name)), m_id(id) {}
    virtual ~CAudioDevice() = default;

    const std::string& Name() const { return m_name; }
    uint32_t Id() const { return m_id; }

    // The number of the named device now. A name not listed is replaced by
    // the default device's name ("" when the kind has none) and its number
    // (-1 when none) is returned. Kinds other than 1..3 give 0.
    static int GetDeviceId(int kind, std::string& name);
    // "" when the number is not listed now.
    static std::string GetDeviceName(int kind, uint32_t id);

private:
    std::string m_name;
    uint32_t m_id;
};

class CAudioDeviceList
{
public:
    CAudioDeviceList() = default;
    CAudioDeviceList(const CAudioDeviceList&) = delete;
    CAudioDeviceList& operator=(const CAudioDeviceList&) = delete;

    void FillInputDevices() { FillKind(1); }
    void FillOutputDevices() { FillKind(2); }
    void FillMixerDevices() { FillKind(3); }
    void Fill(int kind);
    void Clear();
    // Enters a device unless its name or number is listed already; false always.
    bool Add(const std::string& name, uint32_t id);

    int GetCount() const { return int(m_byId.size()); }
    std::string GetName(int index) const;
    uint32_t GetId(int index) const;
    bool Contains(const std::string& name) const { return m_byName.count(name) != 0; }
    bool LookupName(const std::string& name, const CAudioDevice*& device) const;
    bool LookupId(uint32_t id, const CAudioDevice*& device) const;
    // The first name holding "headset" in any case; name untouched when none.
    bool FindHeadset(std::string& name) const;
    bool FindNonHeadset(std::string& name) const;
    bool Equals(const CAudioDeviceList& other) const;

    int DefaultInputId() const { return m_defaultInput; }
    int DefaultOutputId() const { return m_defaultOutput; }
    int DefaultMixerId() const { return m_defaultMixer; }

private:
    void FillKind(int kind);

    int m_defaultInput = -1;
    int m_defaultOutput = -1;
    int m_defaultMixer = -1;
    std::map<std::string, std::shared_ptr<CAudioDevice>> m_byName;
    std::map<uint16_t, std::shared_ptr<CAudioDevice>> m_byId; // the low 16 bits
    std::vector<std::string> m_names;
    std::vector<uint32_t> m_ids;
};

// What a device choice offers now: the names of a fresh list of the kind, in
// the system's order.
std::vector<std::string> ListDeviceNames(int kind);

// A recording driver that taps the output is installed.
bool IsTotalRecorderPresent();
// The wave mapper's preferred output device; false when it names none.
bool GetPreferredOutputDevice(int* id, std::string* name);
bool SetPreferredOutputDevice(int id);
