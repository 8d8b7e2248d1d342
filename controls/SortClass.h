#pragma once
// CSortClass: sorts a report-view list by the text of one column under one
// of twelve comparison rules. While an object exists every row's item data is
// its sort record (the row's own data is given back by the destructor), so
// the list must not be read for item data until the object is gone.
//
// Progress reports (a message per newly reached row) and cancellation (an
// event that, once signalled, makes every comparison answer "equal") are set
// process-wide by the constructor: one sort at a time, GUI thread only.

#include "framework/CommonCtrls.h"
#include "framework/String.h"

#include <windows.h>

#include <vector>

class CSortClass
{
public:
    enum ESortType
    {
        kNumber = 1,
        kTextNoCase = 2,
        kDate = 3,
        kDecimal = 4,
        kDayName = 5,
        kMonthName = 6,
        kRange = 7,
        kTwoPartCode = 8,
        kTextThenImage = 9,
        kNumberThenImage = 10,
        kNumber64 = 11,
        kItemData = 12,
    };

    struct TSortItem
    {
        LPARAM data = 0;
        CString key;
        int image = 0;
        int row = 0;
    };

    CSortClass(CListCtrl* list, int column, HWND progressWindow = nullptr, UINT progressMessage = 0,
               bool send = false, HANDLE cancelEvent = nullptr);
    virtual ~CSortClass();
    CSortClass(const CSortClass&) = delete;
    CSortClass& operator=(const CSortClass&) = delete;

    void Sort(bool ascending, int type);

    // The rule alone, ascending: negative when a goes first, 0 when equal.
    static int Compare(int type, const TSortItem& a, const TSortItem& b);

private:
    static int CALLBACK CompareItems(LPARAM first, LPARAM second, LPARAM parameter);

    CListCtrl* m_list;
    std::vector<TSortItem*> m_items;
};
