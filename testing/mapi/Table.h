#pragma once
// A MAPI table over rows copied from the model when it was opened: the
// stores table of a session, or a folder's contents table.
#include "testing/mapi/StubBases.h"

#include <vector>

class CTestTable : public CTableStubs
{
public:
    // `contents`: a folder's contents table, whose column setting and row
    // reads are steps a test can fail and whose reads are counted.
    CTestTable(std::vector<TPropList> rows, bool contents);

    STDMETHODIMP SetColumns(LPSPropTagArray columns, ULONG flags) override;
    STDMETHODIMP SortTable(LPSSortOrderSet sort, ULONG flags) override;
    STDMETHODIMP QueryRows(LONG count, ULONG flags, LPSRowSet* rows) override;

private:
    std::vector<TPropList> m_rows;
    std::vector<ULONG> m_columns;
    std::size_t m_cursor = 0;
    bool m_contents;
};
