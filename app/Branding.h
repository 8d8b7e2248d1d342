#pragma once
// A company look for the logged-on account, fetched from the service's web
// side: five interface colours and a company name ("clientstyle.aspx"), and a
// logo image kept in the user's data sub-folder ("clientlogo.aspx"). The
// company name becomes the product name shown to the user; the names the
// program is known by to Windows (mutexes, registry keys, messages) stay the
// version resource's. Windows only; the user-interface thread (the logo goes
// through GDI+).
#include <windows.h>

#include "framework/String.h"

struct TClientStyle
{
    // 0: not loaded
    COLORREF headerBackground = 0;
    COLORREF captionBackground = 0;
    COLORREF captionFont = 0;
    COLORREF linkHover = 0;
    COLORREF contentBackground = 0;
    CString companyName; // empty: not loaded
};

// "#RRGGBB" as a Windows colour; CLR_INVALID for any other text.
COLORREF ParseHtmlColor(const char* text);

// The style of the logged-on user, asked once and kept; false without a user,
// without a whole reply or on an internet error.
bool RequestClientStyle();
void ResetClientStyle();
TClientStyle GetClientStyle();
// The reply's lines as the style they give, with the defaults for what they
// leave out (the company name: the product name).
TClientStyle ReadClientStyleReply(const CString& reply);

// The logo, stored as "<company>.png" (or "Logo.png") in the user's data
// sub-folder and scaled down to the wanted height (height in) with its aspect
// kept; the path and the final size come back. A logo the program cannot
// write over is used as it is. A download that is not whole, not an image or
// too large leaves the stored logo alone and answers false.
bool RequestClientLogo(CString& logoPath, int& width, int& height);
