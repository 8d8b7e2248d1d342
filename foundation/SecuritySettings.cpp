/*
 * Builds the key path from the company and product names and reads one string value below it.
 */
#include "foundation/SecuritySettings.h"

#include <windows.h>

#include "foundation/ProductInfo.h"

CString ReadSecuritySetting(const char* valueName)
{
    CString key;
    try {
        key.Format("SOFTWARE\\%s\\%s\\Security", GetCompanyName().GetString(),
                   GetProductName(false).GetString());
    } catch (int) {
        return CString(); // no application key without the names
    }
    char value[256];
    DWORD size = sizeof(value);
    // A value too long for the 256 bytes, terminator included, fails here and reads as empty.
    if (RegGetValueA(HKEY_CURRENT_USER, key, valueName, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return CString();
    CString text(value);
    SecureZeroMemory(value, sizeof(value));
    return text;
}
