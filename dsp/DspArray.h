#pragma once
// Move-only owner of a zero-filled, 64-byte aligned array: the one allocator of
// the signal-processing classes, which take all their memory at Init and none
// per frame. Allocation failure is an answer (false), never an exception.
//
// Tests can make the n-th next allocation fail (DspFailAllocation) to walk the
// failure paths of every Init.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace dsp_detail {
void* AlignedAlloc(std::size_t bytes);
void AlignedFree(void* p);
} // namespace dsp_detail

// The allocation after `skip` more successful ones fails once; -1 turns it off.
void DspFailAllocation(int skip);
// Allocations made so far (successful or not): tests check that per-frame
// operations make none.
long DspAllocationCount();

template <class T> class CDspArray
{
public:
    CDspArray() = default;
    CDspArray(const CDspArray&) = delete;
    CDspArray& operator=(const CDspArray&) = delete;
    CDspArray(CDspArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
    {
    }
    CDspArray& operator=(CDspArray&& other) noexcept
    {
        if (this != &other) {
            Free();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    ~CDspArray() { Free(); }

    // Frees what was held, then takes count zeroed elements (count 0 holds nothing).
    bool Alloc(std::size_t count)
    {
        Free();
        if (count == 0) {
            return true;
        }
        if (count > (std::size_t(-1) / 2) / sizeof(T)) {
            return false;
        }
        void* p = dsp_detail::AlignedAlloc(count * sizeof(T));
        if (!p) {
            return false;
        }
        std::memset(p, 0, count * sizeof(T));
        m_data = static_cast<T*>(p);
        m_size = count;
        return true;
    }
    // Keeps the contents when growing; never shrinks.
    bool Grow(std::size_t count)
    {
        if (count <= m_size) {
            return true;
        }
        CDspArray bigger;
        if (!bigger.Alloc(count)) {
            return false;
        }
        if (m_size) {
            std::memcpy(bigger.m_data, m_data, m_size * sizeof(T));
        }
        *this = std::move(bigger);
        return true;
    }
    void Free()
    {
        if (m_data) {
            dsp_detail::AlignedFree(m_data);
        }
        m_data = nullptr;
        m_size = 0;
    }
    void Zero()
    {
        if (m_data) {
            std::fill_n(m_data, m_size, T{});
        }
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
    std::size_t m_size = 0;
};
