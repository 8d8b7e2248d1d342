/*
 * Wraps a std::vector of CString behind int indexes. Calls that take an index check it with
 * InRange or a sign test, and Pos then turns it into the vector's unsigned type. Reads through
 * GetAt fall back on one shared blank string, while ElementAt hands out a reference to a real
 * element. Calls that change the length can move the elements, so references and iterators taken
 * earlier must not be used afterwards.
 */
#pragma once
// CStringArray: an indexed list of CString, for the code that hands string
// lists around by this name. Out-of-range indexes are ignored by the changing
// calls and read as an empty string.

#include "framework/String.h"

#include <vector>

class CStringArray
{
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    int GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return m_items.empty(); }

    const CString& GetAt(int index) const { return InRange(index) ? m_items[Pos(index)] : Blank(); }
    const CString& operator[](int index) const { return GetAt(index); }
    // A writable reference needs a real element, so at() throws std::out_of_range for a bad index,
    // and -1 becomes a huge position that throws too. On a non-const array operator[] comes here,
    // even for a plain read.
    CString& ElementAt(int index) { return m_items.at(Pos(index)); }
    CString& operator[](int index) { return ElementAt(index); }
    void SetAt(int index, const CString& value)
    {
        if (InRange(index))
            m_items[Pos(index)] = value;
    }
    // Grows the array as needed.
    void SetAtGrow(int index, const CString& value)
    {
        if (index < 0)
            return;
        if (index >= GetSize())
            m_items.resize(Pos(index) + 1);
        m_items[Pos(index)] = value;
    }

    int Add(const CString& value)
    {
        m_items.push_back(value);
        return GetSize() - 1;
    }
    // Returns the index where the added items begin, which is the old size.
    int Append(const CStringArray& other)
    {
        int first = GetSize();
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
        return first;
    }
    void Copy(const CStringArray& other) { m_items = other.m_items; }
    // An index beyond the end grows the array with empty strings first.
    void InsertAt(int index, const CString& value, int count = 1)
    {
        if (index < 0 || count <= 0)
            return;
        // With 2 items, InsertAt(4, v) first resizes to 4, leaving 2 and 3 empty, then puts v at
        // 4.
        if (index > GetSize())
            m_items.resize(Pos(index));
        m_items.insert(m_items.begin() + index, Pos(count), value);
    }
    void RemoveAt(int index, int count = 1)
    {
        if (!InRange(index) || count <= 0)
            return;
        // The end is cut to the size: with 5 items, RemoveAt(3, 10) removes items 3 and 4.
        int end = index + count < GetSize() ? index + count : GetSize();
        m_items.erase(m_items.begin() + index, m_items.begin() + end);
    }
    void RemoveAll() { m_items.clear(); }
    void SetSize(int size) { m_items.resize(size > 0 ? Pos(size) : 0); }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    bool InRange(int index) const { return index >= 0 && index < GetSize(); }
    static std::size_t Pos(int index) { return static_cast<std::size_t>(index); }
    static const CString& Blank()
    {
        // Static because GetAt returns a reference, which must outlive the call.
        static const CString blank;
        return blank;
    }

    std::vector<CString> m_items;
};
