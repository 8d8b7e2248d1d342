/*
 * Builds the ANSI strings and arrays that cross to the program's call-back, in blocks taken from
 * one private heap. A string is a header, holding a release function, a reference count and a
 * length, with its characters directly behind it. CAnsiString objects share such a block by
 * counting references, and Share hands a counted reference to a receiver as a bare character
 * pointer. The arrays hold shares of their own and give them back when destroyed. The heap has to
 * be created before the first non-empty string, and destroyed after the last string or array is
 * gone, since freeing goes through g_heap.
 */
#include "dastrel/BoundaryStrings.h"

#include <cstring>
#include <utility>

namespace {

HANDLE g_heap = nullptr;

// The empty string every empty name shares; it is never freed.
struct TEmptyString
{
    // Has the layout of a heap string, header first and text right behind it, so a pointer to this
    // text can be released like any other.
    DastrelStringData data;
    char text[1];
};

// Does nothing, so the count in g_empty never matters and Share need not raise it for an empty
// string.
void WINAPI ReleaseEmpty(DastrelStringData*) {}

TEmptyString g_empty = {{ReleaseEmpty, 1, 0}, {0}};

void WINAPI ReleaseHeapString(DastrelStringData* data)
{
    // The decrement returns the new count, so just one of several concurrent releases sees 0 and
    // frees the block.
    if (InterlockedDecrement(&data->references) == 0)
        HeapFree(g_heap, 0, data);
}

} // namespace

namespace boundary_heap {

bool Create()
{
    // A repeated call keeps the heap that already exists, along with the blocks in it.
    if (!g_heap)
        g_heap = HeapCreate(0, 0, 0);
    return g_heap != nullptr;
}

void Destroy()
{
    // Frees whatever blocks are left in one go; pointers to their text dangle from here on.
    if (g_heap)
        HeapDestroy(g_heap);
    g_heap = nullptr;
}

HANDLE Get()
{
    return g_heap;
}

} // namespace boundary_heap

CAnsiString::CAnsiString(const char* text, int length)
{
    // A zero or negative length leaves m_data null, which is the valid empty string; text is not
    // read then.
    if (length <= 0)
        return;
    // Room for header, text and terminator: a length of 5 takes the header size plus 6 bytes.
    void* block =
        g_heap ? HeapAlloc(g_heap, 0, sizeof(DastrelStringData) + std::size_t(length) + 1) : nullptr;
    if (!block) {
        m_valid = false;
        return;
    }
    m_data = static_cast<DastrelStringData*>(block);
    m_data->release = ReleaseHeapString;
    // This first reference belongs to the object under construction and is dropped by its
    // destructor.
    m_data->references = 1;
    m_data->length = length;
    char* chars = reinterpret_cast<char*>(m_data + 1);
    std::memcpy(chars, text, std::size_t(length));
    chars[length] = '\0';
}

CAnsiString::CAnsiString(const CAnsiString& other) : m_data(other.m_data), m_valid(other.m_valid)
{
    if (m_data)
        InterlockedIncrement(&m_data->references);
}

CAnsiString& CAnsiString::operator=(const CAnsiString& other)
{
    // Taking the copy first makes self-assignment harmless; after the swaps, the copy's destructor
    // releases the old text.
    CAnsiString copy(other);
    std::swap(m_data, copy.m_data);
    std::swap(m_valid, copy.m_valid);
    return *this;
}

CAnsiString::~CAnsiString()
{
    if (m_data)
        m_data->release(m_data);
}

const char* CAnsiString::GetString() const
{
    return m_data ? reinterpret_cast<const char*>(m_data + 1) : g_empty.text;
}

int CAnsiString::GetLength() const
{
    return m_data ? m_data->length : 0;
}

DastrelString CAnsiString::Share() const
{
    // The added reference keeps the text alive after this object is gone, until the receiver
    // releases it.
    if (m_data)
        InterlockedIncrement(&m_data->references);
    return DastrelString{GetString()};
}

CAnsiStringArray::CAnsiStringArray(const std::vector<CAnsiString>& strings)
{
    // A zero-byte block still has an address: a contact without numbers gets a
    // non-null array of length 0.
    void* block = g_heap ? HeapAlloc(g_heap, 0, strings.size() * sizeof(DastrelString)) : nullptr;
    if (!block)
        return;
    m_items = static_cast<DastrelString*>(block);
    m_count = static_cast<int>(strings.size());
    // With its own reference to each text, the array outlives the vector it was built from.
    for (int i = 0; i < m_count; ++i)
        m_items[i] = strings[std::size_t(i)].Share();
}

// Leaves the source with null and 0, so its destructor neither releases the strings nor frees the
// block.
CAnsiStringArray::CAnsiStringArray(CAnsiStringArray&& other) noexcept
    : m_items(std::exchange(other.m_items, nullptr)), m_count(std::exchange(other.m_count, 0))
{
}

CAnsiStringArray::~CAnsiStringArray()
{
    if (!m_items)
        return;
    // The strings are released before the block, because the pointers to them are stored in it.
    for (int i = 0; i < m_count; ++i)
        DastrelStringRelease(&m_items[i]);
    HeapFree(g_heap, 0, m_items);
}

CIntArray::CIntArray(const std::vector<uint32_t>& values)
{
    void* block = g_heap ? HeapAlloc(g_heap, 0, values.size() * sizeof(int)) : nullptr;
    if (!block)
        return;
    m_items = static_cast<int*>(block);
    m_count = static_cast<int>(values.size());
    for (int i = 0; i < m_count; ++i)
        m_items[i] = static_cast<int>(values[std::size_t(i)]);
}

CIntArray::CIntArray(CIntArray&& other) noexcept
    : m_items(std::exchange(other.m_items, nullptr)), m_count(std::exchange(other.m_count, 0))
{
}

CIntArray::~CIntArray()
{
    if (m_items)
        HeapFree(g_heap, 0, m_items);
}

CAnsiString WideToAnsi(const std::wstring& text)
{
    if (text.empty())
        return CAnsiString();
    // The whole string with its terminator, so the size reported counts it too.
    const int wideLength = static_cast<int>(text.size()) + 1;
    // With no output buffer the call just measures: "abc" in a single-byte code page gives 4,
    // terminator included, and strlen below brings the length back to 3.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), wideLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return CAnsiString();
    std::string buffer(std::size_t(size) + 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), wideLength, buffer.data(), size, nullptr, nullptr);
    // Text after an embedded NUL is not part of a C string.
    return CAnsiString(buffer.c_str(), static_cast<int>(std::strlen(buffer.c_str())));
}

CAnsiStringArray ToAnsiStringArray(const std::vector<std::wstring>& numbers)
{
    std::vector<CAnsiString> strings;
    strings.reserve(numbers.size());
    for (const std::wstring& number : numbers)
        strings.push_back(WideToAnsi(number));
    return CAnsiStringArray(strings);
}

CIntArray ToIntArray(const std::vector<uint32_t>& types)
{
    return CIntArray(types);
}
