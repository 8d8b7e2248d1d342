/*
 * Builds lists of the sound devices present and translates between their names and numbers. A list
 * is filled from the current enumerator, which can be replaced, and leaves out devices whose names
 * mark them as unsuitable. Names and ids are kept in parallel vectors for access by index and in
 * two maps for lookup. The static helpers fill a fresh list on each call, so their answers follow
 * the numbering of that moment.
 */
#include "audio/AudioDeviceList.h"

#include <algorithm>
#include <cctype>

namespace {

IAudioDeviceEnumerator* g_enumerator = nullptr;

std::string Lower(const std::string& s)
{
    std::string out = s;
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // accented letters can give.
    for (auto& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(const std::string& s)
{
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a]))
        ++a;
    while (b > a && blank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

bool NeverOffered(const std::string& lowered)
{
    return lowered.find("modem") != std::string::npos || lowered.find("totalrecorder") != std::string::npos;
}

} // namespace

IAudioDeviceEnumerator& SystemAudioDeviceEnumerator();

IAudioDeviceEnumerator& AudioDeviceEnumerator()
{
    return g_enumerator ? *g_enumerator : SystemAudioDeviceEnumerator();
}

// Null brings back the system enumerator. The pointer is borrowed, so the object must live as long
// as it is installed.
void SetAudioDeviceEnumerator(IAudioDeviceEnumerator* enumerator)
{
    g_enumerator = enumerator;
}

// Kinds are 1 input, 2 output and 3 mixer; any other value leaves the list as it was.
void CAudioDeviceList::Fill(int kind)
{
    if (kind >= 1 && kind <= 3)
        FillKind(kind);
}

void CAudioDeviceList::FillKind(int kind)
{
    Clear();
    int& defaultId = kind == 1 ? m_defaultInput : kind == 2 ? m_defaultOutput : m_defaultMixer;
    defaultId = -1;
    auto& source = AudioDeviceEnumerator();
    const int count = source.Count(kind);
    for (int id = 0; id < count; ++id) {
        std::string name;
        if (!source.ProductName(kind, unsigned(id), name))
            continue;
        // Skipped devices still use up their number, so index and id can differ: if device 0 is a
        // modem, device 1 sits at index 0 with id 1.
        if (NeverOffered(Lower(name)))
            continue;
        // The default is the first device offered, or -1 when there is none.
        if (defaultId == -1)
            defaultId = id;
        // Output names are kept as reported: stored names were saved that way.
        Add(kind == 2 ? name : Trim(name), uint32_t(id));
    }
}

void CAudioDeviceList::Clear()
{
    m_byName.clear();
    m_byId.clear();
    m_names.clear();
    m_ids.clear();
}

bool CAudioDeviceList::Add(const std::string& name, uint32_t id)
{
    const auto key = uint16_t(id & 0xFFFF);
    // The first device wins: a later one with the same name or the same low 16 bits of id is left
    // out of all four containers. Ids 3 and 0x10003 would collide.
    if (m_byName.count(name) || m_byId.count(key))
        return false;
    auto device = std::make_shared<CAudioDevice>(name, id);
    m_byName[name] = device;
    m_byId[key] = device;
    m_names.push_back(name);
    m_ids.push_back(id);
    return false;
}

std::string CAudioDeviceList::GetName(int index) const
{
    return index >= 0 && size_t(index) < m_names.size() ? m_names[size_t(index)] : std::string();
}

uint32_t CAudioDeviceList::GetId(int index) const
{
    // An index out of range gives 0, which is also a real device number, so check it against
    // GetCount first.
    return index >= 0 && size_t(index) < m_ids.size() ? m_ids[size_t(index)] : 0;
}

bool CAudioDeviceList::LookupName(const std::string& name, const CAudioDevice*& device) const
{
    const auto it = m_byName.find(name);
    if (it == m_byName.end())
        return false;
    // The list owns the device, so the pointer must not be used after the list is cleared or
    // destroyed. On a miss it is left unchanged.
    device = it->second.get();
    return true;
}

bool CAudioDeviceList::LookupId(uint32_t id, const CAudioDevice*& device) const
{
    const auto it = m_byId.find(uint16_t(id & 0xFFFF));
    if (it == m_byId.end())
        return false;
    device = it->second.get();
    return true;
}

bool CAudioDeviceList::FindHeadset(std::string& name) const
{
    for (const auto& n : m_names)
        if (Lower(n).find("headset") != std::string::npos) {
            name = n;
            return true;
        }
    return false;
}

bool CAudioDeviceList::FindNonHeadset(std::string& name) const
{
    for (const auto& n : m_names)
        if (Lower(n).find("headset") == std::string::npos) {
            name = n;
            return true;
        }
    return false;
}

bool CAudioDeviceList::Equals(const CAudioDeviceList& other) const
{
    if (GetCount() != other.GetCount())
        return false;
    // Names are unique within a list, so equal counts and every name found with the same id prove
    // the sets equal; order plays no part.
    for (const auto& [name, device] : m_byName) {
        const CAudioDevice* there = nullptr;
        if (!other.LookupName(name, there) || there->Id() != device->Id())
            return false;
    }
    return true;
}

int CAudioDevice::GetDeviceId(int kind, std::string& name)
{
    if (kind < 1 || kind > 3)
        return 0;
    CAudioDeviceList list;
    list.Fill(kind);
    const CAudioDevice* device = nullptr;
    if (list.LookupName(name, device))
        return int(device->Id());
    const int fallback = kind == 1   ? list.DefaultInputId()
                         : kind == 2 ? list.DefaultOutputId()
                                     : list.DefaultMixerId();
    const CAudioDevice* def = nullptr;
    // An unknown name is replaced by the default device's name, which tells the caller about the
    // substitution. With no devices the name becomes empty and the result is -1.
    name = fallback >= 0 && list.LookupId(uint32_t(fallback), def) ? def->Name() : std::string();
    return fallback;
}

std::string CAudioDevice::GetDeviceName(int kind, uint32_t id)
{
    CAudioDeviceList list;
    list.Fill(kind);
    const CAudioDevice* device = nullptr;
    return list.LookupId(id, device) ? device->Name() : std::string();
}

std::vector<std::string> ListDeviceNames(int kind)
{
    CAudioDeviceList list;
    list.Fill(kind);
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetName(i));
    return names;
}

bool IsTotalRecorderPresent()
{
    // Asks the enumerator directly, because a filled list has already dropped the names searched
    // for here.
    auto& source = AudioDeviceEnumerator();
    const int count = source.Count(2);
    for (int id = 0; id < count; ++id) {
        std::string name;
        if (source.ProductName(2, unsigned(id), name) &&
            Lower(name).find("totalrecorder") != std::string::npos)
            return true;
    }
    return false;
}
