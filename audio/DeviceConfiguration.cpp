/*
 * Converts the device corrections and microphone timings to XML text and back. Save writes
 * Version, MicSpecific and DeviceSpecific in that order, and Load searches forward in the same
 * order, so the two must change together. Device keys become element names through EscapeName and
 * return through UnescapeName, and fractions travel as whole numbers of 10^-12.
 * CConfiguredMicTimings gives locked access to the microphone table of such a configuration.
 */
#include "audio/DeviceConfiguration.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// 0.25 is stored as 250000000000, so the text holds no decimal point.
constexpr double kUnits = 1e12;

// std::from_chars accepts neither leading white space nor a plus sign, so both are removed first.
std::string_view SkipSpace(std::string_view text)
{
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    return text;
}

// The leading number of the text, as a scanf conversion takes it; 0 when there is none.
template <class T> T ParseNumber(const std::string& text)
{
    const std::string_view t = SkipSpace(text);
    T value = 0;
    const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    // Text after the number is ignored, so "12abc" gives 12. A number too large for T gives 0, not
    // the limit, and so does a minus sign when T is unsigned.
    return result.ec == std::errc() ? value : T(0);
}

template <class T> T ChildNumber(const CXmlElement& element)
{
    // An element that was not found counts as 0, which lets Load read a record with fields left
    // out.
    return element ? ParseNumber<T>(element.Text()) : T(0);
}

// value x 10^12 truncated toward zero, kept inside the integer's range.
template <class T> T ToUnits(double value)
{
    const double scaled = std::trunc(value * kUnits);
    // Only NaN differs from itself. It has to go before the cast, as converting it or an
    // out-of-range double to an integer is undefined.
    if (!(scaled == scaled)) {
        return 0;
    }
    if (scaled <= double(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    // The largest 64-bit integers round up when made a double, for int64_t to 2^63, which no
    // longer fits. Hence >= and not >.
    if (scaled >= double(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return T(scaled);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

CDeviceConfiguration::CDeviceConfiguration(CDeviceTable& devices) : m_devices(devices) {}

// Letters and digits stay, and each other byte becomes its hex code: "a b" gives "a_x0020_b". The
// underscore is escaped too, as "_x005f_", so an underscore in the result always begins or ends an
// escape.
std::string CDeviceConfiguration::EscapeName(const std::string& key)
{
    std::string name;
    // The unsigned type keeps bytes above 127 from turning negative. Their code stays within four
    // digits, and the seven characters and the terminator exactly fill the buffer.
    for (unsigned char c : key) {
        if (IsAsciiAlnum(c)) {
            name += char(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "_x%.4x_", unsigned(c));
            name += escape;
        }
    }
    return name;
}

std::string CDeviceConfiguration::UnescapeName(const std::string& name)
{
    std::string key;
    size_t i = 0;
    while (i < name.size()) {
        // An escape is seven characters long, so a shorter rest cannot be one, and the digits at i
        // + 2 to i + 5 stay inside the name. "_x0041_" gives 65, the letter A, and i moves on by
        // 7; what does not decode is copied one character at a time.
        if (name[i] == '_' && name.size() - i > 6) {
            int value = 0;
            bool hex = true;
            for (size_t k = i + 2; k < i + 6; ++k) {
                const int d = HexDigit(name[k]);
                hex = hex && d >= 0;
                value = value * 16 + (d < 0 ? 0 : d);
            }
            // A byte of 0 would cut the key short where it is used as text.
            if (hex && value > 0 && value < 256) {
                key += char(value);
                i += 7;
                continue;
            }
        }
        key += name[i++];
    }
    return key;
}

void CDeviceConfiguration::Load(const std::string& text)
{
    m_devices.RemoveAll();
    m_versionHigh = 0;
    m_versionLow = 0;
    CXmlDocument doc;
    // Empty or unreadable text ends here, with no devices and version 0.0.
    if (text.empty() || !doc.Load(text, kLimits)) {
        return;
    }
    // Each search goes on from the element the previous one found, as the
    // kit that wrote these files read them.
    CXmlElement at;
    if (const CXmlElement version = doc.FindElement("Version")) {
        at = version;
        // The two numbers are matched by walking the children, so here neither their order nor
        // their letter case matters.
        for (CXmlElement child = version.FirstChild(); child; child = child.NextSibling()) {
            const CString name(child.Name().c_str());
            if (name.CompareNoCase("VersionHigh") == 0) {
                m_versionHigh = ParseNumber<int32_t>(child.Text());
            } else if (name.CompareNoCase("VersionLow") == 0) {
                m_versionLow = ParseNumber<int32_t>(child.Text());
            }
        }
    }
    // Without a Version element there is no starting point yet, and the search covers the document
    // from its beginning.
    if (const CXmlElement mics = at ? doc.FindElement("MicSpecific", at) : doc.FindElement("MicSpecific")) {
        at = mics;
        for (CXmlElement entry = mics.FirstChild(); entry; entry = entry.NextSibling()) {
            TMicTiming timing;
            CXmlElement cursor;
            // The cursor moves only when a field is found, so a missing one reads as 0 and the
            // next search starts from the same place. The calls below must therefore keep the
            // order in which Save writes the fields.
            auto next = [&](const char* name) {
                const CXmlElement found = cursor ? entry.FindChild(name, cursor) : entry.FindChild(name);
                if (found) {
                    cursor = found;
                }
                return found;
            };
            // StepSize is read unsigned and the time lines signed, matching Save. A stored
            // 10000000000 becomes 0.01.
            timing.StepSize = float(double(ChildNumber<uint64_t>(next("StepSize"))) / kUnits);
            timing.TimeLine1 = float(double(ChildNumber<int64_t>(next("TimeLine1"))) / kUnits);
            timing.TimeLine2 = float(double(ChildNumber<int64_t>(next("TimeLine2"))) / kUnits);
            m_microphones.Insert(CString(UnescapeName(entry.Name()).c_str()), timing);
        }
    }
    if (const CXmlElement devices =
            at ? doc.FindElement("DeviceSpecific", at) : doc.FindElement("DeviceSpecific")) {
        for (CXmlElement entry = devices.FirstChild(); entry; entry = entry.NextSibling()) {
            const CXmlElement record = entry.FindChild("SpeakerMicCorrection");
            if (!record) {
                continue;
            }
            TSpeakerMicCorrection value;
            CXmlElement cursor;
            auto next = [&](const char* name) {
                const CXmlElement found = cursor ? record.FindChild(name, cursor) : record.FindChild(name);
                if (found) {
                    cursor = found;
                }
                return found;
            };
            value.MicGain = ChildNumber<int32_t>(next("MicGain"));
            value.fCorrection = double(ChildNumber<uint64_t>(next("fCorrection"))) / kUnits;
            value.iFrames = ChildNumber<int32_t>(next("iFrames"));
            // Any positive number counts as on and is kept as 1; zero, a negative or a missing
            // value is off.
            value.bBoostEnabled = ChildNumber<int32_t>(next("bBoostEnabled")) > 0 ? 1 : 0;
            m_devices.Insert(CString(UnescapeName(entry.Name()).c_str()), value);
        }
    }
    // Device values of engines before 5.14 were measured another way.
    if (m_versionHigh <= 5 && m_versionLow < 14) {
        // Microphone timings read above are kept. A file without a Version element counts as 0.0
        // and so loses its device values here.
        m_devices.RemoveAll();
    }
}

std::string CDeviceConfiguration::Save(int versionHigh, int versionLow)
{
    // The devices decide whether anything is written: with none, the result is empty even when
    // microphone timings are held.
    if (m_devices.GetCount() == 0) {
        return std::string();
    }
    CXmlWriter w;
    w.Open("Version");
    w.Element("VersionHigh", std::to_string(versionHigh));
    w.Element("VersionLow", std::to_string(versionLow));
    w.Close();

    w.Open("MicSpecific");
    CString key;
    TMicTiming timing;
    for (bool more = m_microphones.GetFirst(key, timing); more;
         more = m_microphones.LookupNext(key, timing)) {
        w.Open(EscapeName(key.GetString()));
        // A negative step would be stored as 0 by the unsigned conversion, while the time lines
        // keep their sign.
        w.Element("StepSize", std::to_string(ToUnits<uint64_t>(timing.StepSize)));
        w.Element("TimeLine1", std::to_string(ToUnits<int64_t>(timing.TimeLine1)));
        w.Element("TimeLine2", std::to_string(ToUnits<int64_t>(timing.TimeLine2)));
        w.Close();
    }
    w.Close();

    w.Open("DeviceSpecific");
    TSpeakerMicCorrection value;
    for (bool more = m_devices.GetFirst(key, value); more; more = m_devices.LookupNext(key, value)) {
        w.Open(EscapeName(key.GetString()));
        w.Open("SpeakerMicCorrection");
        w.Element("MicGain", std::to_string(value.MicGain));
        w.Element("fCorrection", std::to_string(ToUnits<uint64_t>(value.fCorrection)));
        w.Element("iFrames", std::to_string(value.iFrames));
        w.Element("bBoostEnabled", value.bBoostEnabled ? "1" : "0");
        w.Close();
        w.Close();
    }
    w.Close();
    return w.Text();
}

bool CConfiguredMicTimings::Lookup(const std::string& key, TMicTiming& record)
{
    // Lookup and Store share this lock. Load and Save of the configuration do not take it, so
    // whoever calls them must keep them from running alongside these two.
    std::scoped_lock lock(m_lock);
    return m_configuration.Microphones().Lookup(CString(key.c_str()), record);
}

void CConfiguredMicTimings::Store(const std::string& key, const TMicTiming& record)
{
    std::scoped_lock lock(m_lock);
    m_configuration.Microphones().Insert(CString(key.c_str()), record);
}
