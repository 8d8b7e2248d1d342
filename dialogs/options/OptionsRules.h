#pragma once
// The decisions of the options dialog and the main window's apply step that
// need no window: hot-key modifier forms and names, the port and "callto"
// rules, the missing-device marker, the area-code filter, the connection's NAT
// line, the page to open and the version note's filter. Portable.
#include <cstdint>
#include <string>

namespace options_rules {

constexpr int kPageCount = 8;
constexpr int kMostUsedMin = 1, kMostUsedMax = 10;
constexpr int kPortMax = 65535;

// The hot-key control's form (1 SHIFT, 4 ALT) and the system's (1 ALT, 4
// SHIFT) differ in bits 1 and 4; CTRL (2) and the fourth bit (8) stay. Values
// above 15 pass unchanged. Its own inverse.
uint32_t SwapHotKeyModifiers(uint32_t modifiers);
// "CTRL + ", "ALT + ", "SHIFT + " as far as set (system form); the Windows key
// is not named.
std::string HotKeyModifierPrefix(uint32_t modifiers);

// A stored page that is no row opens the first.
int PageToOpen(int stored);

bool IsMostUsedCountValid(int count);
bool IsPortValid(long long port);

// The local port changes (and the client logs on again) when "Use port" was
// switched, or it is on and the port differs.
bool PortSettingChanged(bool usedBefore, int portBefore, bool useNow, int portNow);
// The peer-to-peer layer's port: -1 means none fixed.
inline int UdpPortFor(bool use, int port)
{
    return use ? port : -1;
}

// What the apply step does with the "callto" association.
enum class ECalltoStep
{
    Register,   // wished, someone else holds it: take it
    Keep,       // wished and ours already
    Unregister, // not wished, ours: give it back
    Nothing,    // not wished, not ours
};
ECalltoStep CalltoStep(bool wished, bool registeredNow);
// The stored setting after the step: it follows the real registration.
bool CalltoSettingAfter(ECalltoStep step, bool stepSucceeded);

// The name without " (" + marker + ")" and everything after it.
std::string WithoutDeviceMarker(const std::string& name, const std::string& notAvailable);
std::string DeviceMarker(const std::string& notAvailable);

// Every character outside '0'..'9' taken out; true when one was.
bool KeepDigitsOnly(std::string& text);

// The text number of the NAT line of a UDP connection, 0 for none.
int NatLineText(int natType);

// Special builds other than "beta" and "zantoria edition" (any case) show a
// version note.
bool ShowsVersionNote(const std::string& specialBuild);

} // namespace options_rules
