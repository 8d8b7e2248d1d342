#pragma once
// The one way the program opens a link that came from outside (a skin, a web
// page, a message, a server reply): only web addresses (http, https) and mail
// addresses (mailto) are opened, and call addresses (callto) only where the
// caller means a call. File paths, programs, network shares and every other
// scheme are refused, so no text can make a click start a program or open a
// file. The check is portable; the opening goes to the shell, or to the opener
// a test installs in its place.
#include "framework/String.h"

enum class ExternalLinkKind
{
    Refused = 0,
    Http,
    Https,
    Mailto,
    Callto,
};

// What the link is, given whether a call address is welcome here.
ExternalLinkKind ClassifyExternalLink(const char* link, bool callMeant = false);

// Opens an allowed link with the shell's "open" verb and the show command
// given (SW_SHOWNORMAL when none); false when the link is refused or the
// shell could not open it. Refusals leave a line in *reason when given.
bool OpenExternalLink(const char* link, bool callMeant = false, int showCommand = -1,
                      CString* reason = nullptr);

// The seam: tests install an opener that records instead of opening (null
// restores the shell). Called only for links that passed the check.
using ExternalLinkOpener = bool (*)(const char* link, int showCommand);
void SetExternalLinkOpener(ExternalLinkOpener opener);
