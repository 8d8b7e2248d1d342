// The client style reply ("clientstyle.aspx") as the network may give it:
// every colour of the style is a colour (never "not loaded" and never the
// invalid value), a colour written as "#RRGGBB" reads back the same, the
// company name is the reply's or the product's, and the logo's file name it
// makes stays a plain name of the logo folder.
#include "app/ClientStyle.h"
#include "app/VersionReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckColour(ClientColor colour)
{
    Check(colour != 0 && colour != kNoClientColor && colour <= 0xFFFFFF);
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(colour & 0xFF), unsigned(colour >> 8 & 0xFF),
                  unsigned(colour >> 16 & 0xFF));
    Check(ParseHtmlColor(text) == colour);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CString reply(reinterpret_cast<const char*>(data), int(size));
    const TClientStyle style = ReadClientStyleReply(reply, "Brivora");
    CheckColour(style.headerBackground);
    CheckColour(style.captionBackground);
    CheckColour(style.captionFont);
    CheckColour(style.linkHover);
    CheckColour(style.contentBackground);
    Check(!style.companyName.IsEmpty());
    Check(reply.Find("COMPANY_NAME=") >= 0 || style.companyName == "Brivora");

    const CString logo = ClientLogoFileName(style.companyName);
    Check(logo == "Logo.png" || logo == style.companyName + ".png");
    Check(IsConfinedFileName(logo) && logo.FindOneOf("\\/") < 0);
    // The reply's text as a colour, whatever it is.
    const CString text = reply.Left(16);
    const ClientColor colour = ParseHtmlColor(text);
    Check(colour == kNoClientColor ||
          (colour <= 0xFFFFFF && std::strlen(text.GetString()) == 7 && text[0] == '#'));
    return 0;
}
