/*
 * Carries the longer methods of the host and owner doubles. Texts come from the string table of
 * the running test program, message boxes are recorded and answered at once, and profile values
 * live as strings in one map. Numbers and texts share that map, so a number written as 7 can be
 * read back as the text "7".
 */
#include "dialogs/options/tests/OptionsDoubles.h"

namespace options_test {

CString FakeHost::LoadText(UINT id)
{
    char text[1024] = {};
    ::LoadStringA(::GetModuleHandleA(nullptr), id, text, sizeof text);
    // An id that is not in the string table leaves the buffer zeroed and gives an empty text.
    return text;
}

int FakeHost::ShowMessage(HWND, const char* text, const char* caption, UINT type)
{
    boxes.push_back({text ? text : "", caption ? caption : "", type});
    return answer;
}

CString FakeHost::SiteUrl(int page)
{
    CString url;
    url.Format("https://www.brivora.test/page%d", page);
    return url;
}

bool FakeHost::UserDataFolder(CString& path)
{
    if (dataFolder.empty())
        return false;
    path = dataFolder.c_str();
    return true;
}

int FakeHost::GetProfileInt(const char* section, const char* name, int defaultValue)
{
    auto found = profile.find(Key(section, name));
    // A stored text must begin with a number, otherwise std::stoi throws.
    return found == profile.end() ? defaultValue : std::stoi(found->second);
}

void FakeHost::WriteProfileInt(const char* section, const char* name, int value)
{
    profile[Key(section, name)] = std::to_string(value);
}

CString FakeHost::GetProfileText(const char* section, const char* name, const char* defaultText)
{
    auto found = profile.find(Key(section, name));
    return found == profile.end() ? CString(defaultText) : CString(found->second.c_str());
}

void FakeHost::WriteProfileText(const char* section, const char* name, const char* text)
{
    profile[Key(section, name)] = text;
}

void FakeHost::RegisterListener(bool add, HWND window, UINT message)
{
    // Counts additions and removals alike, even a removal that finds no entry.
    ++listenerChanges;
    if (add) {
        listeners.emplace_back(window, message);
        return;
    }
    for (auto i = listeners.begin(); i != listeners.end(); ++i)
        if (i->first == window) {
            // Drops the first entry of that window whatever its message; returning at once matters
            // because erase invalidates the iterator.
            listeners.erase(i);
            return;
        }
}

void FakeOwner::StoreOptions(EOptionsPart part, const TOptionsValues& values)
{
    static const char* const names[] = {"general", "privacy",    "notifications", "sound devices",
                                        "hotkeys", "connection", "advanced",      "call settings"};
    // The enum value is the index, so names must keep the order of EOptionsPart.
    Log(std::string("store ") + names[int(part)]);
    stored.push_back(values);
}

} // namespace options_test
