/*
 * Sorts a list control by one column under a choice of comparison rules. The constructor swaps
 * each row's item data for a pointer to a record with the cell's text, image and former data; Sort
 * has the control hand these pointers to CompareItems, which leaves the rule to Compare. The
 * destructor puts the former data back and frees the records. Until then rows must not be added
 * with data of their own, as the destructor takes every non-null value for a record.
 */
#include "controls/SortClass.h"

#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Long and short forms have positions of their own: "monday" is 3 and "mon" 4, both between "sun"
// at 2 and "tuesday" at 5.
const char* const kDays[] = {"sunday", "sun",      "monday", "mon",    "tuesday", "tue",      "wednesday",
                             "wed",    "thursday", "thu",    "friday", "fri",     "saturday", "sat"};
const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};

// Lives on Sort's stack, which is long enough because SortItems returns only when the sorting is
// done.
struct TSortParam
{
    bool ascending;
    int type;
};

// One sort at a time: its settings are the process's.
HWND g_progressWindow = nullptr;
UINT g_progressMessage = 0;
bool g_progressSend = false;
HANDLE g_cancelEvent = nullptr;
int g_highestRow = 0;

// Compares instead of subtracting, which could overflow; also brings string comparison results
// down to -1, 0 or 1.
template <typename T> int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The text is taken by value, so lowering its case leaves the record's key alone. A text not in
// the table gets the last position, 14 for days.
template <size_t N> int NamePosition(const char* const (&names)[N], CString text)
{
    text.MakeLower();
    for (size_t i = 0; i < N; ++i) {
        if (text == names[i])
            return static_cast<int>(i) + 1;
    }
    return static_cast<int>(N);
}

bool ParseDate(const CString& text, double* date)
{
    // This call only measures, terminator included. The buffer holds at least one zero character
    // even when it fails.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(length > 0 ? length : 1));
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return SUCCEEDED(::VarDateFromStr(wide.data(), LOCALE_USER_DEFAULT, 0, date));
}

long long Read64(const CString& text)
{
    long long value = 0;
    // a text that is no number counts as 0
    if (std::sscanf(text, "%lld", &value) != 1)
        return 0;
    return value;
}

// Texts without a dash come before ranges. Ranges go by their numbers, so "5-10" follows "5-9",
// the reverse of their text order.
int CompareRanges(const CString& a, const CString& b)
{
    const int dashA = a.Find('-');
    const int dashB = b.Find('-');
    if (dashA < 0 && dashB < 0)
        return Sign(std::strcmp(a, b), 0);
    if (dashB < 0)
        return 1;
    if (dashA < 0)
        return -1;
    const int first = Sign(std::atoi(a.Left(dashA)), std::atoi(b.Left(dashB)));
    if (first != 0)
        return first;
    return Sign(std::atoi(a.Mid(dashA + 1)), std::atoi(b.Mid(dashB + 1)));
}

// The last two characters lead: "AB12" becomes "12AB" and so follows "CD05", which becomes "05CD".
CString CodeKey(const CString& text)
{
    return text.Right(2) + text.Left(2);
}

} // namespace

CSortClass::CSortClass(CListCtrl* list, int column, HWND progressWindow, UINT progressMessage, bool send,
                       HANDLE cancelEvent)
    : m_list(list)
{
    const int count = m_list->GetItemCount();
    m_items.reserve(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        LVITEMA item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        item.iSubItem = column;
        m_list->GetItem(&item);
        auto* record = new TSortItem;
        record->data = static_cast<LPARAM>(m_list->GetItemData(row));
        record->key = m_list->GetItemText(row, column);
        record->image = item.iImage;
        // The position before sorting, which CompareItems reports as progress.
        record->row = row;
        // SortItems passes item data to the callback, so the record has to sit there.
        m_list->SetItemData(row, reinterpret_cast<DWORD_PTR>(record));
        m_items.push_back(record);
    }
    g_progressWindow = progressWindow;
    g_progressMessage = progressMessage;
    g_progressSend = send;
    g_cancelEvent = cancelEvent;
}

CSortClass::~CSortClass()
{
    const int count = m_list->GetItemCount();
    for (int row = 0; row < count; ++row) {
        auto* record = reinterpret_cast<TSortItem*>(m_list->GetItemData(row));
        if (record != nullptr)
            m_list->SetItemData(row, static_cast<DWORD_PTR>(record->data));
    }
    for (TSortItem* record : m_items)
        delete record;
}

void CSortClass::Sort(bool ascending, int type)
{
    g_highestRow = 0;
    TSortParam param{ascending, type};
    m_list->SortItems(&CSortClass::CompareItems, reinterpret_cast<DWORD_PTR>(&param));
}

int CSortClass::Compare(int type, const TSortItem& a, const TSortItem& b)
{
    switch (type) {
    case kNumber:
        return Sign(std::atol(a.key), std::atol(b.key));
    case kTextNoCase:
        return Sign(a.key.CompareNoCase(b.key), 0);
    case kDate: {
        double da = 0, db = 0;
        if (!ParseDate(a.key, &da) || !ParseDate(b.key, &db))
            return 0;
        return Sign(da, db);
    }
    case kDecimal:
        return Sign(std::atof(a.key), std::atof(b.key));
    case kDayName:
        return NamePosition(kDays, a.key) - NamePosition(kDays, b.key);
    case kMonthName:
        return NamePosition(kMonths, a.key) - NamePosition(kMonths, b.key);
    case kRange:
        return CompareRanges(a.key, b.key);
    case kTwoPartCode:
        return Sign(CodeKey(a.key).CompareNoCase(CodeKey(b.key)), 0);
    case kTextThenImage: {
        // The image decides only between equal texts.
        const int r = Sign(a.key.CompareNoCase(b.key), 0);
        return r != 0 ? r : Sign(a.image, b.image);
    }
    case kNumberThenImage: {
        const int r = Sign(std::atol(a.key), std::atol(b.key));
        return r != 0 ? r : Sign(a.image, b.image);
    }
    case kNumber64:
        return Sign(Read64(a.key), Read64(b.key));
    case kItemData:
        return Sign(a.data, b.data);
    default:
        return 0;
    }
}

int CALLBACK CSortClass::CompareItems(LPARAM first, LPARAM second, LPARAM parameter)
{
    // Once cancelled, comparisons say equal and the sort runs out in no defined order. This needs
    // a manual-reset event: the first successful wait would clear an auto-reset one and sorting
    // would go on.
    if (g_cancelEvent != nullptr && ::WaitForSingleObject(g_cancelEvent, 0) == WAIT_OBJECT_0)
        return 0;
    const auto* param = reinterpret_cast<const TSortParam*>(parameter);
    const auto* a = reinterpret_cast<const TSortItem*>(first);
    const auto* b = reinterpret_cast<const TSortItem*>(second);
    if (param->type < kNumber || param->type > kItemData)
        return 0;
    int r = Compare(param->type, *a, *b);
    if (!param->ascending)
        r = -r;
    // Only a row beyond the highest so far is reported, so the numbers rise: rows 1, 3, 2, 5 give
    // messages for 1, 3 and 5. Sending waits for the window, posting doesn't.
    if (g_progressWindow != nullptr && g_progressMessage != 0 && b->row > g_highestRow) {
        g_highestRow = b->row;
        if (g_progressSend)
            ::SendMessage(g_progressWindow, g_progressMessage, static_cast<WPARAM>(b->row), 0);
        else
            ::PostMessage(g_progressWindow, g_progressMessage, static_cast<WPARAM>(b->row), 0);
    }
    return r;
}
