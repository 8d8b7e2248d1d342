#pragma once
// The company look the service's web side gives the logged-on account
// ("clientstyle.aspx"): KEY=VALUE lines of five interface colours and a
// company name, and the file name the company's logo is kept under. The
// reply comes from the network: a colour is "#RRGGBB" or the default, and
// the name never makes a logo leave its folder. Portable; Branding fetches.
#include <cstdint>

#include "framework/String.h"

// A colour as Windows keeps one (COLORREF): red in the low byte.
using ClientColor = uint32_t;
constexpr ClientColor kNoClientColor = 0xFFFFFFFF; // CLR_INVALID
constexpr ClientColor ClientRgb(unsigned r, unsigned g, unsigned b)
{
    return ClientColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

struct TClientStyle
{
    // 0: not loaded
    ClientColor headerBackground = 0;
    ClientColor captionBackground = 0;
    ClientColor captionFont = 0;
    ClientColor linkHover = 0;
    ClientColor contentBackground = 0;
    CString companyName; // empty: not loaded
};

// "#RRGGBB" as a colour; kNoClientColor for any other text.
ClientColor ParseHtmlColor(const char* text);

// The reply's lines as the style they give, with the defaults for what they
// leave out (the company name: the product name).
TClientStyle ReadClientStyleReply(const CString& reply, const CString& productName);

// The company name as the logo's file name ("<company>.png"), or "Logo.png"
// for a name that is empty, long, has a control character or would leave
// the folder.
CString ClientLogoFileName(const CString& company);
