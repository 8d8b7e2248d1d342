/*
 * Settles the options dialog's small decisions from the arguments alone, without touching a window
 * or a stored setting. CalltoStep and CalltoSettingAfter belong together: the first picks the
 * step, the second turns that step and its outcome into the value to store. DeviceMarker and
 * WithoutDeviceMarker are a pair as well and must be given the same text.
 */
#include "dialogs/options/OptionsRules.h"

#include <cctype>

namespace options_rules {

uint32_t SwapHotKeyModifiers(uint32_t modifiers)
{
    if (modifiers > 15)
        return modifiers;
    const uint32_t kept = modifiers & 0xA;
    // Bits 1 and 4 trade places: 6 (CTRL and SHIFT in the system form) becomes 3, and 3 becomes 6
    // again.
    return kept | ((modifiers & 1) << 2) | ((modifiers & 4) >> 2);
}

std::string HotKeyModifierPrefix(uint32_t modifiers)
{
    std::string text;
    if (modifiers & 2)
        text += "CTRL + ";
    if (modifiers & 1)
        text += "ALT + ";
    if (modifiers & 4)
        text += "SHIFT + ";
    return text;
}

int PageToOpen(int stored)
{
    return stored >= 0 && stored < kPageCount ? stored : 0;
}

bool IsMostUsedCountValid(int count)
{
    return count >= kMostUsedMin && count <= kMostUsedMax;
}

bool IsPortValid(long long port)
{
    return port >= 0 && port <= kPortMax;
}

bool PortSettingChanged(bool usedBefore, int portBefore, bool useNow, int portNow)
{
    // A port edited while its use stays off is no change; 3830 to 4000 counts only with the use
    // on.
    return usedBefore != useNow || (useNow && portBefore != portNow);
}

ECalltoStep CalltoStep(bool wished, bool registeredNow)
{
    if (wished)
        return registeredNow ? ECalltoStep::Keep : ECalltoStep::Register;
    return registeredNow ? ECalltoStep::Unregister : ECalltoStep::Nothing;
}

bool CalltoSettingAfter(ECalltoStep step, bool stepSucceeded)
{
    switch (step) {
    case ECalltoStep::Register:
        return stepSucceeded;
    case ECalltoStep::Keep:
        return true;
    case ECalltoStep::Unregister:
        // If giving it back failed, the association is still ours and the setting stays on.
        return !stepSucceeded;
    case ECalltoStep::Nothing:
        return false;
    }
    return false;
}

std::string DeviceMarker(const std::string& notAvailable)
{
    return " (" + notAvailable + ")";
}

std::string WithoutDeviceMarker(const std::string& name, const std::string& notAvailable)
{
    const size_t at = name.find(DeviceMarker(notAvailable));
    return at == std::string::npos ? name : name.substr(0, at);
}

bool KeepDigitsOnly(std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    const bool removed = digits.size() != text.size();
    text = digits;
    return removed;
}

int NatLineText(int natType)
{
    switch (natType) {
    case 1:
        return 797;
    case 2:
        return 798;
    case 3:
        return 799;
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        return 800;
    default:
        return 0;
    }
}

bool ShowsVersionNote(const std::string& specialBuild)
{
    std::string lower;
    // The cast keeps characters above 127 from reaching tolower as negative values, which it does
    // not allow.
    for (char c : specialBuild)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    return !lower.empty() && lower != "beta" && lower != "zantoria edition";
}

} // namespace options_rules
