/*
 * Turns the cumulative extents that GDI reports into per-character advances and draws with those,
 * so ink and measured width agree. Blanks at the end count in the returned width but are only
 * filled.
 */
#include "controls/MeasuredText.h"

#include <vector>

int DrawMeasuredText(HDC dc, int x, int y, std::string_view text)
{
    const int n = static_cast<int>(text.size());
    if (n == 0)
        return 0;
    std::vector<INT> ends(static_cast<size_t>(n)), advances(static_cast<size_t>(n));
    SIZE size{0, 0};
    // When measuring fails the text is still drawn, but the width returned is 0.
    if (!::GetTextExtentExPointA(dc, text.data(), n, 0, nullptr, ends.data(), &size)) {
        ::TextOutA(dc, x, y, text.data(), n);
        return 0;
    }
    // Ends of 7, 12 and 18 give advances of 7, 5 and 6.
    for (int i = 0; i < n; ++i)
        advances[static_cast<size_t>(i)] =
            ends[static_cast<size_t>(i)] - (i > 0 ? ends[static_cast<size_t>(i - 1)] : 0);
    const size_t last = text.find_last_not_of(' ');
    const int inked = last == std::string_view::npos ? 0 : static_cast<int>(last) + 1;
    if (inked > 0)
        ::ExtTextOutA(dc, x, y, 0, nullptr, text.data(), static_cast<UINT>(inked), advances.data());
    const int width = ends[static_cast<size_t>(n - 1)];
    if (inked < n && ::GetBkMode(dc) == OPAQUE) {
        TEXTMETRICA tm{};
        ::GetTextMetricsA(dc, &tm);
        const RECT blanks{x + (inked > 0 ? ends[static_cast<size_t>(inked - 1)] : 0), y, x + width,
                          y + tm.tmHeight};
        ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &blanks, "", 0, nullptr);
    }
    return width;
}
