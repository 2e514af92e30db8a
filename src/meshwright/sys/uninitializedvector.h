#pragma once

#include "meshwright/sys/populatedmemory.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace meshwright {

// An allocator that leaves the elements a vector grows by uninitialised, for
// buffers that are always written before they are read: zero-filling
// megabytes that are overwritten at once costs time, and for memory touched
// the first time a page fault each. Large buffers come populated.
template <class T> struct UninitializedAllocator : PopulatedAllocator<T>
{
    template <class U> struct rebind
    {
        using other = UninitializedAllocator<U>;
    };

    UninitializedAllocator() = default;
    template <class U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <class U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
    template <class U, class... Args> void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

template <class T> using UninitializedVector = std::vector<T, UninitializedAllocator<T>>;

} // namespace meshwright
