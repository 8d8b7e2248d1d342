/*
 * Turns UTF-16 text of a given or measured length into a code-page string; null or empty input
 * gives an empty one.
 */
#include "framework/TextConversion.h"

#include <cwchar>

#include "framework/CodePage.h"

CString WideToMultiByteString(const wchar_t* text, int count)
{
    if (!text || count == 0)
        return CString();
    const std::size_t length = count < 0 ? std::wcslen(text) : std::size_t(count);
    return CString(std::string_view(framework::WideToCodePage(text, length)));
}
