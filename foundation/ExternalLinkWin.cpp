/*
 * Opens a link only after ClassifyExternalLink has accepted it, and passes it to the opener held
 * in g_opener, which is the shell unless another was installed.
 */
#include "foundation/ExternalLink.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>

namespace {

bool ShellOpen(const char* link, int showCommand)
{
    const HINSTANCE result = ::ShellExecuteA(nullptr, "open", link, nullptr, nullptr, showCommand);
    // values above 32 mean success
    return reinterpret_cast<intptr_t>(result) > 32;
}

ExternalLinkOpener g_opener = ShellOpen;

} // namespace

void SetExternalLinkOpener(ExternalLinkOpener opener)
{
    g_opener = opener ? opener : ShellOpen;
}

bool OpenExternalLink(const char* link, bool callMeant, int showCommand, CString* reason)
{
    if (ClassifyExternalLink(link, callMeant) == ExternalLinkKind::Refused) {
        if (reason)
            reason->Format("link refused: \"%s\"", link ? link : "");
        return false;
    }
    // Any negative show command becomes SW_SHOWNORMAL; zero is SW_HIDE and goes through unchanged.
    return g_opener(link, showCommand < 0 ? SW_SHOWNORMAL : showCommand);
}
