#pragma once
// A company look for the logged-on account, fetched from the service's web
// side: five interface colours and a company name ("clientstyle.aspx"), and a
// logo image kept in the user's data sub-folder ("clientlogo.aspx"). The
// company name becomes the product name shown to the user; the names the
// program is known by to Windows (mutexes, registry keys, messages) stay the
// version resource's. Windows only; the user-interface thread (the logo goes
// through GDI+).
#include <windows.h>

#include "app/ClientStyle.h"
#include "framework/String.h"

// The style of the logged-on user, asked once and kept; false without a user,
// without a whole reply or on an internet error.
bool RequestClientStyle();
void ResetClientStyle();
TClientStyle GetClientStyle();
// The logo, stored as "<company>.png" (or "Logo.png") in the user's data
// sub-folder and scaled down to the wanted height (height in) with its aspect
// kept; the path and the final size come back. A logo the program cannot
// write over is used as it is. A download that is not whole, not an image or
// too large leaves the stored logo alone and answers false.
bool RequestClientLogo(CString& logoPath, int& width, int& height);
