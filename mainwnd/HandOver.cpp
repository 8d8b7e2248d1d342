/*
 * Plain text rules for links and device names: the link functions return a changed copy, while
 * RematchDeviceName rewrites the caller's name in place.
 */
#include "mainwnd/HandOver.h"

#include <cstring>

CString StripLinkPrefix(const CString& text, const char* scheme)
{
    const CString bare = CString(scheme) + ":";
    for (const char* slashes : {"\\\\", "//"}) {
        const CString full = bare + slashes;
        if (text.Left(full.GetLength()) == full)
            return text.Mid(full.GetLength());
    }
    if (text.Left(bare.GetLength()) == bare)
        return text.Mid(bare.GetLength());
    return text;
}

CString TrimSlashes(const CString& text)
{
    CString trimmed = text;
    trimmed.Trim("/");
    return trimmed;
}

bool DeviceListed(const CString& name, const CStringArray& present)
{
    for (int i = 0; i < present.GetSize(); ++i)
        if (present[i] == name)
            return true;
    return false;
}

bool RematchDeviceName(CString& configured, const CStringArray& present)
{
    // no name is the system's default device, whatever comes or goes
    if (configured.IsEmpty() || DeviceListed(configured, present))
        return false;
    for (int i = 0; i < present.GetSize(); ++i) {
        const CString& name = present[i];
        // List order decides between several partial matches: "USB Audio" against "Speakers", "USB
        // Audio Device" becomes the second.
        if (name.Find(configured) >= 0 || configured.Find(name) >= 0) {
            configured = name;
            return true;
        }
    }
    return false;
}
