/*
 * Serves rows from the table's own copy through a cursor: SetColumns picks what each row returns,
 * SortTable reorders the copy and rewinds, and QueryRows hands out the next batch in MAPI buffers.
 * Columns must be set before reading, since without them the rows carry no values. Contents tables
 * also pass through the provider's failure steps.
 */
#include "testing/mapi/Table.h"

#include <algorithm>
#include <cwchar>

namespace {

// Compares only the property id, so a tag asked for with another type still finds the row's value.
const TPropValue* FindProp(const TPropList& row, ULONG tag)
{
    for (const TPropValue& p : row) {
        if (PROP_ID(p.tag) == PROP_ID(tag))
            return &p;
    }
    return nullptr;
}

} // namespace

CTestTable::CTestTable(std::vector<TPropList> rows, bool contents)
    : m_rows(std::move(rows)), m_contents(contents)
{
}

STDMETHODIMP CTestTable::SetColumns(LPSPropTagArray columns, ULONG)
{
    if (!columns)
        return MAPI_E_INVALID_PARAMETER;
    if (m_contents && CProvider::Get().Fails(TestMapiStepSetColumns))
        return MAPI_E_CALL_FAILED;
    m_columns.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
    return S_OK;
}

STDMETHODIMP CTestTable::SortTable(LPSSortOrderSet sort, ULONG)
{
    if (!sort || sort->cSorts != 1)
        return MAPI_E_NO_SUPPORT;
    const ULONG tag = sort->aSort[0].ulPropTag;
    const bool ascending = sort->aSort[0].ulOrder == TABLE_SORT_ASCEND;
    // Like a store's collation: without regard to case; rows lacking the
    // column come first; equal rows keep their order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const TPropList& a, const TPropList& b) {
        const TPropValue* pa = FindProp(a, tag);
        const TPropValue* pb = FindProp(b, tag);
        const std::wstring& ta = pa ? pa->text : std::wstring();
        const std::wstring& tb = pb ? pb->text : std::wstring();
        // A missing side decides without comparing text: only a present gives 1 - 0 = 1, only b
        // gives -1, and neither gives 0, a tie.
        const int c = (!pa || !pb) ? (pa ? 1 : 0) - (pb ? 1 : 0) : _wcsicmp(ta.c_str(), tb.c_str());
        return ascending ? c < 0 : c > 0;
    });
    m_cursor = 0;
    return S_OK;
}

STDMETHODIMP CTestTable::QueryRows(LONG count, ULONG, LPSRowSet* rows)
{
    if (!rows || count <= 0)
        return MAPI_E_INVALID_PARAMETER;
    *rows = nullptr;
    if (m_contents) {
        // Counted before the failure check, so a read made to fail counts too.
        ++CProvider::Get().m_queryRows;
        if (CProvider::Get().Fails(TestMapiStepQueryRows))
            return MAPI_E_CALL_FAILED;
    }
    // Ten rows with the cursor at 8 and a count of 5 give 2; at the end n is 0 and the call still
    // succeeds, with an empty set.
    const std::size_t n = std::min<std::size_t>(std::size_t(count), m_rows.size() - m_cursor);
    void* block = nullptr;
    if (AllocateBuffer(static_cast<ULONG>(offsetof(SRowSet, aRow) + (n ? n : 1) * sizeof(SRow)), &block) !=
        S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* set = static_cast<LPSRowSet>(block);
    set->cRows = static_cast<ULONG>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const TPropList& source = m_rows[m_cursor + i];
        SRow& row = set->aRow[i];
        void* values = nullptr;
        if (AllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (m_columns.size() ? m_columns.size() : 1)),
                           &values) != S_OK) {
            row.lpProps = nullptr;
            row.cValues = 0;
            continue;
        }
        row.lpProps = static_cast<LPSPropValue>(values);
        row.cValues = static_cast<ULONG>(m_columns.size());
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const TPropValue* p = FindProp(source, m_columns[c]);
            // Strings and bytes are chained to this row's own value block, so they are freed with
            // it. A column without a value keeps its place as a PT_ERROR entry.
            if (!p || !FillValue(*p, row.lpProps[c], values)) {
                row.lpProps[c].ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(m_columns[c]));
                row.lpProps[c].Value.err = MAPI_E_NOT_FOUND;
            }
        }
    }
    m_cursor += n;
    *rows = set;
    return S_OK;
}
