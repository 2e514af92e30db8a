#include "meshwright/sys/populatedmemory.h"

#include <cstdint>
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace meshwright {

namespace {

constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kHugePageSize = std::size_t(2) << 20;

std::size_t roundedUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// A buffer of some megabytes on huge pages, where the system gives them on
// request: populating memory costs per page, and one huge page stands for
// 512. The mapping starts on a huge page's border, so that all of it but
// the last part can be huge; null when it cannot be mapped.
void* mapOnHugePages(std::size_t bytes)
{
    const std::size_t length = roundedUp(bytes, kPageSize);
    void* mapped = mmap(nullptr, length + kHugePageSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundedUp(start, kHugePageSize);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + length + kHugePageSize;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* memory = reinterpret_cast<void*>(aligned);
    madvise(memory, length, MADV_HUGEPAGE);
    if (madvise(memory, length, MADV_POPULATE_WRITE) != 0) {
        // An older kernel: a write to each page populates it.
        for (std::size_t offset = 0; offset < length; offset += kPageSize)
            static_cast<volatile char*>(memory)[offset] = 0;
    }
    return memory;
}

} // namespace

void* allocatePopulated(std::size_t bytes)
{
    if (bytes >= kHugePageSize) {
        if (void* memory = mapOnHugePages(bytes))
            return memory;
        throw std::bad_alloc();
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    return memory;
}

void freePopulated(void* memory, std::size_t bytes)
{
    munmap(memory, bytes);
}

} // namespace meshwright
