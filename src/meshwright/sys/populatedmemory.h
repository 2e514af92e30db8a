#pragma once

#include <cstddef>
#include <new>

namespace meshwright {

// Buffers of at least this size are mapped with their pages in place.
inline constexpr std::size_t kPopulatedSize = std::size_t(64) << 10;

// Memory whose pages are all in place when it is handed out: one call that
// maps megabytes at once costs a small part of what a page fault per page
// costs (about 10 us each on a virtual machine). Only for buffers that are
// written through soon anyway, since every page counts as used at once.
// Throws std::bad_alloc when the memory cannot be had.
void* allocatePopulated(std::size_t bytes);
void freePopulated(void* memory, std::size_t bytes);

// Hands out large buffers populated, small ones as usual.
template <class T> struct PopulatedAllocator
{
    using value_type = T;

    PopulatedAllocator() = default;
    template <class U> PopulatedAllocator(const PopulatedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kPopulatedSize)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(allocatePopulated(bytes));
    }

    void deallocate(T* memory, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kPopulatedSize)
            ::operator delete(memory);
        else
            freePopulated(memory, bytes);
    }

    template <class U> bool operator==(const PopulatedAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const PopulatedAllocator<U>&) const noexcept
    {
        return false;
    }
};

} // namespace meshwright
