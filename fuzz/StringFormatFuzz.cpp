// Format texts as translation files can supply them, run through CString's
// printf engine (typed arguments, too few and too many), the time formats and
// the string operations that later code applies to such texts.
#include "framework/String.h"
#include "framework/Time.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* format = text.c_str();

    CString s;
    s.Format(format, 42, "text", 3.25, L"wide", -1LL, static_cast<void*>(nullptr), 'c', CString("cs"), 1e300);
    s.AppendFormat(format);
    s.AppendFormat(format, 7u, -0.0, "x");
    (void)CTimeSpan(-123456).Format(format);
    (void)CTime(1700000000).FormatGmt(format);

    CString t(format);
    (void)t.CompareNoCase(s);
    t.MakeUpper();
    t.Replace("%", "%%");
    t.Trim();
    int pos = 0;
    for (int n = 0; pos >= 0 && n < 1000; ++n)
        (void)s.Tokenize(",;% \t", pos);
    return 0;
}
