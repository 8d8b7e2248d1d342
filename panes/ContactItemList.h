#pragma once
// CContactItemList: the contact list's lists of item pointers (a group's
// children, the top level, the flat list). A vector that keeps spare room in
// front, so a contact placed at the front of a group of thousands costs what
// an append costs: the log-on fill places every contact at its group's front
// before the one sort. Iterators are plain pointers and, as with a vector,
// any insertion or erasure invalidates them. Not thread-safe.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

template <class T> class CContactItemList
{
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    iterator begin() { return m_store.data() + m_front; }
    iterator end() { return m_store.data() + m_store.size(); }
    const_iterator begin() const { return m_store.data() + m_front; }
    const_iterator end() const { return m_store.data() + m_store.size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    std::size_t size() const { return m_store.size() - m_front; }
    bool empty() const { return size() == 0; }
    T& operator[](std::size_t i) { return m_store[m_front + i]; }
    const T& operator[](std::size_t i) const { return m_store[m_front + i]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return m_store.back(); }
    const T& back() const { return m_store.back(); }

    void push_back(const T& value) { m_store.push_back(value); }
    void clear()
    {
        m_store.clear();
        m_front = 0;
    }

    iterator insert(const_iterator at, const T& value)
    {
        const std::size_t index = static_cast<std::size_t>(at - begin());
        if (index == 0) {
            if (m_front == 0)
                MakeRoomInFront();
            m_store[--m_front] = value;
            return begin();
        }
        m_store.insert(m_store.begin() + static_cast<std::ptrdiff_t>(m_front + index), value);
        return begin() + index;
    }

    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        const std::size_t from = static_cast<std::size_t>(first - begin());
        const std::size_t to = static_cast<std::size_t>(last - begin());
        if (from == 0) {
            // the spare room in front grows instead of the rest moving down
            std::fill(begin(), begin() + to, T());
            m_front += to;
            if (empty())
                clear();
            return begin();
        }
        const auto base = m_store.begin() + static_cast<std::ptrdiff_t>(m_front);
        m_store.erase(base + static_cast<std::ptrdiff_t>(from), base + static_cast<std::ptrdiff_t>(to));
        return begin() + from;
    }

private:
    // As much room in front as there are items (at least a few), so a run of
    // front insertions moves the items only a logarithmic number of times.
    void MakeRoomInFront()
    {
        const std::size_t room = std::max<std::size_t>(size(), 4);
        m_store.insert(m_store.begin(), room, T());
        m_front = room;
    }

    std::vector<T> m_store; // the items live in [m_front, size of the store)
    std::size_t m_front = 0;
};
