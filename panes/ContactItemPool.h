#pragma once
// Blocks of one size for the contact list's items and their records, cut
// from slabs of 256. A list of thousands then lies in few pages, in the
// order it came rather than between every other allocation of the program,
// and a walk over the rows or a sort reads far less memory. Freed blocks
// are used again; slabs are kept for the next fill. Thread-safe.
//
// Under AddressSanitizer the blocks come from the heap, so a freed item that
// is still read is caught there.
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define BRIVORA_ITEM_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIVORA_ITEM_POOL_OFF 1
#endif
#endif

template <std::size_t Size, std::size_t Align> class CContactItemPool
{
public:
    static void* Take()
    {
#ifndef BRIVORA_ITEM_POOL_OFF
        TState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        if (TSlot* slot = s.free) {
            s.free = slot->next;
            ++s.live;
            return slot;
        }
        if (s.nextSlab == s.slabs.size()) {
            s.slabs.reserve(s.slabs.size() + 1); // a failure here leaves the pool as it was
            s.slabs.push_back(
                static_cast<unsigned char*>(::operator new(kStride* kPerSlab, std::align_val_t(Align))));
        }
        ++s.live;
        void* block = s.slabs[s.nextSlab] + s.nextInSlab * kStride;
        if (++s.nextInSlab == kPerSlab) {
            s.nextInSlab = 0;
            ++s.nextSlab;
        }
        return block;
#else
        return ::operator new(Size, std::align_val_t(Align));
#endif
    }

    static void Give(void* block) noexcept
    {
#ifndef BRIVORA_ITEM_POOL_OFF
        if (!block)
            return;
        TState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        if (--s.live == 0) {
            // all blocks free: the next fill takes them from the start again,
            // in order, instead of following a list through cold memory
            s.free = nullptr;
            s.nextSlab = 0;
            s.nextInSlab = 0;
            return;
        }
        auto* slot = static_cast<TSlot*>(block);
        slot->next = s.free;
        s.free = slot;
#else
        ::operator delete(block, std::align_val_t(Align));
#endif
    }

    // A class's own operator new and delete: a derived, larger class takes
    // its blocks from the heap.
    static void* New(std::size_t size)
    {
        return size == Size ? Take() : ::operator new(size, std::align_val_t(Align));
    }
    static void Delete(void* block, std::size_t size) noexcept
    {
        if (size == Size)
            Give(block);
        else
            ::operator delete(block, std::align_val_t(Align));
    }

private:
    struct TSlot
    {
        TSlot* next;
    };
    static constexpr std::size_t kStride = (Size + Align - 1) / Align * Align;
    static constexpr std::size_t kPerSlab = 256;
    static_assert(Size >= sizeof(TSlot) && Align >= alignof(TSlot));

    struct TState
    {
        std::mutex lock;
        TSlot* free = nullptr;
        std::vector<unsigned char*> slabs;
        // blocks never taken yet, from this slab and place on
        std::size_t nextSlab = 0, nextInSlab = 0;
        std::size_t live = 0;
    };
    // Never destroyed: a list may end after the program's statics.
    static TState& State()
    {
        static TState* state = new TState;
        return *state;
    }
};
