#pragma once
// Internal to the framework: the temporary objects that FromHandle hands out
// for handles without an object of their own. Each thread has its own; they
// are deleted at idle time (CWnd::DeleteTempMaps), never the handles.

#include <memory>
#include <unordered_map>

namespace framework {

template <class T, class H> class TempMap
{
public:
    TempMap() = default;
    TempMap(const TempMap&) = delete;
    TempMap& operator=(const TempMap&) = delete;
    ~TempMap() { Clear(); }

    // make() builds an unowned object of the handle.
    template <class Make> T* Get(H handle, Make make)
    {
        auto& slot = m_objects[handle];
        if (!slot)
            slot = make(handle);
        return slot.get();
    }
    // release(obj) lets go of the handle before the object is deleted.
    template <class Release> void Clear(Release release)
    {
        for (auto& entry : m_objects)
            release(*entry.second);
        m_objects.clear();
    }
    void Clear() { m_objects.clear(); }
    size_t Size() const { return m_objects.size(); }

private:
    std::unordered_map<H, std::unique_ptr<T>> m_objects;
};

// The other families' temporary objects, cleared with the windows'.
void DeleteTempDCs();
void DeleteTempGdiObjects();
void DeleteTempMenus();
void DeleteTempImageLists();

} // namespace framework
