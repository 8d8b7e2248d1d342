/*
 * Keeps the usage counters in memory and mirrors them in the application's profile. Load brings
 * the stored values in, Increment raises one and writes it through, and Reset zeroes memory and
 * registry together. The public index, the value name and the array slot are tied by Slot, because
 * index 10 has a name entry but no storage.
 */
#include "app/UsageStatistics.h"

#include <ctime>

#include "framework/WinApp.h"

namespace {

// Names by index; index 10 names nothing.
const char* const kNames[] = {"Starts",    "ManStops",        "Crashes",       "AutoStops", "LogonOk",
                              "LogonFail", "StartPSTN",       "StartP2P",      "ConnPSTN",  "ConnP2P",
                              "Unknown",   "StartClick2Call", "ConnClick2Call"};
constexpr char kSection[] = "Stats";

} // namespace

CWinApp* CUsageStatistics::App() const
{
    return m_app ? m_app : AfxGetApp();
}

// Closes the gap at index 10: 9 stays 9, 11 becomes 10 and 12 becomes 11, which fits the twelve
// counters. Callers must test for -1 before using the result as an array index.
int CUsageStatistics::Slot(unsigned index)
{
    if (index <= 9)
        return static_cast<int>(index);
    if (index == 11 || index == 12)
        return static_cast<int>(index) - 1;
    return -1;
}

CString CUsageStatistics::GetCounterName(unsigned index)
{
    return index < std::size(kNames) ? CString(kNames[index]) : CString("Unknown");
}

int32_t CUsageStatistics::GetCount(unsigned index) const
{
    const int slot = Slot(index);
    return slot < 0 ? 0 : m_counts[slot].load();
}

// A missing value, a wrong type or size, and a stored 0 all count as no start time; the argument
// is then left as it was.
bool CUsageStatistics::ReadStartTime(int64_t& seconds) const
{
    CWinApp* app = App();
    const CUniqueRegKey key(app ? app->GetSectionKey(kSection) : nullptr);
    if (!key)
        return false;
    DWORD type = 0, size = sizeof(seconds);
    int64_t value = 0;
    const bool ok = RegQueryValueExA(key.Get(), "StatStartTime", nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                    type == REG_QWORD && size == sizeof(value) && value != 0;
    if (ok)
        seconds = value;
    return ok;
}

void CUsageStatistics::WriteStartTime(int64_t seconds) const
{
    CWinApp* app = App();
    const CUniqueRegKey key(app ? app->GetSectionKey(kSection) : nullptr);
    if (!key)
        return;
    RegSetValueExA(key.Get(), "StatStartTime", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&seconds),
                   sizeof(seconds));
}

// Has to run before the first Increment: counting would otherwise go on from 0 and overwrite the
// stored total. Without a stored start time the current time is used in memory but not written;
// Increment does that.
void CUsageStatistics::Load()
{
    int64_t stored = 0;
    m_startTime = ReadStartTime(stored) ? stored : int64_t(std::time(nullptr));
    CWinApp* app = App();
    if (!app)
        return;
    for (unsigned index = 0; index < std::size(kNames); ++index) {
        const int slot = Slot(index);
        if (slot >= 0)
            m_counts[slot] = static_cast<int32_t>(app->GetProfileInt(kSection, kNames[index], 0));
    }
    if (const CUniqueRegKey key(app->GetSectionKey(kSection)); key) {
        for (const char* kind : {"Avg", "Best", "Min", "Max"}) {
            for (int wan = 0; wan < 3; ++wan) {
                CString name;
                name.Format("Ping%sWan%d", kind, wan);
                RegDeleteValueA(key.Get(), name);
            }
        }
        RegDeleteValueA(key.Get(), "PingCountWan");
    }
}

void CUsageStatistics::Increment(unsigned index)
{
    int64_t stored = 0;
    // The first count after the stored time is absent opens a new period, so the start time is
    // written along with it.
    if (!ReadStartTime(stored)) {
        m_startTime = std::time(nullptr);
        WriteStartTime(m_startTime.load());
    }
    const int slot = Slot(index);
    CWinApp* app = App();
    if (slot < 0 || !app)
        return;
    app->WriteProfileInt(kSection, kNames[index], ++m_counts[slot]);
}

void CUsageStatistics::Reset()
{
    Reset(std::time(nullptr));
}

void CUsageStatistics::Reset(int64_t now)
{
    m_startTime = now;
    WriteStartTime(now);
    CWinApp* app = App();
    for (unsigned index = 0; index < std::size(kNames); ++index) {
        const int slot = Slot(index);
        if (slot < 0)
            continue;
        // The zero goes to the profile as well, or the next Load would bring the old count back.
        m_counts[slot] = 0;
        if (app)
            app->WriteProfileInt(kSection, kNames[index], 0);
    }
}
